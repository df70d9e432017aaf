// What the desktop keeps of the settings (starting at login, the language), from the system
// settings dialog's Save down to the files, through the station's settings store.
#include "recorder/shell/DesktopIntegration.h"

#include "recorder/common/LangTable.h"
#include "recorder/shell/AutostartEntry.h"
#include "recorder/station/SettingsStore.h"
#include "recorder/store/RecordDatabase.h"
#include "recorder/views/SystemSettingDlg.h"
#include "store/StoreTestSupport.h"
#include "support/MessageBoxRecorder.h"
#include "support/StationFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHash>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kProgram = QStringLiteral("/opt/quorvan/ZEV100RS");

class DesktopIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_folder.makeDatabase());
        ASSERT_TRUE(m_db.Open(m_folder.filePath("DOraData.fdb")));
    }

    DesktopPlaces places() const
    {
        DesktopPlaces places;
        places.systemAutostartEntry = m_dir.filePath(QStringLiteral("QUORVAN.desktop"));
        places.userAutostartEntry = m_dir.filePath(QStringLiteral("config/autostart/QUORVAN.desktop"));
        places.programPath = m_program;
        places.languageFolder = m_dir.filePath(QStringLiteral("station"));
        return places;
    }
    // The dialog as the station's command shows it, on the desktop at places().
    void open()
    {
        m_desktop = std::make_unique<DesktopIntegration>(places());
        m_settings = std::make_unique<SettingsStore>(m_db, QStringLiteral("lang.ini"), m_desktop.get());
        SystemSettingsChoices choices;
        choices.largestQuotaMB = 1000;
        choices.languages = m_desktop->languages();
        m_dialog = std::make_unique<CSystemSettingDlg>(m_settings->loadSystem(), choices,
            [this](const SystemSettings& wanted) { return m_settings->storeSystem(m_settings->loadSystem(), wanted); });
        m_dialog->show();
    }
    template <typename T> T* child(const char* name)
    {
        T* found = m_dialog->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void save() { child<QPushButton>("saveButton")->click(); }

    QTemporaryDir m_dir;
    shelltest::StationFolder m_folder;
    testsupport::ScopedMessageBoxRecorder m_boxes;
    CRecordDatabase m_db;
    QString m_program = kProgram;
    std::unique_ptr<DesktopIntegration> m_desktop;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<CSystemSettingDlg> m_dialog;
};

TEST_F(DesktopIntegrationTest, RunAtLoginComparesTheAutostartCommandWithTheProgram)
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

// The tick writes the user's own autostart entry, one the desktop's validator accepts and
// whose command is the program however its path is spelt; the untick takes it back.
TEST_F(DesktopIntegrationTest, StartingAtLoginIsWrittenAndTakenBackByTheTick)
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
    // A complete entry: what a desktop's list of programs started at login shows.
    QFile entry(userEntry);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    for (const char* key :
        { "Type=Application\n", "Name=", "Comment=", "Icon=com.kalmiro.ZEV100RS\n", "Terminal=false\n" })
        EXPECT_TRUE(text.contains(QLatin1String(key))) << key << " in:\n" << text.toStdString();
    // The desktop's validator: without a word, warnings and hints included.
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate is missing (tools/install-deps.sh)";
    QProcess check;
    check.start(validator, { userEntry });
    ASSERT_TRUE(check.waitForFinished(20000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
    EXPECT_EQ(check.readAllStandardOutput() + check.readAllStandardError(), QByteArray());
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
TEST_F(DesktopIntegrationTest, ASystemWideEntryIsOnAndTheUsersHiddenEntryTurnsItOff)
{
    ASSERT_TRUE(storetest::writeFile(places().systemAutostartEntry,
        QByteArray("[Desktop Entry]\nType=Application\nName=Recorder\nExec=") + kProgram.toUtf8() + "\n"));
    open();
    EXPECT_EQ(m_dialog->runAtLogin, 1);
    child<QCheckBox>("runAtLoginCheck")->click();
    save();
    const std::optional<AutostartEntry> user = readAutostartEntry(places().userAutostartEntry);
    ASSERT_TRUE(user.has_value());
    EXPECT_TRUE(user->hidden);
    QProcess check;
    check.start(QStringLiteral("desktop-file-validate"), { places().userAutostartEntry });
    ASSERT_TRUE(check.waitForFinished(20000));
    EXPECT_EQ(check.exitCode(), 0);
    EXPECT_EQ(check.readAllStandardOutput() + check.readAllStandardError(), QByteArray()) << "the hidden entry too";
    open();
    EXPECT_EQ(m_dialog->runAtLogin, 0);

    child<QCheckBox>("runAtLoginCheck")->click();
    save();
    open();
    EXPECT_EQ(m_dialog->runAtLogin, 1);
}

// An entry that cannot be read (here a folder under its name) is said, and counts as off.
TEST_F(DesktopIntegrationTest, AnUnreadableEntryIsSaidAndCountsAsOff)
{
    ASSERT_TRUE(QDir().mkpath(places().systemAutostartEntry));
    DesktopIntegration desktop(places());
    EXPECT_FALSE(desktop.runsAtLogin());
    EXPECT_EQ(m_boxes->texts(), QStringList { QStringLiteral("Error : Can not open Reg.(Code:001)") });
}

// The language is chosen in the dialog instead of copying files by hand; the VOX level in
// lang.ini is the station's and stays what it was.
TEST_F(DesktopIntegrationTest, ChoosingALanguageRewritesLangIniAndKeepsTheLevel)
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

    // A language that cannot be made (its file gone since the list was read) is said, and the
    // dialog stays open; the database's part is stored, lang.ini stays as it was.
    ASSERT_TRUE(QFile::remove(folder + "/lang_en.ini"));
    child<QComboBox>("languageList")->setCurrentIndex(0);
    child<QCheckBox>("autoOnTopCheck")->click();
    save();
    EXPECT_TRUE(m_dialog->isVisible());
    ASSERT_EQ(m_boxes->texts().size(), 1);
    EXPECT_TRUE(m_boxes->texts().last().startsWith("The language could not be changed."))
        << m_boxes->texts().last().toStdString();
    EXPECT_EQ(activeTable().value("MAIN_TITLE"), QStringLiteral("录音"));
    EXPECT_EQ(m_folder.sqlText("SELECT strValue FROM SystemConfig WHERE strName = 'AutoOnTop'"), "1");
}

} // namespace
