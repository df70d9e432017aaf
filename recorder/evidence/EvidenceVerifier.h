#pragma once

#include <QString>
#include <QStringList>

namespace evidence {

// What checking a data folder found.
struct VerifyReport {
    QString problem; // set when the folder could not be checked at all (no database)
    QStringList differences; // one line each: a changed or missing file, a missing or changed
                             // row, a missing or altered chain entry, a bad signature
    int recordings = 0;
    int entries = 0;
    int manifests = 0;
    bool ok() const { return problem.isEmpty() && differences.isEmpty(); }
};

// Checks a station's data folder against its own evidence: every recording's file against the
// digest its chain entry holds, every row against its entry, the chain's hashes and links, and
// every manifest's signature (with evidence/station.pub) and the chain it names. Reads only.
// Blocking file work: any thread but the GUI's.
VerifyReport verifyDataFolder(const QString& folder);

} // namespace evidence
