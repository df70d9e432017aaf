#include "recorder/views/CFormPlayback.h"

#include "ViewsTestLang.h"
#include "recorder/store/RecordData.h"
#include "recorder/views/CButtonST.h"
#include "recorder/views/CMySliderControl.h"
#include "recorder/views/CTransparentStatic2.h"
#include "support/MessageBoxRecorder.h"
#include "support/SliderHandle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimerEvent>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

class FakePlayer final : public views::PlaybackPlayer {
public:
    struct Play {
        QString path;
        std::int64_t fromMs;
    };

    bool play(const QString& path, std::int64_t fromMs) override
    {
        m_plays.push_back({ path, fromMs });
        m_open = !m_failOpen;
        m_paused = false;
        return m_open;
    }
    void pause() override { m_paused = m_open; }
    void resume() override { m_paused = false; }
    void close() override { m_open = m_paused = false; }
    bool isOpen() const override { return m_open; }
    bool isPaused() const override { return m_paused; }
    std::int64_t lengthMs() const override { return m_open ? m_lengthMs : 0; }
    std::int64_t positionMs() const override { return 0; }
    void setEndHandler(EndHandler) override { }

    std::vector<Play> m_plays;
    std::int64_t m_lengthMs = 60000;
    bool m_failOpen = false;
    bool m_open = false;
    bool m_paused = false;
};

class FakeHost final : public views::PlaybackHost {
public:
    Selection AdoptPlayingSelection() override { return m_selection; }
    bool GetSelectedRecord() override
    {
        if (!m_selected)
            return false;
        m_current = *m_selected;
        return true;
    }
    const CRecordData& currentRecord() const override { return m_current; }
    void ToggleCurrentMark() override
    {
        m_current.bMark = !m_current.bMark;
        ++m_markToggles;
    }
    void StoreCurrentMemo(const QString& memo) override { m_memos << memo; }

    Selection m_selection;
    std::optional<CRecordData> m_selected;
    CRecordData m_current;
    int m_markToggles = 0;
    QStringList m_memos;
};

class FakeDesktop final : public views::PlaybackDesktop {
public:
    void openFolder(const QString& folder) override { m_opened << folder; }
    QString askSaveFileName(const QString& proposedName) override
    {
        m_proposed << proposedName;
        return m_answer;
    }

    QStringList m_opened;
    QStringList m_proposed;
    QString m_answer;
};

class PlaybackBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_file = m_dir.filePath(QStringLiteral("0001.wav"));
        writeFile(m_file, "recorded sound");
        m_bar.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_bar));
    }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    void select(const QString& path, std::int32_t seconds = 60, const QString& memo = {}, bool mark = false)
    {
        CRecordData record;
        record.nID = 42;
        record.strFile = path;
        record.nTimeLength = seconds;
        record.strMemo = memo;
        record.bMark = mark;
        m_host.m_selected = record;
        m_host.m_selection = { false, 42 };
    }

    template <typename T> T* child(const char* number)
    {
        T* found = m_bar.findChild<T*>(QString::fromLatin1(number));
        EXPECT_NE(found, nullptr) << number;
        return found;
    }
    QString text(const char* number) { return child<QLabel>(number)->text(); }
    void click(const char* number) { QTest::mouseClick(child<QAbstractButton>(number), Qt::LeftButton); }

    // Active: shown at full brightness also while the pointer is away.
    bool active(const char* number) { return !child<CButtonST>(number)->hasOutIcon(); }

    void tick(int times = 1)
    {
        ASSERT_NE(m_bar.positionTimerId(), 0);
        for (int i = 0; i < times; ++i) {
            QTimerEvent event(m_bar.positionTimerId());
            QCoreApplication::sendEvent(&m_bar, &event);
        }
    }

    QTemporaryDir m_dir;
    QString m_file;
    FakePlayer m_player;
    FakeHost m_host;
    FakeDesktop m_desktop;
    testsupport::ScopedMessageBoxRecorder m_boxes;
    CFormPlayback m_bar { m_player, m_host, m_desktop };
};

TEST_F(PlaybackBarTest, TemplateControlsStartIdle)
{
    for (const char* number : { "1033", "1049", "1034", "1077", "1129", "1130" })
        child<CButtonST>(number);
    for (const char* number : { "1082", "1083", "1051", "1080", "1081", "1091" })
        EXPECT_EQ(child<CTransparentStatic2>(number)->palette().color(QPalette::WindowText), QColor(Qt::white))
            << number;
    child<QLineEdit>("1078");

    EXPECT_EQ(child<CButtonST>("1033")->toolTip(), "Play");
    EXPECT_EQ(child<CButtonST>("1049")->toolTip(), "Pause");
    EXPECT_EQ(child<CButtonST>("1034")->toolTip(), "Stop");
    EXPECT_EQ(child<CButtonST>("1129")->toolTip(), "tip-saveas");
    EXPECT_EQ(child<CButtonST>("1130")->toolTip(), "tip-folder");
    EXPECT_EQ(child<CButtonST>("1077")->text(), "cap-mark");
    EXPECT_EQ(text("1091"), "cap-memo");
    EXPECT_EQ(child<QPushButton>("1079")->text(), "cap-memo-btn");
    EXPECT_EQ(text("1051"), "00:00");
    EXPECT_EQ(text("1081"), "00:00");

    EXPECT_FALSE(child<CMySliderControl>("1050")->isEnabled());
    EXPECT_FALSE(child<CButtonST>("1077")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("1079")->isEnabled());
    EXPECT_FALSE(active("1033"));
    EXPECT_FALSE(active("1049"));
    EXPECT_TRUE(active("1129"));
    EXPECT_TRUE(active("1130"));
}

TEST_F(PlaybackBarTest, ButtonsFollowTheStateTable)
{
    select(m_file);
    struct Step {
        const char* button;
        bool playActive;
        bool pauseActive;
        bool timerRunning;
        std::int32_t positionAfterTwoTicks; // -1: no ticks (timer stopped)
    };
    const Step steps[] = {
        { "1033", true, false, true, 2 }, // play
        { "1049", false, true, false, -1 }, // pause: the count stands
        { "1049", true, false, true, 4 }, // resume: the count goes on
        { "1034", false, false, false, -1 }, // stop
        { "1049", false, false, false, -1 }, // pause while stopped does nothing
        { "1033", true, false, true, 2 }, // play again starts from 0
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.button);
        click(step.button);
        EXPECT_EQ(active("1033"), step.playActive);
        EXPECT_EQ(active("1049"), step.pauseActive);
        EXPECT_EQ(m_bar.positionTimerId() != 0, step.timerRunning);
        if (step.positionAfterTwoTicks >= 0) {
            tick(2);
            EXPECT_EQ(m_bar.positionSeconds(), step.positionAfterTwoTicks);
        }
    }
    EXPECT_EQ(m_player.m_plays.size(), 2u);
    EXPECT_EQ(text("1082"), "tab-recent");
    EXPECT_EQ(text("1083"), "42");
}

TEST_F(PlaybackBarTest, NothingSelectedShowsTitleAndMinusOne)
{
    m_host.m_selection = { true, -1 };
    click("1033");
    EXPECT_EQ(text("1082"), "tab-search");
    EXPECT_EQ(text("1083"), "-1");
    EXPECT_TRUE(m_player.m_plays.empty());
    EXPECT_TRUE(m_boxes->requests().empty());
    EXPECT_FALSE(child<CMySliderControl>("1050")->isEnabled());
}

TEST_F(PlaybackBarTest, RangeDropsThePartialLastSecond)
{
    select(m_file, 60, QStringLiteral("old memo"), true);
    m_player.m_lengthMs = 59900;
    m_bar.PlaySelected();
    auto* slider = child<CMySliderControl>("1050");
    EXPECT_EQ(m_bar.lengthSeconds(), 59u);
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 59);
    // The length label shows the stored length, not the slider's end.
    EXPECT_EQ(text("1081"), "01:00");
    EXPECT_EQ(child<QLineEdit>("1078")->text(), "old memo");
    EXPECT_TRUE(child<CButtonST>("1077")->isChecked());
    ASSERT_EQ(m_player.m_plays.size(), 1u);
    EXPECT_EQ(m_player.m_plays[0].path, m_file);
    EXPECT_EQ(m_player.m_plays[0].fromMs, 0);
}

TEST_F(PlaybackBarTest, SeekPlaysFromTheSecondAndTheEndResets)
{
    select(m_file);
    m_bar.PlaySelected();
    auto* slider = child<CMySliderControl>("1050");
    tick(3);
    EXPECT_EQ(text("1051"), "00:03");
    EXPECT_EQ(slider->value(), 3);

    slider->setValue(30);
    emit slider->thumbReleased(30);
    ASSERT_EQ(m_player.m_plays.size(), 2u);
    EXPECT_EQ(m_player.m_plays[1].fromMs, 30000);
    EXPECT_TRUE(active("1033"));
    tick();
    EXPECT_EQ(text("1051"), "00:31");
    EXPECT_EQ(slider->value(), 31);

    m_bar.onPlayEnded(CFormPlayback::PlayEnd::Aborted);
    EXPECT_NE(m_bar.positionTimerId(), 0);
    EXPECT_EQ(slider->value(), 31);

    m_bar.onPlayEnded(CFormPlayback::PlayEnd::Successful);
    EXPECT_EQ(m_bar.positionTimerId(), 0);
    EXPECT_EQ(m_bar.positionSeconds(), 0);
    EXPECT_EQ(slider->value(), 0);
    EXPECT_FALSE(active("1033"));
    EXPECT_EQ(text("1051"), "00:31");
    EXPECT_TRUE(m_player.isOpen());
}

TEST_F(PlaybackBarTest, SliderSeeksOnlyWhenLetGo)
{
    select(m_file);
    m_bar.PlaySelected();
    auto* slider = child<CMySliderControl>("1050");
    const QPoint handle = testsupport::sliderHandleCentre(slider);
    const QPoint middle(slider->width() / 2, handle.y());

    QTest::mousePress(slider, Qt::LeftButton, {}, handle);
    QMouseEvent drag(QEvent::MouseMove, middle, slider->mapToGlobal(middle), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(slider, &drag);
    ASSERT_GT(slider->value(), 0);
    EXPECT_EQ(m_player.m_plays.size(), 1u);

    QTest::mouseRelease(slider, Qt::LeftButton, {}, middle);
    ASSERT_EQ(m_player.m_plays.size(), 2u);
    EXPECT_EQ(m_player.m_plays[1].fromMs, std::int64_t { slider->value() } * 1000);
    EXPECT_EQ(m_bar.positionSeconds(), slider->value());
}

TEST_F(PlaybackBarTest, FailedOpenShowsStoppedWithoutCounting)
{
    select(m_file);
    m_player.m_failOpen = true;
    click("1033");
    EXPECT_FALSE(active("1033"));
    EXPECT_EQ(m_bar.positionTimerId(), 0);
}

TEST_F(PlaybackBarTest, MemoIsCleanedBeforeItIsStored)
{
    select(m_file);
    m_bar.PlaySelected();
    struct Case {
        const char* typed;
        const char* stored; // nullptr: nothing stored
    };
    const Case cases[] = {
        { "  call back  ", "call back" },
        { "\tnew  customer\n", "new  customer" },
        { "it's \"urgent\"; today", "its urgent today" },
        { "' quoted '", "quoted" },
        { "   ", nullptr },
        { "'\";' \"", nullptr },
        { "", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        m_host.m_memos.clear();
        child<QLineEdit>("1078")->setText(QString::fromUtf8(c.typed));
        click("1079");
        if (c.stored == nullptr)
            EXPECT_TRUE(m_host.m_memos.isEmpty());
        else
            EXPECT_EQ(m_host.m_memos, QStringList { QString::fromUtf8(c.stored) });
    }
}

TEST_F(PlaybackBarTest, MarkTogglesThroughTheHost)
{
    select(m_file);
    m_bar.PlaySelected();
    auto* mark = child<CButtonST>("1077");
    ASSERT_TRUE(mark->isEnabled());
    ASSERT_FALSE(mark->isChecked());
    click("1077");
    EXPECT_TRUE(mark->isChecked());
    EXPECT_TRUE(m_host.m_current.bMark);
    click("1077");
    EXPECT_FALSE(mark->isChecked());
    EXPECT_FALSE(m_host.m_current.bMark);
    EXPECT_EQ(m_host.m_markToggles, 2);
}

TEST_F(PlaybackBarTest, MissingFileShowsNoticeForEveryAction)
{
    const struct {
        const char* button;
        const char* action;
    } actions[] = { { "1033", "play" }, { "1129", "save as" }, { "1130", "open folder" } };
    select(m_dir.filePath(QStringLiteral("gone.wav")));
    for (const auto& a : actions) {
        SCOPED_TRACE(a.action);
        const std::size_t before = m_boxes->requests().size();
        click(a.button);
        const auto requests = m_boxes->requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().text, "play-missing");
        EXPECT_EQ(requests.back().caption, "Notice");
        EXPECT_EQ(requests.back().icon, platform::MessageBoxIcon::Information);
    }
    EXPECT_TRUE(m_player.m_plays.empty());
    EXPECT_TRUE(m_desktop.m_opened.isEmpty());
    EXPECT_TRUE(m_desktop.m_proposed.isEmpty());
}

TEST_F(PlaybackBarTest, OpenFolderOpensRecDataOrTheRecordingsFolder)
{
    click("1130");
    select(m_file);
    click("1130");
    EXPECT_EQ(m_desktop.m_opened,
        (QStringList {
            QDir::current().absoluteFilePath(QStringLiteral("RecData")), QFileInfo(m_file).absolutePath() }));
}

TEST_F(PlaybackBarTest, SaveAsCopiesAndLeavesTheBarStopped)
{
    select(m_file);
    click("1033");
    tick(2);
    m_desktop.m_answer = m_dir.filePath(QStringLiteral("copy.wav"));
    click("1129");

    EXPECT_EQ(m_desktop.m_proposed, QStringList { QStringLiteral("0001.wav") });
    QFile copy(m_desktop.m_answer);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "recorded sound");
    EXPECT_TRUE(m_boxes->requests().empty());
    EXPECT_FALSE(active("1033"));
    EXPECT_FALSE(active("1049"));
    EXPECT_EQ(m_bar.positionTimerId(), 0);
    EXPECT_FALSE(m_player.isOpen());
    EXPECT_EQ(m_player.m_plays.size(), 1u);
}

TEST_F(PlaybackBarTest, FailedCopySaysWhyAndReplacesNothing)
{
    select(m_file);
    const QString existing = m_dir.filePath(QStringLiteral("kept.wav"));
    writeFile(existing, "older file");
    const struct {
        QString target;
        const char* reason; // nullptr: whatever the file system says
    } cases[] = {
        { existing, "already exists" },
        { m_dir.filePath(QStringLiteral("no such folder/copy.wav")), nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        m_desktop.m_answer = c.target;
        const std::size_t before = m_boxes->requests().size();
        click("1129");
        const auto requests = m_boxes->requests();
        ASSERT_EQ(requests.size(), before + 1);
        const QString text = requests.back().text;
        EXPECT_TRUE(text.contains(QStringLiteral("not saved"))) << text.toStdString();
        if (c.reason != nullptr) {
            EXPECT_TRUE(text.contains(QString::fromLatin1(c.reason))) << text.toStdString();
        }
        EXPECT_GT(text.section(QLatin1Char('\n'), 1).trimmed().size(), 0) << text.toStdString();
    }
    QFile kept(existing);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "older file");

    // A cancelled dialog changes nothing and says nothing.
    const std::size_t before = m_boxes->requests().size();
    m_desktop.m_answer.clear();
    click("1129");
    EXPECT_EQ(m_boxes->requests().size(), before);
}

} // namespace
