#include "recorder/views/RFListPage.h"

#include "recorder/common/LangTable.h"
#include "recorder/views/NSListCtrl.h"
#include "recorder/views/ViewIcons.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

enum Column { kColId, kColName, kColStart, kColLength, kColFormat, kColMark, kColMemo };

struct ColumnSpec {
    const char* langKey; // nullptr: the fixed heading "ID"
    int width;
};

constexpr ColumnSpec kColumns[CRFListPage::kColumnCount] = {
    { nullptr, 60 },
    { "LIST_HEAD_DEVICENAME", 80 },
    { "LIST_HEAD_STARTTIME", 130 },
    { "LIST_HEAD_LENGTH", 80 },
    { "LIST_HEAD_FORMAT", 50 },
    { "LIST_HEAD_MARK", 55 },
    { "LIST_HEAD_MEMO", 245 },
};

const QColor kBackground(219, 226, 227);

// A playing id names a row when it fits in 32 bits and equals the row's nID, so -1 names none.
bool isPlaying(std::int64_t playingId, std::int64_t nID)
{
    return (playingId >> 32) == 0 && static_cast<std::uint32_t>(playingId) == static_cast<std::uint32_t>(nID);
}

QString markText(bool mark)
{
    return mark ? GetLangText("LIST_MARK") : QString();
}

QTableWidgetItem* cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return item;
}

} // namespace

CRFListPage::CRFListPage(bool selectPlayingOnFill, QWidget* parent)
    : QWidget(parent)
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
    m_list->setColumnCount(kColumnCount);
    for (int c = 0; c < kColumnCount; ++c) {
        const ColumnSpec& column = kColumns[c];
        auto* heading = new QTableWidgetItem(column.langKey ? GetLangText(column.langKey) : QStringLiteral("ID"));
        heading->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_list->setHorizontalHeaderItem(c, heading);
        m_list->setColumnWidth(c, column.width);
    }
    QPalette palette = m_list->palette();
    palette.setColor(QPalette::Base, kBackground);
    palette.setColor(QPalette::AlternateBase, kBackground);
    m_list->setPalette(palette);
    layout()->addWidget(m_list);
    // Only a double-click on a row counts; Qt reports none for empty space.
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            emit playSelected();
    });
    emit made();
}

void CRFListPage::fillRow(int row, const CRecordData& record)
{
    auto* id = cell(QString::number(record.nID));
    id->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(record.nID));
    if (isPlaying(m_nPlayingID, record.nID))
        id->setIcon(views::playingRowIcon());
    m_list->setItem(row, kColId, id);
    m_list->setItem(row, kColName, cell(record.strName));
    m_list->setItem(row, kColStart, cell(record.strStartTime));
    m_list->setItem(row, kColLength, cell(FormatDuration(record.nTimeLength, false)));
    m_list->setItem(row, kColFormat, cell(record.strFile.right(3)));
    m_list->setItem(row, kColMark, cell(markText(record.bMark)));
    m_list->setItem(row, kColMemo, cell(record.strMemo));
}

void CRFListPage::FillList()
{
    // Filling a page nobody has shown yet still has to keep rows and records together.
    makeList();
    m_list->clearContents();
    m_list->setRowCount(0);
    m_list->setRowCount(static_cast<int>(m_arrRecords.size()));
    int playingRow = -1;
    for (int i = 0; i < m_arrRecords.size(); ++i) {
        fillRow(i, m_arrRecords[i]);
        if (isPlaying(m_nPlayingID, m_arrRecords[i].nID))
            playingRow = i;
    }
    if (m_selectPlayingOnFill && playingRow >= 0) {
        // Selection only: the focus row and the scroll position stay.
        m_list->selectionModel()->select(
            m_list->model()->index(playingRow, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
}

void CRFListPage::UpdateItem(std::int64_t recordId, int kind, bool mark, const QString& text)
{
    int column = -1;
    QString cellText;
    switch (kind) {
    case kUpdateMark:
        column = kColMark;
        cellText = markText(mark);
        break;
    case kUpdateMemo:
        column = kColMemo;
        cellText = text;
        break;
    case kUpdateFile:
        column = kColFormat;
        cellText = QStringLiteral("mp3");
        break;
    default:
        return;
    }
    for (CRecordData& record : m_arrRecords) {
        if (record.nID != recordId)
            continue;
        if (kind == kUpdateMark)
            record.bMark = mark;
        else if (kind == kUpdateMemo)
            record.strMemo = text;
        else
            record.strFile = text;
    }
    if (!m_list)
        return;
    for (int row = 0; row < m_list->rowCount(); ++row) {
        const QTableWidgetItem* id = m_list->item(row, kColId);
        QTableWidgetItem* target = m_list->item(row, column);
        if (id && target && id->data(Qt::UserRole).toLongLong() == recordId)
            target->setText(cellText);
    }
}

namespace {

QList<int> selectedRows(const CNSListCtrl* list)
{
    QList<int> rows;
    if (!list)
        return rows;
    for (const QModelIndex& index : list->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace

std::int64_t CRFListPage::GetSelectedID() const
{
    const QList<int> rows = selectedRows(m_list);
    if (rows.isEmpty())
        return -1;
    const QTableWidgetItem* id = m_list->item(rows.first(), kColId);
    return id ? id->data(Qt::UserRole).toLongLong() : -1;
}

QList<CRecordData> CRFListPage::GetSelectedRecords() const
{
    QList<CRecordData> records;
    for (int row : selectedRows(m_list)) {
        if (row < m_arrRecords.size())
            records << m_arrRecords[row];
    }
    return records;
}

void CRFListPage::SetPlayingItem(std::int64_t id)
{
    if (!m_list)
        return;
    const QIcon playing = views::playingRowIcon();
    for (int row = 0; row < m_list->rowCount(); ++row) {
        QTableWidgetItem* item = m_list->item(row, kColId);
        if (item)
            item->setIcon(isPlaying(id, item->data(Qt::UserRole).toLongLong()) ? playing : QIcon());
    }
}
