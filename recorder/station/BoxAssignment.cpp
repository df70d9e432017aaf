/*
 * Two passes share one taken list, so a row goes to at most one box: first by equal identity, then
 * boxes whose identity no row names take the first empty row.
 */
#include "recorder/station/BoxAssignment.h"

QList<int> assignBoxes(const QStringList& rowIdentities, const QStringList& boxIdentities)
{
    QList<int> assigned(boxIdentities.size(), -1);
    QList<bool> taken(rowIdentities.size(), false);
    // Known boxes first, so a new box never takes a free row from a known one listed later.
    for (qsizetype b = 0; b < boxIdentities.size(); ++b) {
        for (qsizetype row = 0; row < rowIdentities.size() && !boxIdentities[b].isEmpty(); ++row) {
            if (!taken[row] && rowIdentities[row] == boxIdentities[b]) {
                assigned[b] = int(row);
                taken[row] = true;
                break;
            }
        }
    }
    for (qsizetype b = 0; b < boxIdentities.size(); ++b) {
        // A repeat stays at -1: with rows A and empty, boxes A and A give 0 and -1, and the empty
        // row stays free.
        if (assigned[b] >= 0 || rowIdentities.contains(boxIdentities[b]))
            continue;
        for (qsizetype row = 0; row < rowIdentities.size(); ++row) {
            if (!taken[row] && rowIdentities[row].isEmpty()) {
                assigned[b] = int(row);
                taken[row] = true;
                break;
            }
        }
    }
    return assigned;
}
