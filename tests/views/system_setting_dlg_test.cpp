#include "recorder/views/SystemSettingDlg.h"

#include "DialogTestSupport.h"
#include "recorder/common/LangTable.h"
#include "recorder/store/DiskSpace.h"
#include "recorder/views/AutostartEntry.h"
#include "support/MessageBoxRecorder.h"
#include "support/SliderHandle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr std::int64_t kMiB = 1 << 20;
const QString kProgram = QStringLiteral("/opt/quorvan/ZEV100RS");

class SettableSpace final : public DiskSpace {
public:
    explicit SettableSpace(const std::int64_t& bytes)
        : m_bytes(bytes)
    {
    }
    std::optional<std::int64_t> freeBytes(const QString&) const override { return m_bytes; }

private:
    const std::int64_t& m_bytes;
};

class SystemSettingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        viewstest::loadDialogLanguage();
        ASSERT_TRUE(m_dir.isValid());
    }

    void store(const char* name, const char* value)
    {
        m_db.raw().exec(
            std::string("UPDATE SystemConfig SET strValue = '") + value + "' WHERE strName = '" + name + "'");
    }
    std::string stored(const char* name)
    {
        return m_db.raw().text(std::string("SELECT strValue FROM SystemConfig WHERE strName = '") + name + "'");
    }
    SystemSettingsPlaces places()
    {
        SystemSettingsPlaces places;
        places.autostartEntry = m_dir.filePath(QStringLiteral("QUORVAN.desktop"));
        places.userAutostartEntry = m_dir.filePath(QStringLiteral("config/autostart/QUORVAN.desktop"));
        places.programPath = m_program;
        places.space = &m_space;
        places.languageFolder = m_dir.filePath(QStringLiteral("station"));
        return places;
    }
    void open()
    {
        m_dialog = std::make_unique<CSystemSettingDlg>(m_db.database(), m_usedBytes, places());
        m_dialog->show();
    }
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
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Delete);
        else
            QTest::keyClicks(field, text);
    }
    void leave(const char* edit)
    {
        QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(child<QLineEdit>(edit), &focusOut);
    }
    void save() { child<QPushButton>("saveButton")->click(); }

    QTemporaryDir m_dir;
    viewstest::ScratchDatabase m_db;
    QString m_program = kProgram;
    std::int64_t m_freeBytes = 900 * kMiB;
    SettableSpace m_space { m_freeBytes };
    std::int64_t m_usedBytes = 100 * kMiB + 12345;
    std::unique_ptr<CSystemSettingDlg> m_dialog;
    testsupport::ScopedMessageBoxRecorder m_boxes;
};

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
    EXPECT_TRUE(child<QCheckBox>("runAtLoginCheck")->isVisible());
    EXPECT_FALSE(child<QCheckBox>("runAtLoginCheck")->isChecked()) << "never on by itself";
    EXPECT_EQ(child<QLabel>("keepDaysLabel")->text(), "sys-keep");
    EXPECT_EQ(child<QSpinBox>("keepDaysSpin")->value(), 0) << "off unless set";
    EXPECT_EQ(child<QLabel>("languageLabel")->text(), "sys-language");

    EXPECT_EQ(m_dialog->maxQuotaMB, 1000); // 900 free + 100 used, each in whole MB
    EXPECT_EQ(child<QLabel>("maxLabel")->text(), "1000 MB");
    EXPECT_EQ(child<QLabel>("minLabel")->text(), "100 MB");
    EXPECT_EQ(child<QSlider>("quotaSlider")->minimum(), 100);
    EXPECT_EQ(child<QSlider>("quotaSlider")->maximum(), 1000);
    EXPECT_EQ(child<QSlider>("quotaSlider")->value(), 300);
    EXPECT_EQ(child<QLineEdit>("quotaEdit")->text(), "300");
    EXPECT_EQ(child<QLineEdit>("deleteEdit")->text(), "20");
    EXPECT_EQ(child<QLineEdit>("quotaEdit")->maxLength(), 7);
    EXPECT_EQ(m_dialog->quotaMB, 300);
    EXPECT_TRUE(child<QCheckBox>("autoOnTopCheck")->isChecked());
}

TEST_F(SystemSettingTest, LeavingTheQuotaEditHoldsItWithinRange)
{
    const struct {
        std::int64_t freeMB;
        const char* typed;
        const char* shown;
        int quota;
    } cases[] = {
        { 900, "50", "100", 100 },
        { 900, "", "100", 100 },
        { 900, "450", "450", 450 },
        { 900, "5000", "1000", 1000 },
        { 0, "50", "100", 100 }, // the recordings alone: 100 MB
        { 0, "150", "100", 100 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " with " + std::to_string(c.freeMB) + " MB free");
        m_freeBytes = c.freeMB * kMiB;
        open();
        typeInto("quotaEdit", QString::fromLatin1(c.typed));
        leave("quotaEdit");
        EXPECT_EQ(child<QLineEdit>("quotaEdit")->text(), c.shown);
        EXPECT_EQ(m_dialog->quotaMB, c.quota);
        EXPECT_EQ(child<QSlider>("quotaSlider")->value(), c.quota);
    }
}

TEST_F(SystemSettingTest, LargestQuotaBelowTheSmallestWins)
{
    m_freeBytes = 0;
    m_usedBytes = 60 * kMiB;
    open();
    typeInto("quotaEdit", QStringLiteral("50"));
    leave("quotaEdit");
    EXPECT_EQ(child<QLineEdit>("quotaEdit")->text(), "60");
    EXPECT_EQ(m_dialog->quotaMB, 60);
}

TEST_F(SystemSettingTest, TypingMovesTheSliderButNotTheQuota)
{
    store("Threshold", "300");
    open();
    typeInto("quotaEdit", QStringLiteral("700"));
    EXPECT_EQ(child<QSlider>("quotaSlider")->value(), 700);
    EXPECT_EQ(m_dialog->quotaMB, 300);
}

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
        EXPECT_EQ(m_dialog->deleteMB, child<QLineEdit>("deleteEdit")->text().toInt());
    }
}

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

TEST_F(SystemSettingTest, PopUpOptionIsStoredAsOneOrZero)
{
    for (const char* before : { "0", "1", "", "2" }) {
        SCOPED_TRACE(before);
        store("AutoOnTop", before);
        open();
        auto* box = child<QCheckBox>("autoOnTopCheck");
        EXPECT_EQ(box->isChecked(), std::string(before) == "1");
        const bool wanted = !box->isChecked();
        box->click();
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
    EXPECT_EQ(child<QLineEdit>("archiveStationEdit")->text(), QString(64, u'd'));

    // Pasted with a line break or a control character: refused with a word, nothing stored.
    for (const QString& pasted : { QStringLiteral("desk\nforged line"), QStringLiteral("desk\x1b[2J") }) {
        SCOPED_TRACE(pasted.toStdString());
        child<QLineEdit>("archiveStationEdit")->setText(pasted);
        const qsizetype boxes = m_boxes->texts().size();
        save();
        EXPECT_NE(m_dialog->result(), QDialog::Accepted);
        ASSERT_EQ(m_boxes->texts().size(), boxes + 1);
        EXPECT_EQ(m_boxes->texts().last(), GetLangText(QStringLiteral("SYS_ARCHIVE_STATION_BAD")));
        EXPECT_EQ(stored("ArchiveStation"), "desk-1");
    }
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
    slider->setSliderDown(true);
    slider->setValue(500);
    slider->setSliderDown(false);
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
    const auto moveSliderAndTick = [](QWidget* modal) {
        auto* slider = modal->findChild<QSlider*>(QStringLiteral("quotaSlider"));
        slider->setSliderDown(true);
        slider->setValue(500);
        slider->setSliderDown(false);
        modal->findChild<QCheckBox*>(QStringLiteral("autoOnTopCheck"))->click();
    };
    int quota = 300;
    bool popUp = false;

    viewstest::whenModalShows([&](QWidget* modal) {
        moveSliderAndTick(modal);
        modal->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
    });
    EXPECT_FALSE(CSystemSettingDlg::edit(m_db.database(), m_usedBytes, quota, popUp, nullptr, places()));
    EXPECT_EQ(quota, 300);
    EXPECT_FALSE(popUp);

    viewstest::whenModalShows([&](QWidget* modal) {
        moveSliderAndTick(modal);
        modal->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
    });
    EXPECT_TRUE(CSystemSettingDlg::edit(m_db.database(), m_usedBytes, quota, popUp, nullptr, places()));
    EXPECT_EQ(quota, 500);
    EXPECT_TRUE(popUp);
    EXPECT_EQ(stored("Threshold"), "500");
    EXPECT_EQ(stored("AutoOnTop"), "1");
}

TEST_F(SystemSettingTest, RunAtLoginComparesTheAutostartCommandWithTheProgram)
{
    const struct {
        const char* label;
        const char* entry; // null: no entry
        int expected;
    } cases[] = {
        { "no entry", nullptr, 0 },
        { "the program", "[Desktop Entry]\nType=Application\nExec=/opt/quorvan/ZEV100RS\n", 1 },
        { "another program", "[Desktop Entry]\nExec=/usr/bin/other\n", 0 },
        { "case differs", "[Desktop Entry]\nExec=/opt/quorvan/zev100rs\n", 0 },
        { "with an argument", "[Desktop Entry]\nExec=/opt/quorvan/ZEV100RS --hidden\n", 0 },
        { "no command", "[Desktop Entry]\nType=Application\n", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = m_dir.filePath(QStringLiteral("QUORVAN.desktop"));
        QFile::remove(path);
        if (c.entry) {
            ASSERT_TRUE(storetest::writeFile(path, c.entry));
        }
        open();
        EXPECT_EQ(m_dialog->runAtLogin, c.expected);
        EXPECT_EQ(child<QCheckBox>("runAtLoginCheck")->isChecked(), c.expected == 1);
    }
    EXPECT_TRUE(m_boxes->requests().empty());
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
        int running = 300;
        bool popUp = false;
        viewstest::whenModalShows([&](QWidget* modal) {
            auto* edit = modal->findChild<QLineEdit*>(QStringLiteral("quotaEdit"));
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, QString::fromLatin1(c.typed));
            QTest::keyClick(edit, Qt::Key_Return);
            // Should Enter not save, the test fails here instead of waiting for ever.
            QTimer::singleShot(0, modal, [modal] { static_cast<QDialog*>(modal)->reject(); });
        });
        EXPECT_TRUE(CSystemSettingDlg::edit(m_db.database(), m_usedBytes, running, popUp, nullptr, places()));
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
    const QPoint track(std::min(slider->width() - 3, thumb.x() + slider->width() / 3), thumb.y());
    QTest::mouseClick(slider, Qt::LeftButton, {}, track);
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
        m_db.raw().exec("DELETE FROM SystemConfig WHERE strName = 'KeepDays'");
        if (c.before)
            m_db.raw().exec(
                std::string("INSERT INTO SystemConfig (strName, strValue) VALUES ('KeepDays', '") + c.before + "')");
        open();
        auto* days = child<QSpinBox>("keepDaysSpin");
        EXPECT_EQ(days->value(), c.shown);
        days->setValue(c.set);
        save();
        EXPECT_EQ(stored("KeepDays"), std::to_string(c.set));
    }
}

// The tick writes the user's own autostart entry, one the desktop's validator accepts and
// whose command is the program however its path is spelt; the untick takes it back.
TEST_F(SystemSettingTest, StartingAtLoginIsWrittenAndTakenBackByTheTick)
{
    m_program = m_dir.filePath(QStringLiteral("my programs/ZEV \"100\" $HOME %u\\RS"));
    const QString userEntry = places().userAutostartEntry;

    open();
    ASSERT_FALSE(child<QCheckBox>("runAtLoginCheck")->isChecked());
    child<QCheckBox>("runAtLoginCheck")->click();
    save();
    const std::optional<AutostartEntry> written = readAutostartEntry(userEntry);
    ASSERT_TRUE(written && written->exec);
    EXPECT_FALSE(written->hidden);
    EXPECT_EQ(autostartExecProgram(*written->exec), m_program);
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (!validator.isEmpty()) {
        QProcess check;
        check.start(validator, { userEntry });
        ASSERT_TRUE(check.waitForFinished(20000));
        EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
    }
    open();
    EXPECT_EQ(m_dialog->runAtLogin, 1);
    EXPECT_TRUE(child<QCheckBox>("runAtLoginCheck")->isChecked());

    child<QCheckBox>("runAtLoginCheck")->click();
    save();
    EXPECT_FALSE(QFile::exists(userEntry));
    open();
    EXPECT_EQ(m_dialog->runAtLogin, 0);
    EXPECT_TRUE(m_boxes->requests().empty());
}

// The system-wide entry counts as on; turning it off is the user's hidden entry above it.
TEST_F(SystemSettingTest, ASystemWideEntryIsOnAndTheUsersHiddenEntryTurnsItOff)
{
    ASSERT_TRUE(storetest::writeFile(places().autostartEntry,
        QByteArray("[Desktop Entry]\nType=Application\nName=Recorder\nExec=") + kProgram.toUtf8() + "\n"));
    open();
    EXPECT_EQ(m_dialog->runAtLogin, 1);
    child<QCheckBox>("runAtLoginCheck")->click();
    save();
    const std::optional<AutostartEntry> user = readAutostartEntry(places().userAutostartEntry);
    ASSERT_TRUE(user.has_value());
    EXPECT_TRUE(user->hidden);
    open();
    EXPECT_EQ(m_dialog->runAtLogin, 0);

    child<QCheckBox>("runAtLoginCheck")->click();
    save();
    open();
    EXPECT_EQ(m_dialog->runAtLogin, 1);
}

// The language is chosen here instead of copying files by hand; the VOX level in lang.ini is
// the station's and stays what it was.
TEST_F(SystemSettingTest, ChoosingALanguageRewritesLangIniAndKeepsTheLevel)
{
    const QString folder = places().languageFolder;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray mark("\xEF\xBB\xBF");
    ASSERT_TRUE(
        storetest::writeFile(folder + "/lang_en.ini", mark + "LANG_NAME=English\nMAIN_TITLE=Recorder\nVL=150\n"));
    ASSERT_TRUE(storetest::writeFile(
        folder + "/lang_zh_CN.ini", mark + QStringLiteral("LANG_NAME=中文\nMAIN_TITLE=录音\nVL=150\n").toUtf8()));
    ASSERT_TRUE(storetest::writeFile(folder + "/lang.ini", mark + "LANG_NAME=English\nMAIN_TITLE=Recorder\nVL=95\n"));
    const auto activeTable = [&] {
        QHash<QString, QString> table;
        EXPECT_TRUE(ReadLangFile(folder + "/lang.ini", table));
        return table;
    };

    open();
    auto* languages = child<QComboBox>("languageList");
    ASSERT_EQ(languages->count(), 2);
    EXPECT_EQ(languages->itemText(0), "English");
    EXPECT_EQ(languages->itemText(1), QStringLiteral("中文"));
    EXPECT_EQ(languages->currentIndex(), 0);
    languages->setCurrentIndex(1);
    child<QPushButton>("closeButton")->click();
    EXPECT_EQ(activeTable().value("MAIN_TITLE"), "Recorder") << "only Save changes it";

    open();
    child<QComboBox>("languageList")->setCurrentIndex(1);
    save();
    EXPECT_EQ(activeTable().value("MAIN_TITLE"), QStringLiteral("录音"));
    EXPECT_EQ(activeTable().value("VL"), "95");
    open();
    EXPECT_EQ(child<QComboBox>("languageList")->currentIndex(), 1);
}

} // namespace
