/*
 * Checks the two shipped language files on disk against each other, against a fixed key list and
 * against the keys the recorder's sources use. keysOf lists a file's keys line by line, so a
 * repeated key stays visible, while ReadLangFile and LoadLangFile give tables that hold one text
 * for a key. keysUsedBySources scans the source tree with regular expressions, which lets a new
 * key in code be noticed without adding it to kRequiredKeys by hand. LoadLangFile fills a table
 * shared by the whole process and read by GetLangText, so a test loads the file it means before
 * looking anything up.
 */
#include "recorder/common/LangTable.h"
#include "recorder/common/StdioFileEx.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <gtest/gtest.h>

namespace {

// Every key the recorder's windows, menus, dialogs and messages look up.
const QStringList kRequiredKeys = {
    "MAIN_TITLE",
    "EXIT_TITLE",
    "EXIT_MSG",
    "DEVICE_NOTICE_TITLE",
    "DEVICE_NOTICE",
    "MENU_VIEW",
    "MENU_MANI",
    "MENU_OPT",
    "MENU_HELP",
    "MENU_VIEW_MINISIZE",
    "MENU_VIEW_EXIT",
    "MENU_MANI_SEARCH",
    "MENU_MANI_DOWN",
    "MENU_MANI_UP",
    "MENU_OPT_ZEV",
    "MENU_OPT_SYS",
    "MENU_OPT_SONALUX",
    "MENU_HELP_ABOUT",
    "TRAY_MAXSIZE",
    "TRAY_MINISIZE",
    "TRAY_EXIT",
    "STATUS_RECYCLING",
    "STATUS_USEDSPACE",
    "STATUS_FREESPACE",
    "STATUS_RECYCLED",
    "INFO_DISCON",
    "INFO_IDLE",
    "INFO_RECORDING",
    "INFO_CURRENTTIME",
    "INFO_TOTALRECORDCOUNT",
    "INFO_TOTALRECORDLENGTH",
    "INFO_CURRENTRECORDLENGTH",
    "INFO_PLAYNOTICE_AUTO",
    "INFO_PLAYNOTICE_VOL",
    "INFO_PLAYNOTICE_PLAY",
    "INFO_UNIT_COUNT",
    "INFO_UNIT_HOUR",
    "INFO_UNIT_MINS",
    "INFO_UNIT_SEC",
    "PLAY_SAVEAS",
    "PLAY_OPENFOLDER",
    "PLAY_MARK",
    "PLAY_MEMO",
    "PLAY_MEMO_BTN",
    "PLAY_MISSING",
    "LIST_RECENT_TITLE",
    "LIST_SEARCHED_TITLE",
    "LIST_HEAD_DEVICENAME",
    "LIST_HEAD_STARTTIME",
    "LIST_HEAD_LENGTH",
    "LIST_HEAD_FORMAT",
    "LIST_HEAD_MARK",
    "LIST_HEAD_MEMO",
    "LIST_MARK",
    "SEARCH_TITLE",
    "SEARCH_FROM",
    "SEARCH_TO",
    "SEARCH_CURRENT_BTN",
    "SEARCH_CALLER",
    "SEARCH_CALLEE",
    "SEARCH_MARK",
    "SEARCH_MEMO",
    "SEARCH_OK",
    "DEVICE_TITLE",
    "DEVICE_NAME",
    "DEVICE_STOPDELAY",
    "DEVICE_FORMAT",
    "DEVICE_SAVE_BTN",
    "DEVICE_RECORD_GROUP",
    "SYS_TITLE",
    "SYS_RECYCLE_GROUP_NAME",
    "SYS_QUOTASIZE",
    "SYS_DELSIZE",
    "SYS_SAVE_BTN",
    "SYS_CANCEL_BTN",
    "SYS_AUTOONTOP",
    "VL",
};

// Bare names, to which resPath adds the folder. A further language needs more than an entry here,
// since the tests that compare the two languages name their files directly.
const char* const kShippedFiles[] = { "lang.ini", "lang_zh_CN.ini" };

QString resPath(const char* name)
{
    // The folder is joined to the macro at compile time, so STATION_SOURCE_DIR must be a string
    // literal. The tests therefore read the source tree and not an installed copy.
    return QStringLiteral(STATION_SOURCE_DIR "/recorder/res/") + QLatin1String(name);
}

// The keys of a language file in file order, read the way the table reads them.
QStringList keysOf(const QString& path)
{
    QStringList keys;
    CStdioFileEx file;
    // EXPECT and not ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_TRUE(file.Open(path, CStdioFileEx::modeRead)) << path.toStdString();
    QString line;
    while (file.ReadString(line)) {
        line = line.trimmed();
        // The key is everything before the first =, kept exactly. "KEY =x" gives "KEY " with its
        // space and "=x" gives an empty key; keyShape turns both away later, while a line without
        // = adds nothing.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0)
            keys << line.left(eq);
    }
    return keys;
}

// Literal language keys in the recorder's sources: GetLangText arguments and key tables alike.
QMap<QString, QString> keysUsedBySources()
{
    // Catches keys that never stand inside a GetLangText call, such as those in tables. The whole
    // quoted string must be a listed prefix, an underscore and capitals, digits or underscores:
    // "MENU_OPT_SYS" matches, "VL" does not. A key with a new prefix is found outside a call only
    // once the prefix is added here.
    static const QRegularExpression literal(QStringLiteral(
        R"re("((?:MAIN|EXIT|DEVICE|MENU|TRAY|STATUS|INFO|PLAY|LIST|SEARCH|SYS|ABOUT|DELETE|EXPORT|LANG|HELP)_[A-Z0-9_]+)")re"));
    // Takes the first argument whatever its shape, as long as it is a literal: plain, with a u
    // prefix or inside QStringLiteral. This is how "VL" can be found, while a call that passes a
    // variable gives nothing.
    static const QRegularExpression call(
        QStringLiteral(R"re(GetLangText\s*\(\s*(?:QStringLiteral\s*\(\s*|u)?"([^"]*)")re"));
    // A count's text: its singular and plural forms.
    static const QRegularExpression count(
        QStringLiteral(R"re(GetLangCount\s*\(\s*(?:QStringLiteral\s*\(\s*|u)?"([^"]*)")re"));
    QMap<QString, QString> used; // key -> a file that uses it
    QDirIterator it(
        QStringLiteral(STATION_SOURCE_DIR "/recorder"), { "*.cpp", "*.h" }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString source = QString::fromUtf8(file.readAll());
        // Both patterns capture the key as group 1, so one loop serves them. A key found again
        // only replaces the file name kept for the failure message.
        for (const auto* pattern : { &literal, &call }) {
            auto matches = pattern->globalMatch(source);
            while (matches.hasNext())
                used.insert(matches.next().captured(1), path);
        }
        auto counts = count.globalMatch(source);
        while (counts.hasNext()) {
            const QString key = counts.next().captured(1);
            // The literal pattern may just have taken the bare key of a count from this same
            // source, so this has to run after that loop. A count of "LIST_X" would ask the
            // language files for LIST_X_ONE and LIST_X_MANY, not for LIST_X itself.
            used.remove(key);
            used.insert(key + QStringLiteral("_ONE"), path);
            used.insert(key + QStringLiteral("_MANY"), path);
        }
    }
    return used;
}

class ShippedLangFilesTest : public ::testing::Test {
protected:
    // Loading a path that does not exist empties the shared table, so texts from one test cannot
    // satisfy a lookup in the next.
    void TearDown() override { LoadLangFile(QStringLiteral(STATION_SOURCE_DIR "/no-such-file.ini")); }
};

TEST_F(ShippedLangFilesTest, AreUtf8WithMarkAndDefineEveryKeyOnceWithAText)
{
    // Anchored at both ends, so a comment line such as "; a=b" shows up as the stray key "; a"
    // instead of passing unnoticed.
    static const QRegularExpression keyShape(QStringLiteral("^[A-Z][A-Z0-9_]*$"));
    for (const char* name : kShippedFiles) {
        SCOPED_TRACE(name);
        const QString path = resPath(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
        QStringDecoder utf8(QStringDecoder::Utf8);
        utf8.decode(bytes);
        EXPECT_FALSE(utf8.hasError()) << "not valid UTF-8";

        const QStringList keys = keysOf(path);
        // Duplicates have to be looked for in the list of lines: in the loaded table the later
        // line has already replaced the earlier one.
        QSet<QString> seen;
        for (const auto& key : keys) {
            EXPECT_TRUE(keyShape.match(key).hasMatch()) << "stray key (an = in a comment?): " << key.toStdString();
            EXPECT_FALSE(seen.contains(key)) << "defined twice: " << key.toStdString();
            seen.insert(key);
        }

        LoadLangFile(path);
        for (const auto& key : kRequiredKeys) {
            const QString text = GetLangText(key);
            // GetLangText answers "*" for a key the table lacks, so this check finds absent keys
            // and the next one finds keys whose text is blank.
            EXPECT_NE(text, "*") << "missing: " << key.toStdString();
            EXPECT_FALSE(text.trimmed().isEmpty()) << "empty: " << key.toStdString();
        }
        bool isNumber = false;
        // Stricter than readVoxLevel, which takes 220 from "  +220abc": toInt refuses a text with
        // letters after the digits, so a shipped level must be a plain number.
        const int level = GetLangText("VL").toInt(&isNumber);
        EXPECT_TRUE(isNumber);
        EXPECT_GE(level, 1);
        EXPECT_LE(level, 500) << "above 500 the recorder would fall back to its default";
    }
}

TEST_F(ShippedLangFilesTest, TranslationHasExactlyTheEnglishKeysAndTheSameLevel)
{
    const QStringList english = keysOf(resPath("lang.ini"));
    const QStringList chinese = keysOf(resPath("lang_zh_CN.ini"));
    const QSet<QString> englishSet(english.begin(), english.end());
    const QSet<QString> chineseSet(chinese.begin(), chinese.end());
    // Two one-way differences instead of one comparison, so a failure says which file holds the
    // extra key. Order and repeated lines do not matter to sets.
    EXPECT_EQ(englishSet - chineseSet, QSet<QString> {}) << "only in lang.ini";
    EXPECT_EQ(chineseSet - englishSet, QSet<QString> {}) << "only in lang_zh_CN.ini";

    LoadLangFile(resPath("lang.ini"));
    // Copied out before the second load, which replaces the whole table.
    const QString level = GetLangText("VL");
    LoadLangFile(resPath("lang_zh_CN.ini"));
    EXPECT_EQ(GetLangText("VL"), level) << "switching language must not change what gets recorded";
}

// An untranslated text shows English in a Chinese window; a Chinese one in the English file
// shows as a placeholder in an English window. Only the level is the same in both.
TEST_F(ShippedLangFilesTest, EachFileNamesItsLanguageAndSpeaksOnlyIt)
{
    // The first range runs from the ideographic space through CJK punctuation and kana to the main
    // block of ideographs, the second covers the full-width forms. Even a lone "：" (U+FF1A) in the
    // English file is therefore caught.
    static const QRegularExpression cjk(QStringLiteral("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    QHash<QString, QString> english;
    QHash<QString, QString> chinese;
    ASSERT_TRUE(ReadLangFile(resPath("lang.ini"), english));
    ASSERT_TRUE(ReadLangFile(resPath("lang_zh_CN.ini"), chinese));
    EXPECT_EQ(english.value("LANG_NAME"), "English");
    EXPECT_EQ(chinese.value("LANG_NAME"), QStringLiteral("中文"));
    // Walks the English keys only. A key the Chinese file lacks yields an empty string here, which
    // differs from any English text; the test of equal key sets is the one that reports it.
    for (auto it = english.cbegin(); it != english.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_FALSE(cjk.match(it.value()).hasMatch()) << "English file: " << it.value().toStdString();
        if (it.key() != QStringLiteral("VL")) {
            EXPECT_NE(chinese.value(it.key()), it.value()) << "left in English";
        }
    }
}

TEST_F(ShippedLangFilesTest, DefineEveryKeyTheSourcesUse)
{
    // Gathered once before the loop, since it reads every source file below the recorder folder.
    // The check goes one way: a key that is defined but used nowhere passes.
    const auto used = keysUsedBySources();
    for (const char* name : kShippedFiles) {
        SCOPED_TRACE(name);
        const QStringList keys = keysOf(resPath(name));
        const QSet<QString> defined(keys.begin(), keys.end());
        for (auto it = used.cbegin(); it != used.cend(); ++it)
            EXPECT_TRUE(defined.contains(it.key()))
                << it.key().toStdString() << " is used by " << it.value().toStdString();
    }
}

// A Chinese text takes the full-width forms of the punctuation beside its characters ("号码：",
// not "号码:"); a menu's mnemonic ("(&S)") keeps its ASCII brackets, as in every Chinese menu.
TEST_F(ShippedLangFilesTest, ChinesePunctuationIsFullWidthBesideChinese)
{
    static const QRegularExpression mnemonic(QStringLiteral("\\(&[A-Z]\\)"));
    // Looks for ASCII punctuation on either side of a Chinese character: "号码:" meets the first
    // half, ":号码" the second. The range starts at U+3400, so marks such as "。" do not count as
    // characters, and "VOL:" is left alone.
    static const QRegularExpression mixed(
        QStringLiteral("[\\x{3400}-\\x{9fff}][,:;?!()]|[,:;?!()][\\x{3400}-\\x{9fff}]"));
    QHash<QString, QString> chinese;
    ASSERT_TRUE(ReadLangFile(resPath("lang_zh_CN.ini"), chinese));
    for (auto it = chinese.cbegin(); it != chinese.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        // The mnemonic goes first, or the bracket in "查看(&V)" would count as a mistake. remove
        // edits in place, hence the copy of the table's value.
        EXPECT_FALSE(mixed.match(QString(it.value()).remove(mnemonic)).hasMatch()) << it.value().toStdString();
    }
}

} // namespace
