#pragma once

#include "recorder/store/RecordData.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QTemporaryFile;
class Station;

namespace archive {
class ArchiveBrowser;
} // namespace archive

// The window's way into the central archive: the search dialog's archive searches, and the
// audio of an archived recording fetched into a temporary file for the playback bar. The
// server is asked on a thread of its own; the answers arrive as signals.
//
// Threads: GUI thread only; owned by the main window.
class ArchiveSearch : public QObject {
    Q_OBJECT
public:
    explicit ArchiveSearch(Station& station, QObject* parent = nullptr);
    ~ArchiveSearch() override;

    // The station has an archive to search.
    bool available() const;
    // Every station's recordings matching the criteria (their times, mark, memo and number).
    void search(const SEARCH_CRITERIA_TAG& criteria);
    // The archived recording's audio; fetched() hands it back with strFile naming the file,
    // which stays until the next fetch.
    void fetch(const CRecordData& record, bool searched);

signals:
    void found(const QList<CRecordData>& records);
    void fetched(const CRecordData& record, bool searched);
    void failed(const QString& text);

private:
    archive::ArchiveBrowser* browser();

    Station& m_station;
    std::unique_ptr<archive::ArchiveBrowser> m_browser;
    QString m_connection; // the browser's
    int m_searchRequest = -1;
    int m_fetchRequest = -1;
    CRecordData m_fetching;
    bool m_fetchingSearched = false;
    std::shared_ptr<QTemporaryFile> m_audio; // what the bar plays
};
