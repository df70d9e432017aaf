#include "recorder/shell/ArchiveSearch.h"

#include "recorder/archive/ArchiveBrowser.h"
#include "recorder/archive/ArchiveRecording.h"
#include "recorder/common/EventLog.h"
#include "recorder/common/LangTable.h"
#include "recorder/station/Station.h"

#include <QTemporaryFile>

namespace {

// The problem (never with a password) on a line of its own.
QString failureText(const char* key, const QString& problem)
{
    const QString text = GetLangText(QLatin1String(key));
    return problem.isEmpty() ? text : text + u'\n' + problem;
}

} // namespace

ArchiveSearch::ArchiveSearch(Station& station, QObject* parent)
    : QObject(parent)
    , m_station(station)
{
}

ArchiveSearch::~ArchiveSearch() = default;

bool ArchiveSearch::available() const
{
    return !m_station.archiveTarget().connection.isEmpty();
}

archive::ArchiveBrowser* ArchiveSearch::browser()
{
    const QString connection = m_station.archiveTarget().connection;
    if (connection.isEmpty())
        return nullptr;
    // The settings may have changed since the last search.
    if (!m_browser || connection != m_connection) {
        m_browser = std::make_unique<archive::ArchiveBrowser>(connection);
        m_connection = connection;
        connect(m_browser.get(), &archive::ArchiveBrowser::searched, this,
            [this](int request, const QList<archive::ArchivedRecording>& rows, const QString& problem) {
                if (request != m_searchRequest)
                    return;
                if (!problem.isEmpty()) {
                    WriteLog("[Archive] search failed: %s", qUtf8Printable(problem));
                    emit failed(failureText("ARCHIVE_SEARCH_FAILED", problem));
                    return;
                }
                QList<CRecordData> records;
                records.reserve(rows.size());
                for (const archive::ArchivedRecording& recording : rows)
                    records.append(recording.toRecordData());
                emit found(records);
            });
        connect(m_browser.get(), &archive::ArchiveBrowser::fetched, this,
            [this](int request, std::shared_ptr<QTemporaryFile> file, const QString& problem) {
                if (request != m_fetchRequest)
                    return;
                if (!file) {
                    WriteLog("[Archive] fetch of %s/%d failed: %s", qUtf8Printable(m_fetching.strStation),
                        m_fetching.nID, qUtf8Printable(problem));
                    emit failed(failureText("ARCHIVE_FETCH_FAILED", problem));
                    return;
                }
                m_audio = std::move(file);
                CRecordData record = m_fetching;
                record.strFile = m_audio->fileName();
                emit fetched(record, m_fetchingSearched);
            });
    }
    return m_browser.get();
}

void ArchiveSearch::search(const SEARCH_CRITERIA_TAG& criteria)
{
    archive::SearchCriteria wanted;
    archive::ArchiveBrowser* archive = browser();
    if (!archive || !archive::SearchCriteria::fromDialog(criteria, QString(), wanted)) {
        emit failed(failureText("ARCHIVE_SEARCH_FAILED", {}));
        return;
    }
    m_searchRequest = archive->search(wanted);
}

void ArchiveSearch::fetch(const CRecordData& record, bool searched)
{
    archive::ArchiveBrowser* archive = browser();
    std::int64_t start = 0;
    if (!archive || !archive::startTimeFromLocal(record.strStartTime, start)) {
        emit failed(failureText("ARCHIVE_FETCH_FAILED", {}));
        return;
    }
    m_fetching = record;
    m_fetchingSearched = searched;
    m_fetchRequest = archive->fetch(archive::RecordingKey { record.strStation, record.nID, start });
}
