/*
 * Runs the evidence check from the command line and turns its report into text and an exit code.
 * The folder is settled first, then verifyDataFolder does the checking. Differences and the
 * summary go to out, while err only tells why there is no result.
 */
#include "recorder/evidence/VerifyCommand.h"

#include "recorder/common/DataFolder.h"
#include "recorder/evidence/EvidenceVerifier.h"

#include <QTextStream>

namespace evidence {

int runVerify(const QString& requested, const QString& programFolder, const QString& shareFromPrograms,
    QTextStream& out, QTextStream& err)
{
    const DataPlaces places = dataPlacesFor(requested, programFolder, shareFromPrograms);
    const QString folder = chooseDataFolder(places, lookAt(places)).folder;
    if (folder.isEmpty()) {
        err << "ZEV100RS: no data folder to check\n";
        err.flush();
        return 3;
    }
    const VerifyReport report = verifyDataFolder(folder);
    // Handled before anything is printed to out, so a check that failed never shows counts that
    // look like a result.
    if (!report.problem.isEmpty()) {
        err << "ZEV100RS: " << report.problem << '\n';
        err.flush();
        return 3;
    }
    out << "Checking " << folder << '\n';
    for (const QString& line : report.differences)
        out << line << '\n';
    out << report.recordings << " recording(s), " << report.entries << " chain entries, " << report.manifests
        << " manifest(s): ";
    if (report.ok())
        out << "everything is as recorded\n";
    else
        out << report.differences.size() << " difference(s)\n";
    out.flush();
    return report.ok() ? 0 : 1;
}

} // namespace evidence
