#pragma once

#include "platform/Clock.h"
#include "support/EventLoop.h"

#include <QAbstractItemView>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>

// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace shelltest {

using namespace std::chrono_literals;

using testsupport::pumpFor;
using testsupport::pumpUntil;
// The text a list view shows in a cell ("<none>" outside its rows).
QString cellText(const QAbstractItemView* list, int row, int column);

// A temporary program folder laid out as the install folder: the language file and the
// database template copied from the build, the working directory set to it for the
// fixture's life (the program names "RecData", "lang.ini" relative to it).
class StationFolder {
public:
    StationFolder();
    ~StationFolder();
    StationFolder(const StationFolder&) = delete;
    StationFolder& operator=(const StationFolder&) = delete;

    bool isValid() const { return m_valid; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    // Copies the template to DOraData.fdb (as the start-up would) so a test can shape it first.
    bool makeDatabase() const;
    // Runs SQL on DOraData.fdb; false (and the error on stderr) on failure.
    bool sql(const QString& statement) const;
    // A single number from a query; -1 when there is none.
    long long sqlNumber(const QString& query) const;
    QString sqlText(const QString& query) const;

    // The messages of recsys.log, without the program name and time stamp, in order.
    QStringList logMessages() const;
    // True when the messages appear in this order (others may lie between).
    bool logHasInOrder(const QStringList& messages) const;
    int logCount(const QString& message) const;

    // The day folders' files under RecData, relative to the folder.
    QStringList recordingFiles() const;

private:
    QTemporaryDir m_dir;
    QString m_previousDir;
    bool m_valid = false;
};

// A clock the test moves by hand.
class ManualClock final : public platform::Clock {
public:
    explicit ManualClock(std::int64_t start)
        : m_now(start)
    {
    }
    std::int64_t now() const override { return m_now.load(); }
    void set(std::int64_t value) { m_now = value; }
    void advance(std::int64_t seconds) { m_now += seconds; }

private:
    std::atomic<std::int64_t> m_now;
};

} // namespace shelltest
