/*
 * Drives the dialog for one channel's name, stop delay, file format and vox level. The fixture
 * copies the first device row into m_channel, and open() hands the dialog that copy together with
 * the station() callback, which stores what differs and makes m_channel what was stored.
 * saveAndApply() then tells which values changed against the copy taken at opening, while stored()
 * reads the row itself. The row and m_channel are separate: a test that starts from other values
 * sets m_channel, and the row as well where the two have to agree.
 */
#include "recorder/views/DeviceSettings.h"
#include "recorder/views/ZEVSettingDlg.h"

#include "DialogTestSupport.h"
#include "recorder/common/VoxLevel.h"
#include "recorder/station/SettingsStore.h"
#include "support/MessageBoxRecorder.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using platform::MessageBoxIcon;

// Lets the slider go at a value, as a drag with the mouse ends.
void dragSliderTo(QSlider* slider, int value)
{
    // The order matters: the value is set while the slider is held, and letting go makes Qt emit
    // sliderReleased. The dialog takes the delay at that point, so setValue() by itself would not
    // be enough.
    slider->setSliderDown(true);
    slider->setValue(value);
    slider->setSliderDown(false);
}

class ZEVSettingTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp() keeps the test body from running, so rows[0] is read only when
    // there is a row, and no test works on a channel that was not loaded.
    void SetUp() override
    {
        viewstest::loadDialogLanguage();
        ASSERT_TRUE(m_langDir.isValid());
        QList<DORA_INFO_TAG> rows;
        ASSERT_TRUE(m_db.database().LoadDeviceConfig(rows));
        ASSERT_FALSE(rows.isEmpty());
        m_rowId = rows[0].nID;
        m_channel.name = rows[0].strName;
        m_channel.stopDelaySec = rows[0].nRecStopDelaySec;
        m_channel.fileFormat = rows[0].nFileFormat;
        // The level does not come from the row like the values above but through the settings
        // store, which reads it from the language file.
        m_channel.voxLevel = m_settings.voxLevel();
    }

    // What the station does with a save: stores what differs from the channel, and the
    // channel runs with what was stored.
    CZEVSettingDlg::Store station()
    {
        return [this](const ChannelSettings& wanted) {
            // The second argument is the base of the comparison, so only differences between
            // m_channel and the wanted settings are written. A row that differs from m_channel for
            // another reason is left as it is.
            const SettingsOutcome<ChannelSettings> outcome = m_settings.storeChannel(m_rowId, m_channel, wanted);
            m_channel = outcome.stored;
            return outcome;
        };
    }
    // Opens the dialog on the channel's values, as the command does.
    void open()
    {
        // Copied because the save callback overwrites m_channel before the dialog is done.
        // Compared with m_channel afterwards, a saved change would look like no change.
        m_before = m_channel;
        m_dialog = std::make_unique<CZEVSettingDlg>(m_channel, station());
        m_dialog->show();
    }
    template <typename T> T* child(const char* name)
    {
        T* found = m_dialog->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // For saves that are expected to succeed only, as it checks for an accepted dialog. The result
    // compares the settings at opening with those the dialog ended with.
    DeviceSettingsChange saveAndApply()
    {
        child<QPushButton>("saveButton")->click();
        EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
        return deviceSettingsSaved(m_before, m_dialog->settings());
    }
    std::string stored(const char* column)
    {
        return m_db.raw().text(
            std::string("SELECT ") + column + " FROM DOraConfig WHERE nID = " + std::to_string(m_rowId));
    }
    // The value goes into the statement as it stands, so a number fits directly and a text would
    // need its own quotes. Without a WHERE, each row of the table is changed.
    void storeColumn(const char* column, const std::string& value)
    {
        m_db.raw().exec(std::string("UPDATE DOraConfig SET ") + column + " = " + value);
    }

    // Members are built in this order and lean on each other: the path needs the directory, and
    // the store needs both the database and the path. The dialog comes later and is destroyed
    // before them.
    viewstest::ScratchDatabase m_db;
    QTemporaryDir m_langDir;
    QString m_lang = m_langDir.filePath(QStringLiteral("lang.ini"));
    SettingsStore m_settings { m_db.database(), m_lang };
    int m_rowId = 0;
    ChannelSettings m_channel; // as the channel runs with it
    ChannelSettings m_before;
    std::unique_ptr<CZEVSettingDlg> m_dialog;
    testsupport::ScopedMessageBoxRecorder m_boxes;
};

TEST_F(ZEVSettingTest, ShowsTheTextsAndTheChannelsValues)
{
    // Only the channel's copy is changed, not the row, so the texts below show that the dialog
    // displays what it is given.
    m_channel.name = QStringLiteral("Front desk");
    m_channel.stopDelaySec = 7;
    m_channel.fileFormat = 0;
    open();
    EXPECT_EQ(m_dialog->windowTitle(), "dev-title");
    EXPECT_EQ(child<QLabel>("nameLabel")->text(), "dev-name");
    EXPECT_EQ(child<QLabel>("delayLabel")->text(), "dev-delay");
    EXPECT_EQ(child<QLabel>("formatLabel")->text(), "dev-format");
    EXPECT_EQ(child<QPushButton>("saveButton")->text(), "dev-save");
    EXPECT_EQ(child<QGroupBox>("recordGroup")->title(), "dev-group");
    EXPECT_EQ(child<QLineEdit>("nameEdit")->text(), "Front desk");
    EXPECT_EQ(child<QSlider>("delaySlider")->minimum(), 1);
    EXPECT_EQ(child<QSlider>("delaySlider")->maximum(), 10);
    EXPECT_EQ(child<QSlider>("delaySlider")->value(), 7);
    auto* formats = child<QComboBox>("formatList");
    ASSERT_EQ(formats->count(), 2);
    EXPECT_EQ(formats->itemText(0), "WAV, 256Kbps (16bit 16KHz)");
    EXPECT_EQ(formats->itemText(1), "MP3, 16Kbps (16KHz)");
    EXPECT_EQ(formats->currentIndex(), 0);
}

// Each change is stored on its own; only a changed delay brings the notice, once.
TEST_F(ZEVSettingTest, StoresWhatChangedAndNothingElse)
{
    const struct Case {
        const char* label;
        const char* name; // null: untouched
        int delay; // 0: untouched
        int format; // -1: untouched
        DeviceSettingsChange expected;
    } cases[] = {
        { "nothing", nullptr, 0, -1, {} },
        { "name only", "Reception", 0, -1, { true, false, false } },
        { "empty name", "", 0, -1, { true, false, false } },
        { "delay only", nullptr, 8, -1, { false, true, false } },
        { "format only", nullptr, 0, 0, { false, false, true } },
        { "all three", "Line 2", 2, 0, { true, true, true } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The row and the channel are both put back, since the case before saved into them. They
        // have to agree, because the store writes only what differs from the channel.
        m_db.raw().exec("UPDATE DOraConfig SET strName = 'ZEV100', nRecStopDelaySec = 5, nFileFormat = 1");
        m_channel.name = QStringLiteral("ZEV100");
        m_channel.stopDelaySec = 5;
        m_channel.fileFormat = 1;
        // A recorder for each round starts with no boxes, so the single notice can be counted for
        // each case by itself.
        testsupport::ScopedMessageBoxRecorder boxes;

        open();
        // Null and empty differ here: an empty name is a change of its own and has to be stored as
        // an empty text.
        if (c.name)
            child<QLineEdit>("nameEdit")->setText(QString::fromUtf8(c.name));
        // The scale runs from 1 to 10, so 0 is free to mean untouched. The format has 0 as a real
        // code, which is why it uses -1 instead.
        if (c.delay)
            dragSliderTo(child<QSlider>("delaySlider"), c.delay);
        if (c.format >= 0)
            child<QComboBox>("formatList")->setCurrentIndex(c.format);
        const DeviceSettingsChange change = saveAndApply();

        EXPECT_EQ(change.name, c.expected.name);
        EXPECT_EQ(change.delay, c.expected.delay);
        EXPECT_EQ(change.format, c.expected.format);
        EXPECT_EQ(stored("strName"), c.name ? c.name : "ZEV100");
        EXPECT_EQ(stored("nRecStopDelaySec"), std::to_string(c.delay ? c.delay : 5));
        EXPECT_EQ(stored("nFileFormat"), c.format >= 0 ? std::to_string(c.format) : "1");
        EXPECT_EQ(m_channel.name, QString::fromUtf8(c.name ? c.name : "ZEV100"));
        EXPECT_EQ(m_channel.stopDelaySec, c.delay ? c.delay : 5);

        const auto requests = boxes->requests();
        if (c.expected.delay) {
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].text, "dev-notice");
            EXPECT_EQ(requests[0].caption, "dev-notice-title");
            EXPECT_EQ(requests[0].icon, MessageBoxIcon::Information);
        } else {
            EXPECT_TRUE(requests.empty());
        }
    }
}

TEST_F(ZEVSettingTest, OnlyALetGoSliderSetsTheDelay)
{
    // The row is not changed along with the channel and still holds 5. If the save wrote the
    // delay, even as 3, the check of the row at the end would notice.
    m_channel.stopDelaySec = 3;
    open();
    auto* slider = child<QSlider>("delaySlider");
    // Keys move the slider but are not taken.
    QTest::keyClick(slider, Qt::Key_Right);
    QTest::keyClick(slider, Qt::Key_Right);
    // Two key presses have moved the slider from 3 to 5. The assertion makes sure of that, since
    // the rest of the test means nothing if the keys did not arrive.
    ASSERT_EQ(slider->value(), 5);
    // There and back with the mouse ends where it began.
    dragSliderTo(slider, 5);
    // The last release leaves the delay at 3, the value the dialog opened with, so the save finds
    // no difference and brings no notice.
    dragSliderTo(slider, 3);
    const DeviceSettingsChange change = saveAndApply();
    EXPECT_FALSE(change.delay);
    EXPECT_EQ(stored("nRecStopDelaySec"), "5"); // the row was never written
    EXPECT_TRUE(m_boxes->requests().empty());
}

TEST_F(ZEVSettingTest, DelayOutsideTheScaleIsKeptUnlessTheSliderIsLetGo)
{
    storeColumn("nRecStopDelaySec", "30");
    m_channel.stopDelaySec = 30;
    open();
    // The slider can only show its end, 10, for a delay of 30. That 10 is a matter of display:
    // unless the slider is let go, 30 stays the setting and the row is not touched.
    EXPECT_EQ(child<QSlider>("delaySlider")->value(), 10);
    EXPECT_FALSE(saveAndApply().delay);
    EXPECT_EQ(stored("nRecStopDelaySec"), "30");
}

TEST_F(ZEVSettingTest, UnknownFormatCodeIsShownUnselectedAndKept)
{
    storeColumn("nFileFormat", "7");
    m_channel.fileFormat = 7;
    open();
    // Code 7 matches neither entry, so nothing is selected. A save must not turn the missing
    // selection into a code; only choosing an entry replaces the 7.
    EXPECT_EQ(child<QComboBox>("formatList")->currentIndex(), -1);
    EXPECT_FALSE(saveAndApply().format);
    EXPECT_EQ(stored("nFileFormat"), "7");

    open();
    child<QComboBox>("formatList")->setCurrentIndex(1);
    EXPECT_TRUE(saveAndApply().format);
    EXPECT_EQ(stored("nFileFormat"), "1");
}

TEST_F(ZEVSettingTest, CommandAppliesTheDialogToTheChannelItShows)
{
    // editDeviceSettings() returns only after its dialog has closed, so the steps inside the
    // dialog are registered beforehand and find the widgets through the modal they are given.
    viewstest::whenModalShows([](QWidget* modal) {
        modal->findChild<QLineEdit*>(QStringLiteral("nameEdit"))->setText(QStringLiteral("Desk"));
        modal->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
    });
    const DeviceSettingsChange change = editDeviceSettings(m_channel, station(), nullptr);
    EXPECT_TRUE(change.name);
    EXPECT_EQ(m_channel.name, "Desk");
    EXPECT_EQ(stored("strName"), "Desk");

    // Closed without the save button: nothing changes.
    viewstest::whenModalShows([](QWidget* modal) {
        modal->findChild<QLineEdit*>(QStringLiteral("nameEdit"))->setText(QStringLiteral("Other"));
        modal->close();
    });
    // The dialog is closed without saving, so the name typed into it is dropped, the result
    // reports no change and the row keeps the name from the first run.
    const DeviceSettingsChange none = editDeviceSettings(m_channel, station(), nullptr);
    EXPECT_FALSE(none.name);
    EXPECT_EQ(stored("strName"), "Desk");
}

TEST_F(ZEVSettingTest, AClickOnTheSlidersTrackIsTakenLikeADrag)
{
    m_channel.stopDelaySec = 3;
    open();
    auto* slider = child<QSlider>("delaySlider");
    // The track as the style lays it out above the tick marks.
    QStyleOptionSlider option;
    // The option is filled in by hand because QSlider's own initStyleOption() is protected. The
    // style needs the range, position and ticks to work out where the groove lies.
    option.initFrom(slider);
    option.orientation = Qt::Horizontal;
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    const QRect track = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
    // Three quarters along the groove. A delay of 3 on a scale of 1 to 10 puts the thumb at about
    // 22 percent, so the click lands well to its right and can only raise the value.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(track.left() + track.width() * 3 / 4, track.center().y()));
    ASSERT_GT(slider->value(), 3);
    const DeviceSettingsChange change = saveAndApply();
    EXPECT_TRUE(change.delay);
    EXPECT_EQ(stored("nRecStopDelaySec"), std::to_string(slider->value()));
}

// The level is set where the operator reads it (the meter's number) and kept where the station
// keeps it: the language file's VL line, every other line as it was.
TEST_F(ZEVSettingTest, TheVoxLevelIsShownFromTheLanguageFileAndStoredThere)
{
    const QString& lang = m_lang;
    // Starts with a UTF-8 byte order mark, uses CRLF line ends and has lines around VL, so that
    // the byte comparisons below notice if a save alters any of these.
    const QByteArray before = "\xEF\xBB\xBF[Main]\r\nMAIN_TITLE=Recorder\r\n[Recorder]\r\nVL=150\r\nEXIT_MSG=Bye\r\n";
    ASSERT_TRUE(storetest::writeFile(lang, before));
    // The level the channel is shown with is read from the file, as the station reads it.
    const auto openCommand = [&](const std::function<void(QWidget*)>& action) {
        // The level is read again for each run, because the test rewrites the file between runs
        // and the channel's copy would otherwise be out of date.
        m_channel.voxLevel = m_settings.voxLevel();
        viewstest::whenModalShows(action);
        return editDeviceSettings(m_channel, station(), nullptr);
    };

    // Untouched: nothing is written and no notice comes.
    EXPECT_FALSE(openCommand([](QWidget* modal) {
        EXPECT_EQ(modal->findChild<QSpinBox*>(QStringLiteral("levelSpin"))->value(), 150);
        EXPECT_EQ(modal->findChild<QLabel*>(QStringLiteral("levelLabel"))->text(), "dev-level");
        modal->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
    }).level);
    // Compared byte for byte: saving an untouched level must not even rewrite the file in another
    // form.
    EXPECT_EQ(storetest::fileBytes(lang), before);
    EXPECT_TRUE(m_boxes->requests().empty());

    EXPECT_TRUE(openCommand([](QWidget* modal) {
        auto* level = modal->findChild<QSpinBox*>(QStringLiteral("levelSpin"));
        EXPECT_EQ(level->minimum(), 1);
        EXPECT_EQ(level->maximum(), 500);
        level->setValue(320);
        modal->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
    }).level);
    QByteArray after = before;
    // The expected file is made from the original by exchanging this one value, so a passing
    // comparison proves that the rest is unchanged.
    after.replace("VL=150", "VL=320");
    EXPECT_EQ(storetest::fileBytes(lang), after);
    // One box in all for both runs so far: the first save changed nothing and brought none, so
    // this one belongs to the level.
    ASSERT_EQ(m_boxes->requests().size(), 1u);
    EXPECT_EQ(m_boxes->requests()[0].text, "dev-notice");

    // A file without a usable level shows the level in use and stores what is saved.
    ASSERT_TRUE(storetest::writeFile(lang, "\xEF\xBB\xBFMAIN_TITLE=Recorder\n"));
    EXPECT_TRUE(openCommand([](QWidget* modal) {
        auto* level = modal->findChild<QSpinBox*>(QStringLiteral("levelSpin"));
        EXPECT_EQ(level->value(), kVoxLevelDefault);
        level->setValue(90);
        modal->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
    }).level);
    // Read back through readVoxLevel() instead of comparing bytes: what counts is that the level
    // can be found again, not where in the file the line was added.
    EXPECT_EQ(readVoxLevel(lang).level, 90);
    EXPECT_TRUE(readVoxLevel(lang).problem.isEmpty());
}

// A save the database refuses says why and leaves the dialog open with what was typed; the
// row keeps every column (one statement), the channel runs on as stored, and the notice
// does not come.
TEST_F(ZEVSettingTest, AFailedStoreKeepsTheDialogOpenWithWhatWasTyped)
{
    // The trigger has no condition, so any update of the table is refused, whichever column
    // changes.
    m_db.raw().exec("CREATE TRIGGER refuse_device BEFORE UPDATE ON DOraConfig "
                    "BEGIN SELECT RAISE(ABORT, 'database is locked'); END");
    const ChannelSettings before = m_channel;
    open();
    child<QLineEdit>("nameEdit")->setText(QStringLiteral("Reception"));
    dragSliderTo(child<QSlider>("delaySlider"), 8);
    child<QComboBox>("formatList")->setCurrentIndex(0);
    child<QPushButton>("saveButton")->click();

    EXPECT_TRUE(m_dialog->isVisible());
    EXPECT_NE(m_dialog->result(), QDialog::Accepted);
    const auto requests = m_boxes->requests();
    ASSERT_EQ(requests.size(), 1u) << "the failure alone, no notice";
    EXPECT_TRUE(requests[0].text.contains(QStringLiteral("database is locked"))) << requests[0].text.toStdString();
    EXPECT_EQ(requests[0].icon, MessageBoxIcon::Warning);
    // station() assigns the outcome's stored settings after a failure too, so these must be the
    // old values and not the ones that were wanted.
    EXPECT_EQ(m_channel, before) << "the channel runs with what is stored";
    EXPECT_EQ(stored("strName"), before.name.toStdString());
    EXPECT_EQ(stored("nRecStopDelaySec"), std::to_string(before.stopDelaySec));
    EXPECT_EQ(stored("nFileFormat"), std::to_string(before.fileFormat));
    EXPECT_EQ(child<QLineEdit>("nameEdit")->text(), "Reception");
    EXPECT_EQ(child<QSlider>("delaySlider")->value(), 8);
    EXPECT_EQ(child<QComboBox>("formatList")->currentIndex(), 0);

    m_db.raw().exec("DROP TRIGGER refuse_device");
    // Nothing is typed again, so this save sends what the dialog kept. m_before still dates from
    // the single open(), which is why all three values count as changed.
    const DeviceSettingsChange change = saveAndApply();
    EXPECT_TRUE(change.name && change.delay && change.format);
    EXPECT_EQ(stored("strName"), "Reception");
    EXPECT_EQ(m_channel.stopDelaySec, 8);
}

} // namespace
