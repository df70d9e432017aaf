#include "recorder/views/RFMainView.h"

#include "recorder/common/LangTable.h"
#include "recorder/views/NSListCtrl.h"
#include "recorder/views/RFLivePage.h"
#include "recorder/views/RFSearchPage.h"
#include "recorder/views/RecordListController.h"
#include "recorder/views/RecordTableModel.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

CRFMainView::CRFMainView(QWidget* parent)
    : CRFMainView(nullptr, parent)
{
}

CRFMainView::CRFMainView(RecordListController* lists, QWidget* parent)
    : QWidget(parent)
    , m_lists(lists ? lists : new RecordListController(this))
{
    m_sheet = new QTabWidget(this);
    m_sheet->setObjectName(QStringLiteral("recordTabs"));
    m_livePage = new CRFLivePage(m_lists->recent());
    m_searchPage = new CRFSearchPage(m_lists->searchResults());
    m_sheet->addTab(m_livePage, GetLangText("LIST_RECENT_TITLE"));
    m_sheet->addTab(m_searchPage, GetLangText("LIST_SEARCHED_TITLE"));
    m_sheet->setCurrentIndex(kRecentTab);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_sheet);

    for (CRFListPage* page : { static_cast<CRFListPage*>(m_livePage), static_cast<CRFListPage*>(m_searchPage) }) {
        const bool searched = page == m_searchPage;
        connect(page, &CRFListPage::recordActivated, this,
            [this, searched](const CRecordData& record) { emit recordActivated(record, searched); });
        connect(page, &CRFListPage::selectedRecordsChanged, this, [this, page] {
            if (page == activePage())
                reportSelection();
        });
    }
    connect(m_searchPage, &CRFListPage::made, this, &CRFMainView::searchPageMade);
    connect(m_sheet, &QTabWidget::currentChanged, this, [this](int tab) {
        emit activeTabChanged(tab);
        reportSelection();
    });
    RecordTableModel* results = m_lists->searchResults();
    connect(results, &QAbstractItemModel::modelReset, this, &CRFMainView::showSearchCount);
    connect(results, &QAbstractItemModel::rowsInserted, this, &CRFMainView::showSearchCount);
    connect(results, &QAbstractItemModel::rowsRemoved, this, &CRFMainView::showSearchCount);
}

void CRFMainView::reportSelection()
{
    CRFListPage* page = activePage();
    emit recordsSelected(page ? page->GetSelectedRecords() : QList<CRecordData>(), page == m_searchPage);
}

void CRFMainView::showSearchCount()
{
    if (!m_searched)
        return;
    const int found = m_lists->searchResults()->rowCount();
    const QString title = GetLangText(m_searchedArchive ? "LIST_SEARCHED_ARCHIVE" : "LIST_SEARCHED_TITLE");
    m_sheet->setTabText(kSearchTab, QStringLiteral("%1 (%2)").arg(title).arg(found));
    m_searchPage->setEmptyText(GetLangText("LIST_SEARCH_NONE"));
}

CRFMainView::~CRFMainView() = default;

CRFListPage* CRFMainView::page(int tab) const
{
    switch (tab) {
    case kRecentTab:
        return m_livePage;
    case kSearchTab:
        return m_searchPage;
    default:
        return nullptr;
    }
}

int CRFMainView::activeTab() const
{
    return m_sheet->currentIndex();
}

void CRFMainView::setActiveTab(int tab)
{
    if (tab == kRecentTab || tab == kSearchTab)
        m_sheet->setCurrentIndex(tab);
}

bool CRFMainView::isSearchPageMade() const
{
    return m_searchPage->isMade();
}

void CRFMainView::RunSearch(const QList<CRecordData>& results, std::int64_t playingId, bool fromArchive)
{
    m_searched = true;
    m_searchedArchive = fromArchive;
    setActiveTab(kSearchTab);
    m_searchPage->setRecords(results);
    m_searchPage->FillList();
    // "station: name" for the archive's rows: wide enough for what they say, never narrower.
    if (CNSListCtrl* list = m_searchPage->list()) {
        const int shown = list->columnWidth(RecordTableModel::kColName);
        list->resizeColumnToContents(RecordTableModel::kColName);
        list->setColumnWidth(
            RecordTableModel::kColName, std::max(shown, list->columnWidth(RecordTableModel::kColName)));
    }
    showSearchCount();
    if (playingId >= 0) {
        m_searchPage->setPlayingId(playingId);
        m_searchPage->SetPlayingItem(playingId);
    }
}
