#include "recorder/views/RFMainView.h"

#include "recorder/common/LangTable.h"
#include "recorder/views/RFLivePage.h"
#include "recorder/views/RFSearchPage.h"
#include "recorder/views/RecordListController.h"

#include <QTabWidget>
#include <QVBoxLayout>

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

    connect(m_livePage, &CRFListPage::playSelected, this, &CRFMainView::playSelected);
    connect(m_searchPage, &CRFListPage::playSelected, this, &CRFMainView::playSelected);
    connect(m_searchPage, &CRFListPage::made, this, &CRFMainView::searchPageMade);
    connect(m_sheet, &QTabWidget::currentChanged, this, &CRFMainView::activeTabChanged);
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

void CRFMainView::RunSearch(const QList<CRecordData>& results, std::int64_t playingId)
{
    setActiveTab(kSearchTab);
    m_searchPage->setRecords(results);
    m_searchPage->FillList();
    if (playingId >= 0) {
        m_searchPage->setPlayingId(playingId);
        m_searchPage->SetPlayingItem(playingId);
    }
}
