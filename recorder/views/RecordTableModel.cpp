#include "recorder/views/RecordTableModel.h"

#include "recorder/common/LangTable.h"
#include "recorder/views/ViewIcons.h"

#include <algorithm>

namespace {

// nullptr: the fixed heading "ID".
constexpr const char* kHeadingKeys[RecordTableModel::kColumnCount] = {
    nullptr,
    "LIST_HEAD_DEVICENAME",
    "LIST_HEAD_STARTTIME",
    "LIST_HEAD_LENGTH",
    "LIST_HEAD_FORMAT",
    "LIST_HEAD_MARK",
    "LIST_HEAD_MEMO",
    "LIST_HEAD_CALLER",
    "LIST_HEAD_DIALLED",
    "LIST_HEAD_HOLD",
};

QString cellText(const CRecordData& record, int column)
{
    switch (column) {
    case RecordTableModel::kColId:
        return QString::number(record.nID);
    case RecordTableModel::kColName:
        // An archived recording names the station that made it.
        return record.strStation.isEmpty() ? record.strName : record.strStation + QStringLiteral(": ") + record.strName;
    case RecordTableModel::kColStart:
        return record.strStartTime;
    case RecordTableModel::kColLength:
        return FormatDuration(record.nTimeLength, false);
    case RecordTableModel::kColFormat:
        return record.strStation.isEmpty() ? record.strFile.right(3) : record.strExt;
    case RecordTableModel::kColMark:
        return record.bMark ? GetLangText("LIST_MARK") : QString();
    case RecordTableModel::kColMemo:
        return record.strMemo;
    case RecordTableModel::kColCaller:
        if (record.strCallerName.isEmpty() || record.strCallerName == record.strCallerID)
            return record.strCallerID;
        return record.strCallerID.isEmpty() ? record.strCallerName
                                            : QStringLiteral("%1 (%2)").arg(record.strCallerID, record.strCallerName);
    case RecordTableModel::kColDialled:
        // The number of an outgoing call; else whatever was keyed during the call.
        return record.strCalleeID.isEmpty() ? record.strDTMF : record.strCalleeID;
    default:
        return {};
    }
}

} // namespace

RecordTableModel::RecordTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

bool RecordTableModel::isPlaying(std::int64_t playingId, std::int64_t nID)
{
    return (playingId >> 32) == 0 && static_cast<std::uint32_t>(playingId) == static_cast<std::uint32_t>(nID);
}

int RecordTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

int RecordTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant RecordTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_records.size())
        return {};
    const CRecordData& record = m_records.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return cellText(record, index.column());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    case Qt::DecorationRole:
        if (index.column() == kColId && isPlaying(m_iconId, record.nID))
            return views::playingRowIcon();
        if (index.column() == kColHold && record.bHold)
            return views::holdIcon();
        return {};
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        // The hold is a padlock: the list keeps its width.
        if (index.column() == kColHold)
            return record.bHold ? GetLangText("LIST_HELD") : QVariant();
        // The whole text, for a cell too narrow to show it (the list shows it then).
        return role == Qt::ToolTipRole ? QVariant(cellText(record, index.column())) : QVariant();
    case kIdRole:
        return index.column() == kColId ? QVariant::fromValue<qlonglong>(record.nID) : QVariant();
    case kSortRole:
        if (index.column() == kColId)
            return QVariant::fromValue<qlonglong>(record.nID);
        if (index.column() == kColLength)
            return QVariant::fromValue<qlonglong>(record.nTimeLength);
        if (index.column() == kColHold)
            return record.bHold ? 1 : 0;
        return cellText(record, index.column());
    default:
        return {};
    }
}

QVariant RecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return kHeadingKeys[section] ? GetLangText(kHeadingKeys[section]) : QStringLiteral("ID");
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

void RecordTableModel::setRecords(const QList<CRecordData>& records)
{
    beginResetModel();
    m_records = records;
    endResetModel();
}

void RecordTableModel::prepend(const CRecordData& record, int limit)
{
    beginInsertRows({}, 0, 0);
    m_records.prepend(record);
    endInsertRows();
    if (limit < 0 || m_records.size() <= limit)
        return;
    const int first = limit;
    const int last = int(m_records.size()) - 1;
    beginRemoveRows({}, first, last);
    m_records.remove(first, last - first + 1);
    endRemoveRows();
}

bool RecordTableModel::updateField(std::int64_t recordId, Field field, bool mark, const QString& text)
{
    int column = -1;
    switch (field) {
    case Field::Mark:
        column = kColMark;
        break;
    case Field::Memo:
        column = kColMemo;
        break;
    case Field::File:
        column = kColFormat;
        break;
    case Field::Hold:
        column = kColHold;
        break;
    }
    if (column < 0)
        return false;
    bool listed = false;
    for (int row = 0; row < m_records.size(); ++row) {
        CRecordData& record = m_records[row];
        // A change here is this station's: an archived row with the same number is another's.
        if (record.nID != recordId || !record.strStation.isEmpty())
            continue;
        if (field == Field::Mark)
            record.bMark = mark;
        else if (field == Field::Hold)
            record.bHold = mark;
        else if (field == Field::Memo)
            record.strMemo = text;
        else
            record.strFile = text;
        listed = true;
        const QModelIndex cell = index(row, column);
        emit dataChanged(cell, cell, { Qt::DisplayRole, Qt::DecorationRole });
    }
    return listed;
}

void RecordTableModel::showPlayingIcon(std::int64_t id)
{
    const std::int64_t previous = m_iconId;
    m_iconId = id;
    for (int row = 0; row < m_records.size(); ++row) {
        const std::int64_t nID = m_records.at(row).nID;
        if (isPlaying(previous, nID) || isPlaying(id, nID)) {
            const QModelIndex cell = index(row, kColId);
            emit dataChanged(cell, cell, { Qt::DecorationRole });
        }
    }
}

CallLogColumns RecordTableModel::callLogColumns()
{
    CallLogColumns columns;
    for (int c = 0; c < kColumnCount; ++c) {
        const QString heading = kHeadingKeys[c] ? GetLangText(kHeadingKeys[c]) : QStringLiteral("ID");
        if (c == kColLength) {
            columns.append({ heading, [](const CRecordData& r, const QString&) {
                                const std::int32_t s = std::max(r.nTimeLength, 0);
                                return QStringLiteral("%1:%2:%3")
                                    .arg(s / 3600)
                                    .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                                    .arg(s % 60, 2, 10, QLatin1Char('0'));
                            } });
        } else if (c == kColHold) {
            // The list shows a padlock; the log says it.
            columns.append({ heading, [](const CRecordData& r, const QString&) {
                                return r.bHold ? GetLangText(QStringLiteral("LIST_HELD")) : QString();
                            } });
        } else {
            columns.append({ heading, [c](const CRecordData& r, const QString&) { return cellText(r, c); } });
        }
    }
    columns.append({ GetLangText(QStringLiteral("LIST_HEAD_FILE")),
        [](const CRecordData&, const QString& copyName) { return copyName; } });
    return columns;
}

int RecordTableModel::rowOf(std::int64_t recordId) const
{
    for (int row = 0; row < m_records.size(); ++row) {
        if (m_records.at(row).nID == recordId)
            return row;
    }
    return -1;
}
