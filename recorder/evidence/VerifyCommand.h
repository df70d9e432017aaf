#pragma once

#include <QString>

class QTextStream;

namespace evidence {

// `ZEV100RS --verify [DATADIR]`: checks the folder (or, without one, the data folder the station
// would work in) and prints what differs, one line each, then a summary. 0 when everything is
// as its evidence says, 1 when anything differs, 3 when the folder cannot be checked at all.
// Needs no display.
int runVerify(const QString& requested, const QString& programFolder, const QString& shareFromPrograms,
    QTextStream& out, QTextStream& err);

} // namespace evidence
