/*
 * Drives the system settings dialog the way an operator would and checks what reaches a scratch
 * database and an in-memory desktop. A test writes rows with store(), opens the dialog on what
 * SettingsStore loads from them, works the widgets by object name, and then compares the rows, the
 * dialog's own fields and the recorded message boxes. Save runs through a callback that hands the
 * wanted settings to the store and returns its outcome to the dialog. Rows, limits and desktop
 * values that the dialog is to show must be set before open(), because the dialog is given them
 * when it is constructed.
 */
#include "recorder/views/SystemSettingDlg.h"

#include "DialogTestSupport.h"
#include "recorder/common/LangTable.h"
#include "recorder/station/DesktopSettings.h"
#include "recorder/station/SettingsStore.h"
#include "support/MessageBoxRecorder.h"
#include "support/SliderHandle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The desktop's part in memory: what the dialog asked of it, and answers to give.
class FakeDesktop final : public DesktopSettings {
public:
    bool runsAtLogin() override { return m_atLogin; }
    QString setRunAtLogin(bool on) override
    {
        // The refusal is returned before the member is touched, so a test sees the message and the
        // unchanged value together. An empty returned text means the change was made.
        if (!m_refusal.isEmpty())
            return m_refusal;
        m_atLogin = on;
        return {};
    }
    QString language() override { return m_language; }
    QString setLanguage(const QString& languageFile) override
    {
        // The same text refuses the language as refuses the login tick: with m_refusal set,
        // neither setter changes anything.
        if (!m_refusal.isEmpty())
            return m_refusal;
        m_language = languageFile;
        return {};
    }
    QList<LanguageFile> languages() override { return m_languages; }

    bool m_atLogin = false;
    // Names the file of the first entry in m_languages, so the dialog's list opens at index 0. A
    // path that matches no entry gives index -1.
    QString m_language = QStringLiteral("/langs/lang_en.ini");
    QList<LanguageFile> m_languages { { QStringLiteral("English"), QStringLiteral("/langs/lang_en.ini") },
        { QStringLiteral("中文"), QStringLiteral("/langs/lang_zh_CN.ini") } };
    // Empty lets both setters work. A test may fill it after open(), since it is read at the
    // moment of the call.
    QString m_refusal;
};

// googletest builds a new fixture for each test, so rows, desktop values and recorded boxes do not
// carry over from one test to the next. Within a test they do: a loop that opens several dialogs
// goes on with the same database and the same list of boxes.
class SystemSettingTest : public ::testing::Test {
protected:
    void SetUp() override { viewstest::loadDialogLanguage(); }

    // An UPDATE changes only a row that is already there; for a missing name it does nothing and
    // reports nothing. The value is pasted between single quotes, so it must not contain one
    // itself.
    void store(const char* name, const char* value)
    {
        m_db.raw().exec(
            std::string("UPDATE SystemConfig SET strValue = '") + value + "' WHERE strName = '" + name + "'");
    }
    // Reads the row directly, past SettingsStore and the dialog, so a check sees what was written
    // and not what either of them holds in memory.
    std::string stored(const char* name)
    {
        return m_db.raw().text(std::string("SELECT strValue FROM SystemConfig WHERE strName = '") + name + "'");
    }
    // Built afresh from the members at each call, so changing m_largestQuotaMB, m_keyId or
    // m_fingerprint affects the next dialog opened and not one already showing.
    SystemSettingsChoices choices() const
    {
        SystemSettingsChoices choices;
        choices.largestQuotaMB = m_largestQuotaMB;
        choices.languages = m_desktop.m_languages;
        choices.keyId = m_keyId;
        choices.keyFingerprint = m_fingerprint;
        return choices;
    }
    // What the station does with a Save: stores it in place of what is stored.
    CSystemSettingDlg::Store storeFunction()
    {
        // Loads the settings again at each Save, so the change is worked out against the database
        // as it is then, not as it was when the dialog opened. That matters for a second Save
        // after a failed one. The lambda holds this, so the dialog must not save after the fixture
        // is gone.
        return [this](const SystemSettings& wanted) {
            ++m_stores;
            return m_settings.storeSystem(m_settings.loadSystem(), wanted);
        };
    }
    // May be called repeatedly: assigning the new dialog destroys the one before, and with it
    // every widget pointer that child() gave out. show() does not wait, so the test goes on
    // working the widgets itself.
    void open()
    {
        m_dialog = std::make_unique<CSystemSettingDlg>(m_settings.loadSystem(), choices(), storeFunction());
        m_dialog->show();
    }
    // The widget stays owned by the dialog. EXPECT is used because googletest's ASSERT macros need
    // a function that returns void; the name in the message tells which lookup failed.
    template <typename T> T* child(const char* name)
    {
        T* found = m_dialog->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Replaces the edit's whole text key by key, as the operator types over it.
    void typeInto(const char* edit, const QString& text)
    {
        auto* field = child<QLineEdit>(edit);
        // Ctrl+A selects the old text, so the first key typed replaces it. Keys are used instead
        // of setText() because QLineEdit emits textEdited only for the user's own edits.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        // With no characters to type, keyClicks() would send nothing and the selected old text
        // would stay, so the empty case needs a Delete.
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Delete);
        else
            QTest::keyClicks(field, text);
    }
    void leave(const char* edit)
    {
        // The event goes straight to the edit, so no window has to be active and no other widget
        // has to take the focus. sendEvent() delivers it before it returns, so callers can check
        // the result on the next line.
        QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(child<QLineEdit>(edit), &focusOut);
    }
    void save() { child<QPushButton>("saveButton")->click(); }

    // The order of the members counts. m_settings is built from m_db and m_desktop, which must
    // therefore come first, and m_dialog is destroyed before all three, while its callback can
    // still reach them.
    viewstest::ScratchDatabase m_db;
    FakeDesktop m_desktop;
    SettingsStore m_settings { m_db.database(), QStringLiteral("lang.ini"), &m_desktop };
    int m_largestQuotaMB = 1000; // 900 MB free and 100 used
    QString m_keyId;
    QString m_fingerprint;
    int m_stores = 0;
    std::unique_ptr<CSystemSettingDlg> m_dialog;
    // Collects the boxes of the whole test, over all the dialogs it opens. A test that saves more
    // than once has to count from the number recorded so far.
    testsupport::ScopedMessageBoxRecorder m_boxes;
};

// Only three rows are written here; the other values checked are what the dialog shows for the
// scratch database and the fake desktop as they start out.
TEST_F(SystemSettingTest, ShowsTheTextsTheStoredValuesAndTheLargestQuota)
{
    store("Threshold", "300");
    store("Delete", "20");
    store("AutoOnTop", "1");
    open();
    EXPECT_EQ(m_dialog->windowTitle(), "sys-title");
    EXPECT_EQ(child<QGroupBox>("recycleGroup")->title(), "sys-group");
    EXPECT_EQ(child<QLabel>("quotaLabel")->text(), "sys-quota");
    EXPECT_EQ(child<QLabel>("deleteLabel")->text(), "sys-delete");
    EXPECT_EQ(child<QPushButton>("saveButton")->text(), "sys-save");
    EXPECT_EQ(child<QPushButton>("closeButton")->text(), "sys-close");
    EXPECT_EQ(child<QCheckBox>("autoOnTopCheck")->text(), "sys-ontop");
    EXPECT_EQ(child<QCheckBox>("runAtLoginCheck")->text(), "sys-login");
    // isVisible() is true only when the dialog itself is showing too, so this relies on the show()
    // in open().
    EXPECT_TRUE(child<QCheckBox>("runAtLoginCheck")->isVisible());
    EXPECT_FALSE(child<QCheckBox>("runAtLoginCheck")->isChecked()) << "never on by itself";
    EXPECT_EQ(child<QLabel>("keepDaysLabel")->text(), "sys-keep");
    EXPECT_EQ(child<QSpinBox>("keepDaysSpin")->value(), 0) << "off unless set";
    EXPECT_EQ(child<QLabel>("languageLabel")->text(), "sys-language");

    EXPECT_EQ(m_dialog->maxQuotaMB, 1000);
    EXPECT_EQ(child<QLabel>("maxLabel")->text(), "1000 MB");
    EXPECT_EQ(child<QLabel>("minLabel")->text(), "100 MB");
    EXPECT_EQ(child<QSlider>("quotaSlider")->minimum(), 100);
    EXPECT_EQ(child<QSlider>("quotaSlider")->maximum(), 1000);
    EXPECT_EQ(child<QSlider>("quotaSlider")->value(), 300);
    EXPECT_EQ(child<QLineEdit>("quotaEdit")->text(), "300");
    EXPECT_EQ(child<QLineEdit>("deleteEdit")->text(), "20");
    // Seven digits are at most 9999999, which is far inside the range of an int, so no typed
    // number can overflow.
    EXPECT_EQ(child<QLineEdit>("quotaEdit")->maxLength(), 7);
    EXPECT_EQ(m_dialog->quotaMB, 300);
    EXPECT_TRUE(child<QCheckBox>("autoOnTopCheck")->isChecked());
}

// Leaving the edit is what corrects the quota, and the edit, quotaMB and the slider must then
// agree. With 1000 MB at most, 5000 ends as 1000 in all three, and an empty edit counts as the
// smallest quota, 100.
TEST_F(SystemSettingTest, LeavingTheQuotaEditHoldsItWithinRange)
{
    const struct {
        int largestMB;
        const char* typed;
        const char* shown;
        int quota;
    } cases[] = {
        { 1000, "50", "100", 100 },
        { 1000, "", "100", 100 },
        { 1000, "450", "450", 450 },
        { 1000, "5000", "1000", 1000 },
        { 100, "50", "100", 100 }, // nothing free: the recordings alone, 100 MB
        { 100, "150", "100", 100 },
    };
    // Nothing is saved in this loop, so the stored row is the same for each case and only the
    // upper limit and the typed text differ.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " with " + std::to_string(c.largestMB) + " MB at most");
        m_largestQuotaMB = c.largestMB;
        open();
        typeInto("quotaEdit", QString::fromLatin1(c.typed));
        leave("quotaEdit");
        EXPECT_EQ(child<QLineEdit>("quotaEdit")->text(), c.shown);
        EXPECT_EQ(m_dialog->quotaMB, c.quota);
        EXPECT_EQ(child<QSlider>("quotaSlider")->value(), c.quota);
    }
}

// Here the limits contradict each other: at least 100, but at most 60. The upper one decides.
// Raising 50 to 100 and then lowering it to 60 gives the expected value; the limits applied the
// other way round would end at 100.
TEST_F(SystemSettingTest, LargestQuotaBelowTheSmallestWins)
{
    m_largestQuotaMB = 60; // nothing free, 60 MB used
    open();
    typeInto("quotaEdit", QStringLiteral("50"));
    leave("quotaEdit");
    EXPECT_EQ(child<QLineEdit>("quotaEdit")->text(), "60");
    EXPECT_EQ(m_dialog->quotaMB, 60);
}

// While the operator types, the slider follows at once but quotaMB stays at the stored 300. The
// quota is taken over only when the edit is left or the settings are saved, so a half-typed number
// does not count.
TEST_F(SystemSettingTest, TypingMovesTheSliderButNotTheQuota)
{
    store("Threshold", "300");
    open();
    typeInto("quotaEdit", QStringLiteral("700"));
    EXPECT_EQ(child<QSlider>("quotaSlider")->value(), 700);
    EXPECT_EQ(m_dialog->quotaMB, 300);
}

// This field, unlike the quota, is corrected at each key and without being left, so leave() is not
// called. With a quota of 100, typing 200 passes through 2 and 20, which are allowed, and the
// third key makes 200, which is over the quota and becomes 95. Exactly 100 is left alone here,
// although Save turns it into 95.
TEST_F(SystemSettingTest, PerRunAmountIsHeldUnderTheQuotaWhileTyping)
{
    store("Threshold", "100");
    store("Delete", "10");
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = { { "200", "95" }, { "100", "100" }, { "0", "1" }, { "", "1" }, { "42", "42" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        open();
        typeInto("deleteEdit", QString::fromLatin1(c.typed));
        EXPECT_EQ(child<QLineEdit>("deleteEdit")->text(), c.shown);
        // The field has to follow the corrected text, not the typed one: after 200 it is 95.
        EXPECT_EQ(m_dialog->deleteMB, child<QLineEdit>("deleteEdit")->text().toInt());
    }
}

// No widget is touched between open() and save(), so the corrections apply to values that were
// already in the database. For 2048 and 100, the quota comes down to the largest, 1000, and the
// amount stays. For 100 and 100, the amount may not equal the quota and becomes 95, while 94 is
// kept.
TEST_F(SystemSettingTest, SaveStoresTheCorrectedValues)
{
    const struct {
        const char* threshold;
        const char* amount;
        const char* savedThreshold;
        const char* savedAmount;
    } cases[] = {
        // What is stored is a quota the dialog offers: at least 100, at most the largest.
        { "", "", "100", "1" },
        { "5", "5", "100", "5" },
        { "5", "", "100", "1" },
        { "100", "100", "100", "95" },
        { "100", "94", "100", "94" },
        { "1000", "100", "1000", "100" },
        { "2048", "100", "1000", "100" }, // 900 MB free and 100 used
        { "100MB", "100", "100", "95" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.threshold) + " / " + c.amount);
        // Both rows are written again in each round, because the Save of the round before has
        // replaced them with corrected values.
        store("Threshold", c.threshold);
        store("Delete", c.amount);
        open();
        save();
        EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
        EXPECT_EQ(stored("Threshold"), c.savedThreshold);
        EXPECT_EQ(stored("Delete"), c.savedAmount);
        EXPECT_EQ(m_dialog->quotaMB, std::stoi(c.savedThreshold));
    }
}

// The box shows the option the station runs with: on for any text but empty and "0".
TEST_F(SystemSettingTest, PopUpOptionIsStoredAsOneOrZero)
{
    // The text "2" counts as on, yet it is not written back: the click unticks the box and Save
    // stores "0". From an empty text the box starts off, and Save stores "1".
    for (const char* before : { "0", "1", "", "2" }) {
        SCOPED_TRACE(before);
        store("AutoOnTop", before);
        open();
        auto* box = child<QCheckBox>("autoOnTopCheck");
        EXPECT_EQ(box->isChecked(), std::string(before) == "1" || std::string(before) == "2");
        const bool wanted = !box->isChecked();
        box->click();
        // The field changes with the click itself, before anything is saved.
        EXPECT_EQ(m_dialog->autoOnTop, wanted ? 1 : 0);
        save();
        EXPECT_EQ(stored("AutoOnTop"), wanted ? "1" : "0");
        EXPECT_EQ(m_dialog->autoOnTop, wanted ? 1 : 0);
    }
}

TEST_F(SystemSettingTest, TheStationNameIsOneLineOfAtMost64Characters)
{
    store("ArchiveStation", "desk-1");
    open();
    // Typed: no more than 64 characters go in.
    typeInto("archiveStationEdit", QString(80, u'd'));
    // The keys after the 64th are dropped by the edit, so 80 typed characters leave 64.
    EXPECT_EQ(child<QLineEdit>("archiveStationEdit")->text(), QString(64, u'd'));

    // Pasted with a line break or a control character: refused with a word, nothing stored.
    for (const QString& pasted : { QStringLiteral("desk\nforged line"), QStringLiteral("desk\x1b[2J") }) {
        SCOPED_TRACE(pasted.toStdString());
        child<QLineEdit>("archiveStationEdit")->setText(pasted);
        // The recorder keeps the boxes of both rounds, so each round counts from what is there
        // already. The same dialog serves both, since a refused Save leaves it open.
        const qsizetype boxes = m_boxes->texts().size();
        save();
        EXPECT_NE(m_dialog->result(), QDialog::Accepted);
        // An assertion and not an expectation, because last() on the next line must not be called
        // on an empty list.
        ASSERT_EQ(m_boxes->texts().size(), boxes + 1);
        EXPECT_EQ(m_boxes->texts().last(), GetLangText(QStringLiteral("SYS_ARCHIVE_STATION_BAD")));
        EXPECT_EQ(stored("ArchiveStation"), "desk-1");
    }
    // Spaces at both ends are removed before storing, while the one between the words stays.
    child<QLineEdit>("archiveStationEdit")->setText(QStringLiteral(" front desk "));
    save();
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    EXPECT_EQ(stored("ArchiveStation"), "front desk");
}

TEST_F(SystemSettingTest, ClosingWithoutSavingStoresNothing)
{
    store("Threshold", "300");
    store("AutoOnTop", "0");
    open();
    auto* slider = child<QSlider>("quotaSlider");
    // Stands in for a drag. Ending with setSliderDown(false) makes Qt emit sliderReleased, which
    // setValue() by itself does not.
    slider->setSliderDown(true);
    slider->setValue(500);
    slider->setSliderDown(false);
    // Shows that the drag did reach the dialog. Without this check, the unchanged row at the end
    // could also mean that the slider had done nothing.
    EXPECT_EQ(child<QLineEdit>("quotaEdit")->text(), "500");
    child<QCheckBox>("autoOnTopCheck")->click();
    child<QPushButton>("closeButton")->click();
    // Not accepted: the caller keeps its running quota and pop-up option.
    EXPECT_EQ(m_dialog->result(), QDialog::Rejected);
    EXPECT_EQ(stored("Threshold"), "300");
    EXPECT_EQ(stored("AutoOnTop"), "0");
}

TEST_F(SystemSettingTest, CommandTakesTheValuesOnlyWhenSaved)
{
    store("Threshold", "300");
    store("AutoOnTop", "0");
    // Works on the widget it is handed, because edit() creates its own dialog. m_dialog is not set
    // in this test, so child() cannot be used.
    const auto moveSliderAndTick = [](QWidget* modal) {
        auto* slider = modal->findChild<QSlider*>(QStringLiteral("quotaSlider"));
        slider->setSliderDown(true);
        slider->setValue(500);
        slider->setSliderDown(false);
        modal->findChild<QCheckBox*>(QStringLiteral("autoOnTopCheck"))->click();
    };
    // What the station runs with: what the store gave back.
    SystemSettings running = m_settings.loadSystem();
    const auto station = [&](const SystemSettings& wanted) {
        const SettingsOutcome<SystemSettings> outcome = m_settings.storeSystem(running, wanted);
        // Takes what the store reports as stored, not what was wanted, so the running settings
        // keep in step with the database. The next change is then compared with these.
        running = outcome.stored;
        return outcome;
    };

    // edit() blocks until its dialog closes, so what is to happen in the dialog has to be
    // registered before the call.
    viewstest::whenModalShows([&](QWidget* modal) {
        moveSliderAndTick(modal);
        modal->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
    });
    EXPECT_FALSE(CSystemSettingDlg::edit(running, choices(), station, nullptr));
    // Still 300 although the slider was moved to 500: closing does not call the station callback,
    // the only place where running is assigned.
    EXPECT_EQ(running.quotaMB, 300u);
    EXPECT_FALSE(running.popUpOnStart);

    viewstest::whenModalShows([&](QWidget* modal) {
        moveSliderAndTick(modal);
        modal->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
    });
    EXPECT_TRUE(CSystemSettingDlg::edit(running, choices(), station, nullptr));
    EXPECT_EQ(running.quotaMB, 500u);
    EXPECT_TRUE(running.popUpOnStart);
    EXPECT_EQ(stored("Threshold"), "500");
    EXPECT_EQ(stored("AutoOnTop"), "1");
}

// Enter in the quota edit presses Save before the edit is left: what is stored is still a quota
// the dialog offers, and the station runs with exactly what is stored.
TEST_F(SystemSettingTest, EnterInTheQuotaEditSavesTheQuotaHeldToTheRange)
{
    const struct {
        const char* typed;
        const char* saved;
    } cases[] = { { "5", "100" }, { "5000", "1000" }, { "450", "450" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        store("Threshold", "300");
        // Starts at the stored value. Each expected result differs from 300, so a callback that
        // was not run would show up below.
        std::uint32_t running = 300;
        viewstest::whenModalShows([&](QWidget* modal) {
            auto* edit = modal->findChild<QLineEdit*>(QStringLiteral("quotaEdit"));
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, QString::fromLatin1(c.typed));
            // A QLineEdit passes Return on to its dialog, and QDialog then presses its default
            // button. The focus is still in the edit at that moment, so the correction made on
            // leaving it has not yet run and Save has to hold the value to the range itself: 5000
            // must be stored as 1000.
            QTest::keyClick(edit, Qt::Key_Return);
            // Should Enter not save, the test fails here instead of waiting for ever.
            QTimer::singleShot(0, modal, [modal] { static_cast<QDialog*>(modal)->reject(); });
        });
        const auto station = [&](const SystemSettings& wanted) {
            const SettingsOutcome<SystemSettings> outcome = m_settings.storeSystem(m_settings.loadSystem(), wanted);
            running = outcome.stored.quotaMB;
            return outcome;
        };
        EXPECT_TRUE(CSystemSettingDlg::edit(m_settings.loadSystem(), choices(), station, nullptr));
        EXPECT_EQ(stored("Threshold"), c.saved);
        EXPECT_EQ(std::to_string(running), c.saved) << "the running quota is the stored one";
    }
}

// A click beside the thumb moves the slider; the quota follows it as after a drag.
TEST_F(SystemSettingTest, AClickOnTheSlidersTrackIsTakenLikeADrag)
{
    store("Threshold", "300");
    open();
    auto* slider = child<QSlider>("quotaSlider");
    const QPoint thumb = testsupport::sliderHandleCentre(slider);
    // A third of the slider's width to the right of the thumb, but at least 3 pixels inside the
    // right edge. At 300 in a range of 100 to 1000 the thumb stands at about 22 percent of the
    // way, so the point is clear of it.
    const QPoint track(std::min(slider->width() - 3, thumb.x() + slider->width() / 3), thumb.y());
    QTest::mouseClick(slider, Qt::LeftButton, {}, track);
    // How far a click on the track moves the slider depends on the style, so the checks below
    // compare with the slider's own value and not with a fixed number.
    ASSERT_GT(slider->value(), 300) << "the click moved the slider";
    EXPECT_EQ(m_dialog->quotaMB, slider->value());
    EXPECT_EQ(child<QLineEdit>("quotaEdit")->text(), QString::number(slider->value()));
    save();
    EXPECT_EQ(stored("Threshold"), std::to_string(slider->value()));
}

TEST_F(SystemSettingTest, DaysToKeepAreShownAndStored)
{
    const struct {
        const char* before; // null: the file has no such setting yet
        int shown;
        int set;
    } cases[] = { { nullptr, 0, 45 }, { "30", 30, 0 }, { "abc", 0, 7 }, { "-4", 0, 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before ? c.before : "none");
        // The row is deleted and inserted anew because store() only updates: it could neither
        // create the missing row nor produce the case without one.
        m_db.raw().exec("DELETE FROM SystemConfig WHERE strName = 'KeepDays'");
        if (c.before)
            m_db.raw().exec(
                std::string("INSERT INTO SystemConfig (strName, strValue) VALUES ('KeepDays', '") + c.before + "')");
        open();
        auto* days = child<QSpinBox>("keepDaysSpin");
        EXPECT_EQ(days->value(), c.shown);
        // For "-4" the box already shows 0 and is set to 0, yet Save must still replace the stored
        // "-4" with "0". In the case without a row, Save has to add it.
        days->setValue(c.set);
        save();
        EXPECT_EQ(stored("KeepDays"), std::to_string(c.set));
    }
}

// What the desktop keeps goes to it with the rest: the tick and the language chosen.
TEST_F(SystemSettingTest, TheTickAndTheLanguageGoToTheDesktop)
{
    // Set before open(), since the dialog gets the tick through the settings that loadSystem()
    // returns.
    m_desktop.m_atLogin = true;
    open();
    EXPECT_EQ(m_dialog->runAtLogin, 1);
    EXPECT_TRUE(child<QCheckBox>("runAtLoginCheck")->isChecked());
    auto* languages = child<QComboBox>("languageList");
    ASSERT_EQ(languages->count(), 2);
    EXPECT_EQ(languages->itemText(0), "English");
    EXPECT_EQ(languages->itemText(1), QStringLiteral("中文"));
    EXPECT_EQ(languages->currentIndex(), 0);

    child<QCheckBox>("runAtLoginCheck")->click();
    languages->setCurrentIndex(1);
    child<QPushButton>("closeButton")->click();
    EXPECT_TRUE(m_desktop.m_atLogin) << "only Save changes it";
    EXPECT_EQ(m_desktop.m_language, "/langs/lang_en.ini");

    // A new dialog starts again from what the desktop holds, so the box is ticked once more and
    // this click unticks it.
    open();
    child<QCheckBox>("runAtLoginCheck")->click();
    child<QComboBox>("languageList")->setCurrentIndex(1);
    save();
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(m_desktop.m_atLogin);
    EXPECT_EQ(m_desktop.m_language, "/langs/lang_zh_CN.ini");
    open();
    EXPECT_EQ(child<QComboBox>("languageList")->currentIndex(), 1);
    EXPECT_FALSE(child<QCheckBox>("runAtLoginCheck")->isChecked());

    // A lang.ini that is none of the languages (edited by hand) shows none and stays so.
    m_desktop.m_language.clear();
    open();
    EXPECT_EQ(child<QComboBox>("languageList")->currentIndex(), -1);
    // With no entry selected, Save must leave the desktop's language alone and not fall back to
    // the first in the list.
    save();
    EXPECT_TRUE(m_desktop.m_language.isEmpty());
    EXPECT_TRUE(m_boxes->requests().empty());
}

// A Save that cannot be stored says why and leaves the dialog open with what was typed; the
// database keeps every value as it was (one transaction), and a second Save may still work.
TEST_F(SystemSettingTest, AFailedStoreKeepsTheDialogOpenWithWhatWasTyped)
{
    store("Threshold", "300");
    // Remembered instead of written as a fixed text, so the check below holds whatever the scratch
    // database starts with, even no row at all.
    const std::string keepDaysBefore = stored("KeepDays");
    // Only the last value of the change is refused: the ones before it must not stay either.
    m_db.raw().exec("CREATE TRIGGER refuse_archive BEFORE UPDATE ON SystemConfig WHEN NEW.strName = "
                    "'ArchiveStation' BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
    open();
    typeInto("quotaEdit", QStringLiteral("450"));
    leave("quotaEdit");
    child<QSpinBox>("keepDaysSpin")->setValue(30);
    child<QCheckBox>("autoOnTopCheck")->click();
    // This is the value the trigger refuses. The quota, the days and the tick are changed as well,
    // so that there is something to be taken back when it fails.
    child<QLineEdit>("archiveStationEdit")->setText(QStringLiteral("desk-7"));
    save();

    EXPECT_TRUE(m_dialog->isVisible());
    EXPECT_NE(m_dialog->result(), QDialog::Accepted);
    const auto requests = m_boxes->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].text.contains(QStringLiteral("disk I/O error"))) << requests[0].text.toStdString();
    EXPECT_EQ(requests[0].icon, platform::MessageBoxIcon::Warning);
    EXPECT_EQ(stored("Threshold"), "300");
    EXPECT_EQ(stored("KeepDays"), keepDaysBefore) << "not even added";
    EXPECT_EQ(stored("AutoOnTop"), "0");
    EXPECT_EQ(child<QLineEdit>("quotaEdit")->text(), "450");
    EXPECT_EQ(child<QSpinBox>("keepDaysSpin")->value(), 30);
    EXPECT_TRUE(child<QCheckBox>("autoOnTopCheck")->isChecked());
    EXPECT_EQ(child<QLineEdit>("archiveStationEdit")->text(), "desk-7");

    // Nothing is typed again before the second Save, so the values that arrive must be the ones
    // the dialog kept through the failure.
    m_db.raw().exec("DROP TRIGGER refuse_archive");
    save();
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    EXPECT_EQ(stored("Threshold"), "450");
    EXPECT_EQ(stored("KeepDays"), "30");
    EXPECT_EQ(stored("ArchiveStation"), "desk-7");
    EXPECT_EQ(m_dialog->settings().quotaMB, 450u);
}

// A connection string with a password is never stored, nor anything else with it; the
// dialog stays open at the connection.
TEST_F(SystemSettingTest, AConnectionWithAPasswordIsRefusedAndNothingIsStored)
{
    store("Threshold", "300");
    open();
    m_dialog->activateWindow();
    // hasFocus() is true only in the active window, so the focus check at the end needs the window
    // to be active first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_dialog.get()));
    // A valid change made alongside the refused connection: the row must stay at 300, which shows
    // that the refusal covers the whole Save.
    typeInto("quotaEdit", QStringLiteral("450"));
    leave("quotaEdit");
    child<QLineEdit>("archiveConnectionEdit")->setText(QStringLiteral("host=db user=desk password=secret"));
    save();
    EXPECT_TRUE(m_dialog->isVisible());
    ASSERT_EQ(m_boxes->requests().size(), 1u);
    EXPECT_EQ(m_boxes->requests()[0].text, GetLangText(QStringLiteral("SYS_ARCHIVE_HAS_PASSWORD")));
    EXPECT_EQ(stored("Threshold"), "300");
    EXPECT_EQ(stored("ArchiveConnection"), "");
    EXPECT_TRUE(child<QLineEdit>("archiveConnectionEdit")->hasFocus());
}

// The desktop's part fails after the database took the rest: said, and the dialog stays open;
// what was stored is kept.
TEST_F(SystemSettingTest, ADesktopThatRefusesIsToldAndTheRestStaysStored)
{
    open();
    typeInto("quotaEdit", QStringLiteral("450"));
    leave("quotaEdit");
    child<QCheckBox>("runAtLoginCheck")->click();
    // Set only after open(), so the dialog comes up normally and the refusal first takes effect
    // during Save.
    m_desktop.m_refusal = QStringLiteral("Starting at login could not be changed.\nread-only folder");
    save();
    EXPECT_TRUE(m_dialog->isVisible());
    ASSERT_EQ(m_boxes->requests().size(), 1u);
    EXPECT_EQ(m_boxes->requests()[0].text, m_desktop.m_refusal);
    // The database part is not taken back when the desktop refuses, so 450 stays stored while the
    // login setting is unchanged.
    EXPECT_EQ(stored("Threshold"), "450");
    EXPECT_FALSE(m_desktop.m_atLogin);
    EXPECT_TRUE(child<QCheckBox>("runAtLoginCheck")->isChecked()) << "what was typed stays";
}

// Beside the rest: what is kept of the digits keyed in a call, the pause codes, the earlier
// recordings for the archive, and the key whose fingerprint someone checking compares.
TEST_F(SystemSettingTest, TheCallsKeptInTrustAreShownAndStoredWithTheRest)
{
    store("DigitsKept", "last4");
    store("PauseByCodes", "1");
    store("PauseCode", "*7");
    store("ResumeCode", "#9");
    store("ArchiveSendEarlier", "1");
    // The key's id and fingerprint reach the dialog through choices() and not through the
    // database, so they are set before open().
    m_keyId = QStringLiteral("0123456789ABCDEF");
    // As the station gives it: grouped by four on one line.
    m_fingerprint = QStringList(16, "aaaa").join(' ');
    open();
    auto* digits = child<QComboBox>("digitsKeptList");
    EXPECT_EQ(digits->count(), 3);
    EXPECT_EQ(digits->currentData().toInt(), int(evidence::DigitsPolicy::KeepLastFour));
    EXPECT_TRUE(child<QCheckBox>("pauseByCodesCheck")->isChecked());
    EXPECT_EQ(child<QLineEdit>("pauseCodeEdit")->text(), "*7");
    EXPECT_EQ(child<QLineEdit>("resumeCodeEdit")->text(), "#9");
    EXPECT_TRUE(child<QLineEdit>("pauseCodeEdit")->isEnabled());
    EXPECT_TRUE(child<QCheckBox>("sendEarlierCheck")->isChecked());
    EXPECT_EQ(child<QLabel>("keyIdText")->text(), m_keyId);
    const QString fingerprint = child<QLabel>("fingerprintText")->text();
    // Sixteen groups of four are broken into two lines of eight. The first line is thus 8 times 4
    // characters and 7 spaces, 39 in all.
    EXPECT_EQ(fingerprint.split('\n').size(), 2);
    EXPECT_EQ(fingerprint.split('\n')[0], QStringList(8, "aaaa").join(' '));

    // Codes that cannot be told apart are refused and nothing is stored.
    digits->setCurrentIndex(digits->findData(int(evidence::DigitsPolicy::KeepNone)));
    // "5" is also the last key of "*5", so keying the resume code would contain the pause code.
    child<QLineEdit>("pauseCodeEdit")->setText("5");
    child<QLineEdit>("resumeCodeEdit")->setText("*5");
    save();
    EXPECT_TRUE(m_dialog->isVisible());
    ASSERT_EQ(m_boxes->requests().size(), 1u);
    EXPECT_EQ(m_boxes->requests()[0].text, GetLangText(QStringLiteral("SYS_PAUSE_CODES_BAD")));
    // The digits choice was changed to KeepNone before this Save, so the old "last4" shows that
    // the bad codes held back the other values too.
    EXPECT_EQ(stored("DigitsKept"), "last4");

    child<QLineEdit>("pauseCodeEdit")->setText("*8");
    // Unticking disables the code edits but does not discard their text: the "*8" typed just
    // before is still stored below.
    child<QCheckBox>("pauseByCodesCheck")->click();
    EXPECT_FALSE(child<QLineEdit>("pauseCodeEdit")->isEnabled());
    child<QCheckBox>("sendEarlierCheck")->click();
    save();
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_EQ(stored("DigitsKept"), "none");
    EXPECT_EQ(stored("PauseByCodes"), "0");
    EXPECT_EQ(stored("PauseCode"), "*8");
    EXPECT_EQ(stored("ArchiveSendEarlier"), "0");
    EXPECT_EQ(m_dialog->settings().digitsKept, evidence::DigitsPolicy::KeepNone);
}

} // namespace
