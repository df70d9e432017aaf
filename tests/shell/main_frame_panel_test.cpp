// The window's upper panel and lists with several boxes: what they show of which box, and that
// they keep their layout whatever they show.
#include "recorder/shell/MainFrame.h"

#include "ScriptedStation.h"

#include "recorder/common/LangTable.h"
#include "recorder/views/CFormPlayback.h"
#include "recorder/views/ChannelTiles.h"
#include "recorder/views/ElidedLabel.h"
#include "recorder/views/ExtStatusControlBar.h"
#include "recorder/views/FormInfo.h"
#include "recorder/views/NSListCtrl.h"
#include "recorder/views/RFListPage.h"
#include "recorder/views/RFLivePage.h"
#include "recorder/views/RFMainView.h"
#include "recorder/views/RFSearchPage.h"
#include "recorder/views/RecordListController.h"
#include "recorder/views/RecordTableModel.h"
#include "support/Announcements.h"

#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimerEvent>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace shelltest;

namespace {

QStringList boxes(int n)
{
    QStringList list;
    for (int i = 1; i <= n; ++i)
        list << QStringLiteral("USB Audio Device@box-%1").arg(i);
    return list;
}

// The tooltip a list or header shows where the pointer rests, empty for none.
QString tooltipAt(QWidget* surface, const QPoint& at)
{
    QHelpEvent help(QEvent::ToolTip, at, surface->mapToGlobal(at));
    QCoreApplication::sendEvent(surface, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

} // namespace

class MainFramePanelTest : public ScriptedStationTest {
protected:
    // n channels, box i on channel i (each row knows its box), boxes present as given.
    void channels(int n, const QStringList& present)
    {
        for (int id = 2; id <= n; ++id)
            ASSERT_TRUE(m_folder.sql(QStringLiteral("INSERT INTO DOraConfig (nID, strName, nRecStopDelaySec, "
                                                    "nFileFormat, nChannel) VALUES (%1, 'ZEV100-%1', 1, 0, %1)")
                                         .arg(id)));
        for (int id = 1; id <= n; ++id)
            ASSERT_TRUE(
                m_folder.sql(QStringLiteral("UPDATE DOraConfig SET strDeviceId = 'box-%1' WHERE nID = %1").arg(id)));
        m_input.setDevices(present);
    }
    // The capture stream of the box with that identity, once open.
    std::shared_ptr<testsupport::FakeWaveStream> streamOf(int box) const
    {
        for (int n = 0; m_input.stream(n); ++n) {
            std::shared_ptr<testsupport::FakeWaveStream> s = m_input.stream(n);
            if (s->deviceIndex() == box - 1 && !s->isClosed())
                return s;
        }
        return nullptr;
    }
    bool allIdle(int n)
    {
        for (int c = 1; c <= n; ++c)
            if (state(c) != ChannelState::Idle)
                return false;
        return true;
    }
    ChannelTiles* tiles() const { return child<ChannelTiles>("channelTiles"); }
    QString recordLength() const { return child<QLabel>("recordLength")->text(); }
    MainFrameSettings windowSettings() override
    {
        MainFrameSettings s = ScriptedStationTest::windowSettings();
        if (!m_meter.isEmpty())
            s.levelMeterProgram = m_meter;
        return s;
    }

    QString m_meter;
};

// With several boxes the panel's "current recording" is the chosen tile's, not box 1's.
TEST_F(MainFramePanelTest, CurrentRecordingIsTheChosenTilesChannel)
{
    channels(3, boxes(3));
    start();
    ASSERT_TRUE(pumpUntil([&] { return allIdle(3); }));
    ASSERT_TRUE(streamOf(2) && streamOf(2)->feed(kLoud));
    ASSERT_TRUE(pumpUntil([&] { return state(2) == ChannelState::Recording; }));
    EXPECT_EQ(recordLength(), "-") << "box 1 is chosen, and idle";

    ChannelTile* second = tiles()->tile(2);
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_EQ(child<CFormInfo>("formInfo")->shownChannel(), 2);
    EXPECT_EQ(recordLength(), FormatDuration(0, true));
    for (int i = 0; i < 3; ++i) {
        QTimerEvent tick(second->recordTimerId());
        QCoreApplication::sendEvent(second, &tick);
    }
    EXPECT_EQ(recordLength(), FormatDuration(3, true));
    EXPECT_EQ(child<CFormInfo>("formInfo")->recordSeconds(), 3);

    QTest::mouseClick(tiles()->tile(3), Qt::LeftButton);
    EXPECT_EQ(recordLength(), "-");
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_EQ(recordLength(), FormatDuration(3, true)) << "the tile kept counting";
    for (int i = 0; i < kStopBuffers; ++i)
        ASSERT_TRUE(streamOf(2)->feed(kSilent));
    ASSERT_TRUE(pumpUntil([&] { return state(2) == ChannelState::Idle; }));
    EXPECT_EQ(recordLength(), "-");
}

// A state, a caller or a name never moves the tiles, the announcement list or the volume
// slider; what does not fit ends in "…" with the whole text as its tooltip.
TEST_F(MainFramePanelTest, ThePanelKeepsItsLayoutWhateverTheTilesSay)
{
    channels(3, boxes(3));
    start();
    ASSERT_TRUE(pumpUntil([&] { return allIdle(3); }));
    ASSERT_TRUE(pumpUntil([&] { return child<QListWidget>("noticeList") != nullptr; }));
    const auto layoutNow = [this] {
        QList<QRect> places;
        for (int c = 1; c <= 3; ++c)
            places << tiles()->tile(c)->geometry();
        for (const char* name : { "noticeList", "noticeVolume", "noticePlay", "noticeAutoplay", "currentTime" })
            places << child<QWidget>(name)->geometry();
        return places;
    };
    QCoreApplication::processEvents();
    const QList<QRect> before = layoutNow();

    for (int box : { 2, 3 }) {
        ASSERT_TRUE(streamOf(box) && streamOf(box)->feed(kLoud));
        ASSERT_TRUE(pumpUntil([&] { return state(box) == ChannelState::Recording; }));
    }
    const QString caller = QStringLiteral("5551234567 (ALICE SMITHERINGTON-JONES)");
    child<CFormInfo>("formInfo")->SetCaller(3, caller);
    QCoreApplication::processEvents();
    EXPECT_EQ(layoutNow(), before);

    auto* status = tiles()->tile(3)->findChild<ElidedLabel*>("tileState");
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isElided());
    EXPECT_TRUE(status->text().endsWith(QChar(0x2026)));
    EXPECT_TRUE(status->toolTip().endsWith(caller)) << status->toolTip().toStdString();
    EXPECT_FALSE(tiles()->tile(1)->findChild<ElidedLabel*>("tileState")->isElided());
    EXPECT_TRUE(tiles()->tile(1)->findChild<ElidedLabel*>("tileState")->toolTip().isEmpty());
}

// The window is never smaller than what it shows needs: with nine boxes' tiles beside the
// panel's figures and announcements, every control of the panel and the playback bar stays whole.
TEST_F(MainFramePanelTest, TheWindowIsNeverSmallerThanItsContent)
{
    channels(9, boxes(9));
    CMainFrame& frame = start();
    ASSERT_TRUE(pumpUntil([&] { return allIdle(9); }));
    QCoreApplication::processEvents();
    const QSize needed = frame.layout()->minimumSize();
    EXPECT_GE(frame.minimumWidth(), needed.width());
    EXPECT_GE(frame.minimumHeight(), needed.height());
    EXPECT_GE(frame.minimumWidth(), CMainFrame::kMinWidth);

    frame.resize(800, 500);
    QCoreApplication::processEvents();
    EXPECT_GE(frame.width(), needed.width());
    auto* bar = child<CFormPlayback>("playbackBar");
    for (QWidget* control : bar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        SCOPED_TRACE(control->objectName().toStdString());
        if (control->isVisible()) {
            EXPECT_LE(control->geometry().right(), bar->width());
        }
    }
    EXPECT_GE(child<QSlider>("noticeVolume")->width(), child<QSlider>("noticeVolume")->minimumWidth());
    for (int c = 1; c <= 9; ++c)
        EXPECT_TRUE(tiles()->tile(c)->isVisible());
}

// A box away at the start shows its stored announcement settings, and a move of the slider (a
// key too) moves the number and that channel's volume with it, stored at the exit.
TEST_F(MainFramePanelTest, AnAbsentBoxShowsItsStoredNoticeSettingsAndTheSliderMovesAllThree)
{
    ASSERT_NO_FATAL_FAILURE(testsupport::copyAnnouncements(m_folder.path()));
    channels(2, { QStringLiteral("USB Audio Device@box-2") });
    ASSERT_TRUE(m_folder.sql("UPDATE DOraConfig SET nNoticeEnable = 1, nNoticeVolume = 1 WHERE nID = 1"));
    ASSERT_TRUE(m_folder.sql("UPDATE DOraConfig SET nNoticeEnable = 0, nNoticeVolume = 4 WHERE nID = 2"));
    CMainFrame& frame = start();
    ASSERT_TRUE(pumpUntil([&] { return state(2) == ChannelState::Idle; }));
    auto* slider = child<QSlider>("noticeVolume");
    auto* number = child<QLabel>("noticeVolumeValue");
    auto* autoplay = child<QCheckBox>("noticeAutoplay");
    ASSERT_TRUE(pumpUntil([&] { return number->text() == "1"; }));
    EXPECT_EQ(state(1), ChannelState::Disconnected);
    EXPECT_EQ(slider->value(), 1);
    EXPECT_TRUE(autoplay->isChecked()) << "box 1's stored choice, though it is away";
    EXPECT_EQ(m_station->noticeVolume(1), 1);

    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(slider->value(), 2);
    EXPECT_EQ(number->text(), "2");
    EXPECT_EQ(m_station->noticeVolume(1), 2);

    QTest::mouseClick(tiles()->tile(2), Qt::LeftButton);
    EXPECT_EQ(slider->value(), 4);
    EXPECT_EQ(number->text(), "4");
    EXPECT_FALSE(autoplay->isChecked());

    QSignalSpy closed(&frame, &CMainFrame::frameClosed);
    frame.RequestExit();
    ASSERT_TRUE(pumpUntil([&] { return closed.count() == 1; }));
    EXPECT_EQ(m_folder.sqlNumber("SELECT nNoticeVolume FROM DOraConfig WHERE nID = 1"), 2);
    EXPECT_EQ(m_folder.sqlNumber("SELECT nNoticeEnable FROM DOraConfig WHERE nID = 1"), 1);
    EXPECT_EQ(m_folder.sqlNumber("SELECT nNoticeVolume FROM DOraConfig WHERE nID = 2"), 4);
}

// A list's heading sorts its column (again: the other way) with an arrow; a row chosen is the
// row shown; the sort commands show their order again. A cell too narrow shows its whole text
// as a tooltip, and the last column takes the room left.
TEST_F(MainFramePanelTest, HeadingsSortTheirColumnAndCellsTooNarrowShowTheirTextAsTooltip)
{
    ASSERT_TRUE(m_folder.sql("INSERT INTO RecordData (strStartTime, nTimeLength, strCallerID, strCallerName, strFile) "
                             "VALUES ('2026-03-01 08:00:00', 30, '5551234567', 'ALICE SMITHERINGTON', 'a.wav'), "
                             "('2026-03-01 09:00:00', 5, '', '', 'b.wav'), "
                             "('2026-03-01 10:00:00', 900, '4711', '', 'c.wav')"));
    CMainFrame& frame = start();
    CRFMainView* view = child<CRFMainView>("mainView");
    CNSListCtrl* list = view->livePage()->list();
    QHeaderView* header = list->horizontalHeader();
    const auto shownIds = [list] {
        QList<int> ids;
        for (int r = 0; r < list->model()->rowCount(); ++r)
            ids << list->model()->index(r, 0).data().toInt();
        return ids;
    };
    ASSERT_EQ(shownIds(), (QList<int> { 3, 2, 1 }));
    const auto clickHeading = [header](int column) {
        const QPoint at(header->sectionViewportPosition(column) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    };
    clickHeading(RecordTableModel::kColLength);
    EXPECT_EQ(shownIds(), (QList<int> { 2, 1, 3 })) << "5 s, 30 s, 15 min";
    EXPECT_EQ(header->sortIndicatorSection(), RecordTableModel::kColLength);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    clickHeading(RecordTableModel::kColLength);
    EXPECT_EQ(shownIds(), (QList<int> { 3, 1, 2 }));
    EXPECT_EQ(view->lists()->recent()->records().first().nID, 3) << "the rows keep their order";

    // The row chosen is the row shown.
    list->selectRow(2);
    ASSERT_EQ(view->livePage()->GetSelectedRecords().size(), 1);
    EXPECT_EQ(view->livePage()->GetSelectedRecords().first().nID, 2);
    QSignalSpy played(view, &CRFMainView::recordActivated);
    // What a real double-click delivers (QTest::mouseDClick alone sends only the second press).
    const QPoint third = list->visualRect(list->model()->index(2, 1)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, third);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, third);
    ASSERT_GE(played.count(), 1);
    EXPECT_EQ(played.last().at(0).value<CRecordData>().nID, 2);

    // The caller's column cuts the long one: its tooltip is the whole text, the short one has none.
    const int caller = RecordTableModel::kColCaller;
    list->setColumnWidth(caller, 60);
    const int longRow = shownIds().indexOf(1);
    const int shortRow = shownIds().indexOf(3);
    // The short one first: a tooltip once shown fades out only after a while.
    ASSERT_FALSE(QToolTip::isVisible());
    EXPECT_EQ(tooltipAt(list->viewport(), list->visualRect(list->model()->index(shortRow, caller)).center()), "");
    EXPECT_EQ(tooltipAt(list->viewport(), list->visualRect(list->model()->index(longRow, caller)).center()),
        "5551234567 (ALICE SMITHERINGTON)");
    const int last = header->logicalIndex(header->count() - 1);
    EXPECT_EQ(header->sectionViewportPosition(last) + header->sectionSize(last), header->viewport()->width());

    // On the search tab the time-order commands show the time order again.
    view->RunSearch(view->lists()->recent()->records(), -1);
    view->searchPage()->sortByColumn(RecordTableModel::kColLength, Qt::AscendingOrder);
    frame.SortResults(false);
    EXPECT_EQ(view->searchPage()->sortColumn(), -1);
    QList<int> searched;
    for (int r = 0; r < view->searchPage()->list()->model()->rowCount(); ++r)
        searched << view->searchPage()->list()->model()->index(r, 0).data().toInt();
    EXPECT_EQ(searched, (QList<int> { 1, 2, 3 }));
}

// The recycling pane keeps its 100 pixels and grows for a longer text, beside the stretching bar.
TEST_F(MainFramePanelTest, TheRecyclingPaneFitsItsText)
{
    start();
    emit m_station->recyclingFinished();
    auto* bar = child<CExtStatusControlBar>("statusBar");
    const std::optional<CExtStatusControlBar::Pane> pane = bar->ReadPane(MainStatusBar::kRecyclePaneIndex);
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->text.trimmed(), GetLangText("STATUS_RECYCLED"));
    EXPECT_GE(pane->width, bar->fontMetrics().horizontalAdvance(pane->text));
    EXPECT_GE(pane->width, 100);
}

// The level meter is started on the chosen tile's box, with every box's name.
TEST_F(MainFramePanelTest, TheLevelMeterOpensOnTheChosenTilesBox)
{
    QTemporaryDir dir;
    const QString told = dir.filePath("arguments");
    const QString meter = dir.filePath("meter.sh");
    {
        QFile script(meter);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.part' && mv '%1.part' '%1'\n").arg(told).toUtf8());
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    m_meter = meter;
    channels(2, boxes(2));
    CMainFrame& frame = start();
    ASSERT_TRUE(pumpUntil([&] { return allIdle(2); }));
    QTest::mouseClick(tiles()->tile(2), Qt::LeftButton);
    frame.StartLevelMeter();
    ASSERT_TRUE(pumpUntil([&] { return QFile::exists(told); }));
    QFile file(told);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts),
        (QStringList { "--box-name", "box-1=ZEV100", "--box-name", "box-2=ZEV100-2", "--box", "box-2" }));
}
