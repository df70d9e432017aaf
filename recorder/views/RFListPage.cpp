#include "recorder/views/RFListPage.h"

#include "recorder/views/NSListCtrl.h"
#include "recorder/views/RecordTableModel.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kColumnWidths[CRFListPage::kColumnCount] = { 60, 80, 130, 80, 50, 55, 245, 150, 120, 45 };
static_assert(CRFListPage::kColumnCount == RecordTableModel::kColumnCount);

const QColor kBackground(219, 226, 227);

} // namespace

CRFListPage::CRFListPage(RecordTableModel* model, bool selectPlayingOnFill, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_selectPlayingOnFill(selectPlayingOnFill)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

CRFListPage::~CRFListPage() = default;

void CRFListPage::makeList()
{
    if (m_list)
        return;
    m_list = new CNSListCtrl(this);
    m_list->setObjectName(QStringLiteral("recordList"));
    m_shown = new QSortFilterProxyModel(this);
    m_shown->setObjectName(QStringLiteral("shownRows"));
    m_shown->setSortRole(RecordTableModel::kSortRole);
    // A row that comes or changes goes where the sort puts it.
    m_shown->setDynamicSortFilter(true);
    m_shown->setSourceModel(m_model);
    m_shown->sort(-1);
    m_list->setModel(m_shown);
    m_list->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_list->horizontalHeader()->setSectionsClickable(true);
    m_list->setSortingEnabled(true);
    for (int c = 0; c < kColumnCount; ++c)
        m_list->setColumnWidth(c, kColumnWidths[c]);
    QPalette palette = m_list->palette();
    palette.setColor(QPalette::Base, kBackground);
    palette.setColor(QPalette::AlternateBase, kBackground);
    m_list->setPalette(palette);
    layout()->addWidget(m_list);
    connect(m_list, &CNSListCtrl::rowActivated, this, [this](int shownRow) {
        const int row = modelRow(shownRow);
        if (row >= 0 && row < m_model->records().size())
            emit recordActivated(m_model->records().at(row));
    });
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this](const QItemSelection&, const QItemSelection&) { emit selectedRecordsChanged(); });
    // A click on a row already selected chooses it again (after a stop, say).
    connect(m_list, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            emit selectedRecordsChanged();
    });
    // A reset clears the selection without a word; rows come and go with it.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        showEmptyText();
        emit selectedRecordsChanged();
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] { showEmptyText(); });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { showEmptyText(); });
    showEmptyText();
    emit made();
}

void CRFListPage::setRecords(const QList<CRecordData>& records)
{
    m_model->setRecords(records);
}

const QList<CRecordData>& CRFListPage::records() const
{
    return m_model->records();
}

void CRFListPage::setPlayingId(std::int64_t id)
{
    m_model->setPlayingId(id);
}

std::int64_t CRFListPage::playingId() const
{
    return m_model->playingId();
}

void CRFListPage::FillList()
{
    // Filling a page nobody has shown yet still has to give it its list.
    makeList();
    m_list->clearSelection();
    m_model->showPlayingIcon(m_model->playingId());
    if (!m_selectPlayingOnFill)
        return;
    const QList<CRecordData>& rows = m_model->records();
    for (int row = int(rows.size()) - 1; row >= 0; --row) {
        if (!RecordTableModel::isPlaying(m_model->playingId(), rows.at(row).nID))
            continue;
        // Selection only: the focus row and the scroll position stay.
        m_list->selectionModel()->select(
            m_shown->index(listRow(row), 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        break;
    }
}

void CRFListPage::UpdateItem(std::int64_t recordId, int kind, bool mark, const QString& text)
{
    if (kind < kUpdateMark || kind > kUpdateFile)
        return;
    m_model->updateField(recordId, RecordTableModel::Field(kind), mark, text);
}

QList<int> CRFListPage::selectedRows() const
{
    QList<int> rows;
    if (!m_list)
        return rows;
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows())
        rows << modelRow(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

int CRFListPage::modelRow(int listRow) const
{
    return m_shown ? m_shown->mapToSource(m_shown->index(listRow, 0)).row() : listRow;
}

int CRFListPage::listRow(int modelRow) const
{
    return m_shown ? m_shown->mapFromSource(m_model->index(modelRow, 0)).row() : modelRow;
}

void CRFListPage::sortByColumn(int column, Qt::SortOrder order)
{
    makeList();
    m_list->sortByColumn(column, order);
}

int CRFListPage::sortColumn() const
{
    return m_shown ? m_shown->sortColumn() : -1;
}

std::int64_t CRFListPage::GetSelectedID() const
{
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return -1;
    const QVariant id = m_model->index(rows.first(), RecordTableModel::kColId).data(RecordTableModel::kIdRole);
    return id.isValid() ? id.toLongLong() : -1;
}

QList<CRecordData> CRFListPage::GetSelectedRecords() const
{
    QList<CRecordData> records;
    const QList<CRecordData>& rows = m_model->records();
    for (int row : selectedRows()) {
        if (row < rows.size())
            records << rows.at(row);
    }
    return records;
}

void CRFListPage::setEmptyText(const QString& text)
{
    m_emptyText = text;
    showEmptyText();
}

QString CRFListPage::emptyText() const
{
    return m_emptyLabel && m_emptyLabel->isVisibleTo(m_list) ? m_emptyLabel->text() : QString();
}

void CRFListPage::showEmptyText()
{
    if (!m_list)
        return;
    if (!m_emptyLabel) {
        // Laid over the rows' area, so it follows every resize; clicks go through to the list.
        m_emptyLabel = new QLabel(m_list->viewport());
        m_emptyLabel->setObjectName(QStringLiteral("emptyText"));
        m_emptyLabel->setAlignment(Qt::AlignCenter);
        m_emptyLabel->setWordWrap(true);
        m_emptyLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* over = new QVBoxLayout(m_list->viewport());
        over->addWidget(m_emptyLabel);
    }
    m_emptyLabel->setText(m_emptyText);
    m_emptyLabel->setVisible(!m_emptyText.isEmpty() && m_model->rowCount() == 0);
}

void CRFListPage::SetPlayingItem(std::int64_t id)
{
    m_model->showPlayingIcon(id);
}
