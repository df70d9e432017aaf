/*
 * Gives the views' tests a language table in which each key has a text of its own. The table is a
 * constant here; the environment writes it to a temporary file, because LoadLangFile takes a path,
 * and loads it from there. Tests compare labels with literals such as state-idle, so a text
 * changed here has to change in them too.
 */
#pragma once

#include "recorder/common/LangTable.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace viewstest {

// Distinct texts for every key the views show, so a test can tell which key a label took.
inline constexpr char kLangFile[] = "\xEF\xBB\xBF"
                                    "INFO_DISCON=state-off\n"
                                    "INFO_IDLE=state-idle\n"
                                    "INFO_RECORDING=state-rec\n"
                                    "INFO_CURRENTTIME=cap-time\n"
                                    "INFO_TOTALRECORDCOUNT=cap-count\n"
                                    "INFO_TOTALRECORDLENGTH=cap-length\n"
                                    "INFO_CURRENTRECORDLENGTH=cap-current\n"
                                    "INFO_PLAYNOTICE_AUTO=cap-auto\n"
                                    "INFO_PLAYNOTICE_VOL=cap-vol\n"
                                    "INFO_PLAYNOTICE_PLAY=cap-play\n"
                                    "INFO_UNIT_HOUR=h\n"
                                    "INFO_UNIT_MINS=m\n"
                                    "INFO_UNIT_SEC=s\n"
                                    "LIST_RECENT_TITLE=tab-recent\n"
                                    "LIST_SEARCHED_TITLE=tab-search\n"
                                    "LIST_HEAD_DEVICENAME=head-device\n"
                                    "LIST_HEAD_STARTTIME=head-start\n"
                                    "LIST_HEAD_LENGTH=head-length\n"
                                    "LIST_HEAD_FORMAT=head-format\n"
                                    "LIST_HEAD_MARK=head-mark\n"
                                    "LIST_HEAD_MEMO=head-memo\n"
                                    "LIST_HEAD_CALLER=head-caller\n"
                                    "LIST_HEAD_DIALLED=head-dialled\n"
                                    "LIST_MARK=marked\n"
                                    "LIST_HEAD_HOLD=head-hold\n"
                                    "LIST_HELD=held\n"
                                    "INFO_PAUSED=state-paused\n"
                                    "INFO_PAUSE_BTN=btn-pause\n"
                                    "INFO_RESUME_BTN=btn-resume\n"
                                    "PLAY_SAVEAS=tip-saveas\n"
                                    "PLAY_OPENFOLDER=tip-folder\n"
                                    "PLAY_MARK=cap-mark\n"
                                    "PLAY_MEMO=cap-memo\n"
                                    "PLAY_MEMO_BTN=cap-memo-btn\n"
                                    "PLAY_MISSING=play-missing\n"
                                    "PLAY_NO_FOLDER_VIEWER=no-viewer %1\n"
                                    "PLAY_SAVE_FAILED=not-saved %1\n"
                                    "LIST_SEARCH_NONE=none-found\n";

// Loads the table above before any fixture (and so any view) is built: views read
// their texts when they are made.
class TestLanguageEnvironment : public ::testing::Environment {
public:
    // A failed ASSERT leaves SetUp with a fatal failure, and googletest then runs no tests, so
    // none is judged against a missing table.
    void SetUp() override
    {
        // The folder and its file are deleted when SetUp returns, so nothing may go back to the
        // path after the load.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("lang.ini"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // sizeof counts the closing zero, at which write() stops, hence the minus one; the three
        // bytes of the byte order mark do count. A short write fails here instead of leaving the
        // later keys without texts.
        ASSERT_EQ(file.write(kLangFile), qint64(sizeof(kLangFile) - 1));
        // Closing flushes QFile's buffer. The loader gets only the path and could otherwise find
        // the file empty or cut off.
        file.close();
        LoadLangFile(path);
    }
};

} // namespace viewstest
