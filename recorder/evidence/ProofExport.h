#pragma once

#include "recorder/store/CallLogExport.h"
#include "recorder/store/RecordData.h"

#include <QList>
#include <QString>

class CRecordDatabase;

namespace evidence {

class StationKey;

// An export "with proof": the recordings' files and calllog.csv (exportRecordings), and beside
// them what lets another machine check them with stock tools alone:
// - SHA256SUMS: each copy's digest as the chain recorded it when the call was stored, and the
//   digests of calllog.csv and chain.tsv (`sha256sum -c SHA256SUMS`);
// - SHA256SUMS.minisig: the station's signature of that list (`minisign -V -p station.pub -m
//   SHA256SUMS`);
// - chain.tsv: the chain entries of those calls (docs/evidence.md tells how to recompute them);
// - manifests/: the signed manifests that cover those entries, each with its signature;
// - station.pub: the station's public key; README.txt: how to check all of it.
struct ProofExportResult {
    ExportResult files; // the copies and the call log, as a plain export
    QStringList proofFiles; // what was written beside them
    QList<ExportProblem> problems; // recordings left out of the proof, or proof files not written
    bool ok() const { return problems.isEmpty() && files.problems.isEmpty(); }
};

// records: strFile as full paths (as Station::exportRecordings hands them on). The folder must
// not hold an earlier export with proof. Blocking file work: not on the GUI thread for a long list.
// columns: the call log's (none: the store's own).
ProofExportResult exportWithProof(CRecordDatabase& database, const StationKey& key, const QString& station,
    const QList<CRecordData>& records, const QString& folder, const CallLogColumns& columns = {});

} // namespace evidence
