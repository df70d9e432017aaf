#include "recorder/views/SystemSettingDlg.h"

#include "DialogTestSupport.h"
#include "support/MessageBoxRecorder.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr std::int64_t kMiB = 1 << 20;
const QString kProgram = QStringLiteral("/opt/quorvan/ZEV100RS");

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
        places.programPath = kProgram;
        places.freeBytes = [this] { return m_freeBytes; };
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
    std::int64_t m_freeBytes = 900 * kMiB;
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
    EXPECT_FALSE(child<QCheckBox>("runAtLoginCheck")->isVisible());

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
        { "", "", "10", "1" },
        { "5", "5", "5", "1" },
        { "100", "100", "100", "95" },
        { "100", "94", "100", "94" },
        { "2048", "100", "2048", "100" },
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

} // namespace
