// Every text the window and its dialogs show is in the chosen language: from the language
// file, from Qt's own translations for its buttons and dialogs, or one of the few English texts
// the product fixes. The check lists each text that is none of these.
#include "recorder/shell/MainFrame.h"

#include "ScriptedStation.h"

#include "recorder/common/LangTable.h"
#include "recorder/shell/AboutDialog.h"
#include "recorder/shell/PlatformLanguage.h"
#include "recorder/views/ExtStatusControlBar.h"
#include "recorder/views/NSListCtrl.h"
#include "recorder/views/RFLivePage.h"
#include "recorder/views/RFMainView.h"
#include "recorder/views/RFSearchPage.h"
#include "recorder/views/SearchDlg.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <functional>

using namespace shelltest;

namespace {

// The English the product keeps whatever the language: these texts stand as they are.
const QStringList kFixedEnglish = {
    "ID", // the lists' first heading
    "Play",
    "Pause",
    "Stop", // the playback bar's tooltips
    "Notice",
    "Confirm",
    "Information", // captions of the missing-file, delete and database boxes
    "QuorvanUI", // the application's title
    "KALMIRO ZEV100 Recorder", // the tray icon's tooltip
    "WAV, 256Kbps (16bit 16KHz)",
    "MP3, 16Kbps (16KHz)", // the device settings' formats
    "Recycle Finished.",
};
// The delete confirmation's text, fixed with its count.
const QRegularExpression kFixedDeleteQuestion(QStringLiteral("^Are you sure to delete selected \\d+ file\\(s\\)\\? $"));
// A language's own name is shown in that language in the list of languages.
const QStringList kLanguageNames = { "English" };
// The product's names, fixed wherever they stand.
const QStringList kFixedNames = { "QuorvanUI" };

const QRegularExpression kWord(QStringLiteral("[A-Za-z]{2,}"));
const QRegularExpression kCjk(QStringLiteral("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
// ASCII punctuation right beside a Chinese character: the full-width form belongs there.
const QRegularExpression kMixedPunctuation(
    QStringLiteral("[\\x{3400}-\\x{9fff}][,:;?!()]|[,:;?!()][\\x{3400}-\\x{9fff}]"));

struct Shown {
    QString where;
    QString text;
};

void add(QList<Shown>& shown, const QString& where, const QString& text)
{
    if (!text.trimmed().isEmpty())
        shown.append({ where, text });
}

QString nameOf(const QObject* object)
{
    return QStringLiteral("%1 \"%2\"")
        .arg(QString::fromLatin1(object->metaObject()->className()), object->objectName());
}

void addActions(QList<Shown>& shown, const QList<QAction*>& actions)
{
    for (QAction* action : actions) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        add(shown, nameOf(action), action->text());
        if (action->toolTip() != action->text() && !action->text().contains(u'&'))
            add(shown, nameOf(action) + " tooltip", action->toolTip());
        if (QMenu* menu = action->menu()) {
            add(shown, nameOf(menu), menu->title());
            addActions(shown, menu->actions());
        }
    }
}

// What a window (or dialog) shows in words, leaving out what is the operator's data: list
// cells, edits' contents, the names and times it displays.
QList<Shown> textsOf(QWidget* root, const QStringList& dataWidgets = {})
{
    QList<Shown> shown;
    add(shown, nameOf(root) + " title", root->windowTitle());
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (!w->isVisibleTo(root) || dataWidgets.contains(w->objectName()))
            continue;
        const QString where = nameOf(w);
        add(shown, where + " tooltip", w->toolTip());
        if (auto* label = qobject_cast<QLabel*>(w))
            add(shown, where, label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            add(shown, where, button->text());
        if (auto* group = qobject_cast<QGroupBox*>(w))
            add(shown, where, group->title());
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            add(shown, where + " placeholder", edit->placeholderText());
        if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                add(shown, where + " tab", tabs->tabText(i));
        }
        if (auto* list = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < list->count(); ++i)
                add(shown, where + " item", list->itemText(i));
        }
        if (auto* header = qobject_cast<QHeaderView*>(w); header && header->model()) {
            for (int c = 0; c < header->count(); ++c)
                add(shown, where + " heading", header->model()->headerData(c, header->orientation()).toString());
        }
        if (auto* bar = qobject_cast<CExtStatusControlBar*>(w)) {
            for (int i = 0; i < bar->paneCount(); ++i)
                add(shown, where + " pane", bar->ReadPane(i)->text);
        }
        addActions(shown, w->actions());
    }
    return shown;
}

// The texts neither translated nor fixed: a word of Latin letters the Chinese file never
// uses, a key the file lacks ("*"), or ASCII punctuation beside Chinese. Each line of a text
// counts alone; a menu's mnemonic ("(&S)", "(S)") is no punctuation.
QStringList untranslated(const QList<Shown>& shown, const QSet<QString>& chineseWords, bool chinese)
{
    static const QRegularExpression mnemonic(QStringLiteral("\\(&?[A-Za-z0-9]\\)"));
    QStringList found;
    for (const Shown& s : shown) {
        QStringList problems;
        for (const QString& line : s.text.split(u'\n')) {
            if (kFixedEnglish.contains(line) || kLanguageNames.contains(line)
                || kFixedDeleteQuestion.match(line).hasMatch())
                continue;
            if (line.trimmed() == QStringLiteral("*"))
                problems << "no text for its key";
            auto words = kWord.globalMatch(line);
            while (chinese && words.hasNext()) {
                const QString word = words.next().captured();
                if (!chineseWords.contains(word) && !kFixedNames.contains(word))
                    problems << "English \"" + word + "\"";
            }
            if (kMixedPunctuation.match(QString(line).remove(mnemonic)).hasMatch())
                problems << "ASCII punctuation beside Chinese";
        }
        if (!problems.isEmpty())
            found << QStringLiteral("%1: \"%2\" (%3)").arg(s.where, s.text, problems.join(", "));
    }
    return found;
}

// Runs look on the modal dialog the command opens, then closes it as cancelled.
void onNextDialog(const std::function<void(QDialog&)>& look)
{
    QTimer::singleShot(0, [look] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no dialog came up";
            return;
        }
        look(*dialog);
        dialog->reject();
    });
}

} // namespace

// In Chinese every text is checked; in English, that no text lacks its key.
class WindowLanguageTest : public ScriptedStationTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        ScriptedStationTest::SetUp();
        m_locale = QLocale();
        m_chinese = QLatin1String(GetParam()) == QLatin1String("zh_CN");
        const QString language = QStringLiteral(STATION_DIR "/lang_%1.ini").arg(QLatin1String(GetParam()));
        ASSERT_TRUE(QFile::remove(m_folder.filePath("lang.ini")));
        ASSERT_TRUE(QFile::copy(language, m_folder.filePath("lang.ini")));
        LoadLangFile(m_folder.filePath("lang.ini"));
        ASSERT_EQ(followLanguageInPlatform(m_folder.path()), m_chinese ? "zh_CN" : "en_US");
        QHash<QString, QString> table;
        ASSERT_TRUE(ReadLangFile(QStringLiteral(STATION_DIR "/lang_zh_CN.ini"), table));
        for (const QString& value : std::as_const(table)) {
            auto words = kWord.globalMatch(value);
            while (words.hasNext())
                m_chineseWords.insert(words.next().captured());
        }
    }
    void TearDown() override
    {
        ScriptedStationTest::TearDown();
        // The next tests of the binary run in English, with the platform's English.
        LoadLangFile(QStringLiteral(STATION_DIR "/lang.ini"));
        followLanguageInPlatform(QStringLiteral(STATION_DIR));
        QLocale::setDefault(m_locale);
    }

    QLocale m_locale;
    bool m_chinese = false;
    QSet<QString> m_chineseWords;
};

INSTANTIATE_TEST_SUITE_P(Languages, WindowLanguageTest, ::testing::Values("zh_CN", "en"));

TEST_P(WindowLanguageTest, EveryTextIsTheLanguagesOrFixed)
{
    for (int id = 2; id <= 3; ++id)
        ASSERT_TRUE(m_folder.sql(QStringLiteral("INSERT INTO DOraConfig (nID, strName, nRecStopDelaySec, nChannel) "
                                                "VALUES (%1, '前台 %1', 1, %1)")
                                     .arg(id)));
    ASSERT_TRUE(m_folder.sql("UPDATE DOraConfig SET strName = '前台 1'"));
    ASSERT_TRUE(m_folder.sql("INSERT INTO RecordData (strStartTime, nTimeLength, strCallerID, strFile, nMark) VALUES "
                             "(datetime('now', 'localtime', '-1 hour'), 65, '5551234', 'RecData/gone_ID1.wav', 1)"));
    CMainFrame& frame = start();
    ASSERT_TRUE(pumpUntil([&] { return state(1) == ChannelState::Idle; }));
    QList<Shown> shown;

    // The search dialog, then the search tab it fills.
    QString date;
    onNextDialog([&shown, &date](QDialog& dialog) {
        shown += textsOf(&dialog);
        date = dialog.findChild<QDateEdit*>("fromDate")->text();
    });
    frame.OnSearch();
    // Its dates in the language's own form.
    EXPECT_EQ(kCjk.match(date).hasMatch(), m_chinese) << date.toStdString();
    CRFMainView* view = frame.findChild<CRFMainView*>("mainView");
    view->RunSearch(view->lists()->recent()->records(), -1);
    shown += textsOf(&frame, { "deviceName", "currentTime", "startTime", "1083", "tileName" });

    // The tray's menu and tooltip.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->objectName() == "trayMenu") {
            emit menu->aboutToShow();
            addActions(shown, menu->actions());
        }
    }

    // The other dialogs as the commands open them.
    onNextDialog([&shown](QDialog& dialog) { shown += textsOf(&dialog, { "nameEdit" }); });
    frame.EditDeviceSettings();
    // The connection's example is the connection string's own syntax, the station's the host's name.
    onNextDialog([&shown](QDialog& dialog) {
        shown += textsOf(&dialog, { "archiveConnectionEdit", "archiveStationEdit", "keyIdText", "fingerprintText" });
    });
    frame.EditSystemSettings();
    AboutDialog about(&frame);
    shown += textsOf(&about);

    // What Qt draws itself: the folder dialog the export asks with, and a box's buttons.
    view->setActiveTab(CRFMainView::kSearchTab);
    m_boxes->setAnswer(platform::MessageBoxAnswer::Ok);
    onNextDialog([&shown](QDialog& dialog) {
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        ASSERT_NE(files, nullptr) << dialog.metaObject()->className();
        shown += textsOf(files, { "lookInCombo", "fileNameEdit", "listView", "treeView", "sidebar" });
    });
    frame.ExportRecordings();
    QMessageBox question(QMessageBox::Question, {}, {}, QMessageBox::Ok | QMessageBox::Cancel);
    for (QAbstractButton* button : question.buttons())
        add(shown, "message box button", button->text());

    // What the boxes said meanwhile, and a delete that keeps its recording.
    view->searchPage()->list()->selectRow(0);
    m_station->playbackStarted(1);
    frame.DeleteSelected();
    m_station->playbackEnded(1);
    for (const platform::MessageBoxRequest& box : m_boxes->requests()) {
        add(shown, "message box", box.text);
        add(shown, "message box caption", box.caption);
    }

    const QStringList problems = untranslated(shown, m_chineseWords, m_chinese);
    EXPECT_TRUE(problems.isEmpty()) << problems.size() << " texts not in the language:\n"
                                    << problems.join("\n").toStdString();
    EXPECT_GT(shown.size(), 100) << "the check saw the window";
}
