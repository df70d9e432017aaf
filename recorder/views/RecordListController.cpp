#include "recorder/views/RecordListController.h"

RecordListController::RecordListController(QObject* parent)
    : QObject(parent)
{
}

void RecordListController::updateBoth(
    std::int64_t recordId, RecordTableModel::Field field, bool mark, const QString& text)
{
    m_recent.updateField(recordId, field, mark, text);
    m_search.updateField(recordId, field, mark, text);
}

void RecordListController::setFile(std::int64_t recordId, const QString& path)
{
    updateBoth(recordId, RecordTableModel::Field::File, false, path);
}

void RecordListController::setMark(std::int64_t recordId, bool mark)
{
    updateBoth(recordId, RecordTableModel::Field::Mark, mark, {});
}

void RecordListController::setMemo(std::int64_t recordId, const QString& memo)
{
    updateBoth(recordId, RecordTableModel::Field::Memo, false, memo);
}

void RecordListController::setHold(std::int64_t recordId, bool hold)
{
    updateBoth(recordId, RecordTableModel::Field::Hold, hold, {});
}

void RecordListController::setPlaying(std::int64_t recordId)
{
    for (RecordTableModel* model : { &m_recent, &m_search }) {
        model->setPlayingId(recordId);
        model->showPlayingIcon(recordId);
    }
}
