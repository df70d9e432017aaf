#pragma once

#include "recorder/store/RecordData.h"

#include <QList>
#include <QWidget>

#include <cstdint>

class CRFListPage;
class CRFLivePage;
class CRFSearchPage;
class QTabWidget;
class RecordListController;

// The record lists pane: two tabs, the recent recordings (0) and the search results (1).
// A view only: it never reads the database; its pages show the record list controller's
// models.
//
// Threads: GUI thread only. The main window calls the methods and connects the
// signals: recordActivated hands out the record of a row activated on the active tab
// (once per activation), recordsSelected the selection of the tab that is showing
// whenever it or the tab changes.
class CRFMainView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRecentTab = 0;
    static constexpr int kSearchTab = 1;

    // Shows lists (which must outlive the view).
    explicit CRFMainView(RecordListController* lists, QWidget* parent = nullptr);
    // Shows lists of its own.
    explicit CRFMainView(QWidget* parent = nullptr);
    ~CRFMainView() override;

    RecordListController* lists() const { return m_lists; }
    CRFLivePage* livePage() const { return m_livePage; }
    CRFSearchPage* searchPage() const { return m_searchPage; }
    // The page at a tab index, nullptr for any other index.
    CRFListPage* page(int tab) const;
    CRFListPage* activePage() const { return page(activeTab()); }

    int activeTab() const;
    // Activating tab 1 the first time makes the search page's list.
    void setActiveTab(int tab);
    bool isSearchPageMade() const;

    // The list side of a search: shows tab 1 and fills it with results; when playingId
    // is not negative it marks the playing row there (without selecting it). From the
    // first search on, tab 1 tells how many were found, and an empty result says so;
    // fromArchive: the results are the central archive's, and the tab says so. The device
    // column widens to what the rows name there.
    void RunSearch(const QList<CRecordData>& results, std::int64_t playingId, bool fromArchive = false);

signals:
    // searched: the record comes from tab 1.
    void recordActivated(const CRecordData& record, bool searched);
    void recordsSelected(const QList<CRecordData>& selected, bool searched);
    void searchPageMade();
    void activeTabChanged(int tab);

private:
    void reportSelection();
    void showSearchCount();

    RecordListController* m_lists = nullptr;
    bool m_searched = false;
    bool m_searchedArchive = false;
    QTabWidget* m_sheet = nullptr;
    CRFLivePage* m_livePage = nullptr;
    CRFSearchPage* m_searchPage = nullptr;
};
