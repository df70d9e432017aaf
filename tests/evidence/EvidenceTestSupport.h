#pragma once

#include "store/StoreTestSupport.h"
#include "support/MessageBoxRecorder.h"
#include "support/StationFolder.h"

#include "recorder/evidence/EvidenceVerifier.h"
#include "recorder/evidence/EvidenceWorker.h"
#include "recorder/evidence/StationKey.h"
#include "recorder/store/RecordDatabase.h"

#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace evidencetest {

// A program's output and exit code; -1 when it did not end normally within a minute.
struct ToolRun {
    int exitCode = -1;
    QString output;
};
ToolRun run(const QString& program, const QStringList& arguments, const QString& folder = {});

QString sha256Of(const QByteArray& bytes);

// A data folder with the station's database (from the built template), its key and a few
// recordings' files, and the evidence worker run on the test's thread.
class EvidenceTest : public ::testing::Test {
public:
    void SetUp() override;

    QString folder() const { return m_dir.path(); }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    // A recording with its file under RecData; returns its number.
    int addRecording(const QString& name, const QByteArray& bytes, const QString& digits = QStringLiteral("12"));
    // The worker's whole work at once: noted items, digests, and a manifest when sign is set.
    void drain(bool sign = true);
    evidence::VerifyReport verify() const { return evidence::verifyDataFolder(folder()); }
    QList<ChainRecord> chain();
    std::string sql(const std::string& query) { return storetest::RawConnection(path("DOraData.fdb")).text(query); }

    QTemporaryDir m_dir;
    testsupport::ScopedMessageBoxRecorder m_boxes;
    CRecordDatabase m_db;
    std::optional<evidence::StationKey> m_key;
};

} // namespace evidencetest
