#include "recorder/views/ExtStatusBarProgressCtrl.h"
#include "recorder/views/ExtStatusControlBar.h"
#include "recorder/views/StationStatusPanes.h"

#include "recorder/common/LangTable.h"
#include "support/MessageBoxRecorder.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace {

using Bar = CExtStatusControlBar;
constexpr char kPaneFailure[] = "Pane index out of range\nor pane with same ID already exists in the status bar";

// Where an attached control belongs: its pane less the edge all round.
QRect insideOf(const Bar& bar, int index)
{
    return bar.paneRect(index).adjusted(Bar::kEdge, Bar::kEdge, -Bar::kEdge, -Bar::kEdge);
}

class StatusBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_window.setStatusBar(m_bar);
        m_bar->setIndicators({ Bar::kIndicatorCaps });
        m_window.resize(900, 300);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }

    QMainWindow m_window;
    Bar* m_bar = new Bar;
    testsupport::ScopedMessageBoxRecorder m_boxes;
};

TEST_F(StatusBarTest, InsertPaneRefusesBadIndexAndTakenIdentifier)
{
    ASSERT_TRUE(m_bar->InsertPane(7, 0));
    const struct {
        int id;
        int index;
        bool inserted;
    } cases[] = {
        { 8, 3, false }, // beyond the two panes
        { 8, -1, false },
        { 7, 1, false }, // taken
        { Bar::kIndicatorCaps, 0, false },
        { 8, 2, true }, // right after the last
        { 9, 1, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " at " << c.index);
        const int before = m_bar->paneCount();
        EXPECT_EQ(m_bar->InsertPane(c.id, c.index), c.inserted);
        EXPECT_EQ(m_bar->paneCount(), before + (c.inserted ? 1 : 0));
    }
    const QList<int> order { 7, 9, Bar::kIndicatorCaps, 8 };
    for (int i = 0; i < order.size(); ++i)
        EXPECT_EQ(m_bar->ReadPane(i)->id, order[i]) << i;
}

TEST_F(StatusBarTest, PanesKeepTheirValuesAcrossInsertAndResize)
{
    ASSERT_TRUE(m_bar->InsertPane(7, 0));
    m_bar->ResizePane(0, 120);
    m_bar->setPaneText(0, QStringLiteral("seven"));
    m_bar->setPaneStyle(0, Bar::kPanePopOut);
    ASSERT_TRUE(m_bar->InsertPane(5, 0));

    const auto fresh = m_bar->ReadPane(0);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->id, 5);
    EXPECT_EQ(fresh->style, 0u);
    EXPECT_EQ(fresh->width, 0);
    EXPECT_TRUE(fresh->text.isEmpty());
    const auto moved = m_bar->ReadPane(1);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->id, 7);
    EXPECT_EQ(moved->style, Bar::kPanePopOut);
    EXPECT_EQ(moved->width, 120);
    EXPECT_EQ(moved->text, "seven");

    m_bar->ResizePane(1, 40);
    EXPECT_EQ(m_bar->ReadPane(1)->width, 40);
    EXPECT_EQ(m_bar->ReadPane(1)->text, "seven");
    m_bar->ResizePane(3, 99); // out of range: nothing
    m_bar->ResizePane(-1, 99);
    EXPECT_FALSE(m_bar->ReadPane(3));
    EXPECT_FALSE(m_bar->ReadPane(-1));
    EXPECT_EQ(m_bar->ReadPane(2)->id, Bar::kIndicatorCaps);
}

TEST_F(StatusBarTest, AttachedControlNeedsAPaneAndCanBeEnabledByIndex)
{
    auto* label = new QLabel(QStringLiteral("x"));
    EXPECT_FALSE(m_bar->AttachPaneControl(label, 7));
    ASSERT_TRUE(m_bar->InsertPane(7, 0));
    m_bar->ResizePane(0, 80);
    ASSERT_TRUE(m_bar->AttachPaneControl(label, 7));
    EXPECT_EQ(label->parentWidget(), m_bar);
    EXPECT_EQ(label->geometry(), insideOf(*m_bar, 0));

    m_bar->EnablePaneControl(0, false);
    EXPECT_FALSE(label->isEnabled());
    m_bar->EnablePaneControl(1, true); // the caps pane carries nothing
    EXPECT_FALSE(label->isEnabled());
    // A new pane makes the controls follow their panes' disabled bit.
    ASSERT_TRUE(m_bar->InsertPane(3, 0));
    EXPECT_TRUE(label->isEnabled());
    EXPECT_EQ(label->geometry(), insideOf(*m_bar, 1));

    QPointer<QLabel> watched(label);
    delete m_bar;
    m_bar = nullptr;
    EXPECT_TRUE(watched.isNull());
}

TEST_F(StatusBarTest, StationPanesAreBuiltInOrder)
{
    const StationStatusBars bars = buildStationPanes(*m_bar);
    ASSERT_NE(bars.recycle, nullptr);
    ASSERT_NE(bars.disk, nullptr);
    EXPECT_TRUE(m_boxes->requests().empty());
    EXPECT_EQ(m_bar->minimumHeight(), 19);

    const struct {
        int id;
        int width;
        const char* text;
    } panes[] = {
        { 101, 100, "" },
        { 103, 100, "" },
        { 102, 0, "" },
        { 105, 170, nullptr }, // the disk pane's title, in the window's language
        { 106, 70, "" },
    };
    ASSERT_EQ(m_bar->paneCount(), 6);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const auto pane = m_bar->ReadPane(i);
        EXPECT_EQ(pane->id, panes[i].id);
        EXPECT_EQ(pane->width, panes[i].width);
        EXPECT_EQ(pane->text,
            panes[i].text ? QString::fromUtf8(panes[i].text)
                          : QStringLiteral("  ") + GetLangText(QStringLiteral("STATUS_DISKSPACE")) + u' ');
    }
    EXPECT_EQ(m_bar->ReadPane(2)->style, Bar::kPaneStretch);
    EXPECT_EQ(m_bar->ReadPane(5)->id, Bar::kIndicatorCaps);

    EXPECT_EQ(bars.recycle->minimum(), 0);
    EXPECT_EQ(bars.recycle->maximum(), 10);
    EXPECT_EQ(bars.recycle->value(), 0);
    EXPECT_EQ(bars.recycle->step(), 1);
    EXPECT_EQ(bars.disk->maximum(), 10);
    EXPECT_EQ(bars.disk->value(), 5);
    EXPECT_EQ(bars.disk->barColor(), QColor(0, 153, 0));
}

TEST_F(StatusBarTest, TakenPaneIdentifierShowsTheBoxAndStopsBuilding)
{
    const struct {
        int taken;
        bool recycleBuilt;
        bool diskTextBuilt;
    } cases[] = { { kPaneRecycleBar, false, false }, { kPaneDiskBar, true, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taken);
        testsupport::ScopedMessageBoxRecorder boxes;
        Bar bar;
        bar.setIndicators({ c.taken, Bar::kIndicatorCaps });
        const StationStatusBars bars = buildStationPanes(bar);
        const auto requests = boxes->requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].text, kPaneFailure);
        EXPECT_EQ(requests[0].icon, platform::MessageBoxIcon::Critical);
        EXPECT_EQ(bars.recycle != nullptr, c.recycleBuilt);
        EXPECT_EQ(bars.disk, nullptr);
        EXPECT_EQ(bar.commandToIndex(kPaneDiskText) >= 0, c.diskTextBuilt);
    }
}

TEST_F(StatusBarTest, BarsFollowTheirPanesWhenTheWindowIsResized)
{
    const StationStatusBars bars = buildStationPanes(*m_bar);
    const int recycle = m_bar->commandToIndex(kPaneRecycleBar);
    const int disk = m_bar->commandToIndex(kPaneDiskBar);
    for (int width : { 900, 1300, 600 }) {
        SCOPED_TRACE(width);
        m_window.resize(width, 300);
        QCoreApplication::processEvents();
        ASSERT_EQ(m_bar->width(), width);
        EXPECT_EQ(bars.recycle->geometry(), insideOf(*m_bar, recycle));
        EXPECT_EQ(bars.disk->geometry(), insideOf(*m_bar, disk));
        EXPECT_EQ(bars.disk->width(), 70);
        // The stretching pane takes what the others leave.
        EXPECT_EQ(m_bar->paneRect(recycle + 1).left() - m_bar->paneRect(recycle).right(),
            m_bar->paneRect(recycle).left() - m_bar->paneRect(recycle - 1).right());
        EXPECT_GT(m_bar->paneRect(m_bar->paneCount() - 1).right(), width - 40);
    }
}

TEST_F(StatusBarTest, ControlOnAStretchingLastPaneFollowsTheRightEdge)
{
    Bar bar;
    bar.setSizeGripEnabled(false);
    bar.setIndicators({ 1, 2 });
    bar.setPaneStyle(1, Bar::kPaneStretch);
    auto* label = new QLabel;
    ASSERT_TRUE(bar.AttachPaneControl(label, 2));
    bar.show();
    for (int width : { 400, 700 }) {
        bar.resize(width, 22);
        EXPECT_EQ(label->geometry().right(), width - 1 - 2 * Bar::kEdge) << width;
    }
}

TEST_F(StatusBarTest, ProgressBarStepsItselfOnTheStepEvent)
{
    CExtStatusBarProgressCtrl bar;
    bar.setRange(0, 10);
    bar.setStep(1);
    bar.setValue(0);
    QList<int> seen;
    for (int i = 0; i < 12; ++i) {
        QEvent step(CExtStatusBarProgressCtrl::kStepEvent);
        QCoreApplication::sendEvent(&bar, &step);
        seen << bar.value();
    }
    EXPECT_EQ(seen, (QList<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 1 }));

    // A posted step arrives the same way.
    QCoreApplication::postEvent(&bar, new QEvent(CExtStatusBarProgressCtrl::kStepEvent));
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.value(), 2);
}

TEST_F(StatusBarTest, DiskBarShowsItsColours)
{
    const StationStatusBars bars = buildStationPanes(*m_bar);
    QCoreApplication::processEvents();
    const QImage picture = bars.disk->grab().toImage();
    const int middle = picture.height() / 2;
    // Half full: green on the left, white on the right, inside the one-pixel edge.
    EXPECT_EQ(QColor(picture.pixel(picture.width() / 4, middle)), QColor(0, 153, 0));
    EXPECT_EQ(QColor(picture.pixel(picture.width() * 3 / 4, middle)), QColor(Qt::white));
}

TEST_F(StatusBarTest, TheSameColoursAgainAreNoNewStyle)
{
    // The disk report sets its colours every few seconds; only a change restyles the bar.
    const StationStatusBars bars = buildStationPanes(*m_bar);
    int restyled = 0;
    struct StyleCounter : QObject {
        int* count;
        explicit StyleCounter(int* c)
            : count(c)
        {
        }
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::StyleChange)
                ++*count;
            return false;
        }
    } counter(&restyled);
    bars.disk->installEventFilter(&counter);
    const QColor bar = bars.disk->barColor();
    bars.disk->setBarColor(bar);
    EXPECT_EQ(restyled, 0);
    bars.disk->setBarColor(QColor(Qt::red));
    EXPECT_GT(restyled, 0);
    EXPECT_EQ(bars.disk->barColor(), QColor(Qt::red));
}

TEST(DiskBarColour, EachLevelHasItsColour)
{
    EXPECT_EQ(diskBarColour(DiskBarLevel::Green), QColor(0, 153, 0));
    EXPECT_EQ(diskBarColour(DiskBarLevel::Yellow), QColor(255, 255, 0));
    EXPECT_EQ(diskBarColour(DiskBarLevel::Red), QColor(255, 51, 0));
    EXPECT_EQ(kDiskBarBackground, QColor(Qt::white));
}

TEST_F(StatusBarTest, TheCapsLockPaneShowsTheKeysState)
{
    std::optional<bool> state;
    int reads = 0;
    m_bar->setCapsLockSource([&] {
        ++reads;
        return state;
    });
    const struct {
        std::optional<bool> state;
        const char* shown;
    } cases[] = { { true, "CAP" }, { false, "" }, { true, "CAP" }, { std::nullopt, "" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        state = c.state;
        // The key itself, as it reaches the window.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_CapsLock, Qt::NoModifier, 66, 0, 0);
        QCoreApplication::sendEvent(&m_window, &press);
        EXPECT_EQ(m_bar->capsLockText(), QLatin1String(c.shown));
    }

    // Shown again (from the tray), the bar reads the key once.
    m_window.hide();
    state = true;
    const int before = reads;
    m_window.show();
    EXPECT_EQ(m_bar->capsLockText(), QStringLiteral("CAP"));
    EXPECT_GE(reads, before + 1);
}

} // namespace

namespace {

// A pane too narrow for its text ends it in "…" and shows the whole of it as a tooltip; one
// whose text fits shows none.
TEST_F(StatusBarTest, APaneCutByItsWidthShowsItsWholeTextAsTooltip)
{
    ASSERT_TRUE(m_bar->InsertPane(7, 0));
    m_bar->ResizePane(0, 60);
    ASSERT_TRUE(m_bar->InsertPane(8, 1));
    m_bar->ResizePane(1, 300);
    m_bar->setPaneText(0, QStringLiteral("Old recordings deleted"));
    m_bar->setPaneText(1, QStringLiteral("Short"));
    const auto tooltipAt = [this](int index) {
        const QPoint at = m_bar->paneRect(index).center();
        QHelpEvent help(QEvent::ToolTip, at, m_bar->mapToGlobal(at));
        QCoreApplication::sendEvent(m_bar, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    ASSERT_FALSE(QToolTip::isVisible());
    EXPECT_EQ(tooltipAt(1), QString());
    EXPECT_EQ(tooltipAt(0), QStringLiteral("Old recordings deleted"));
}

} // namespace
