#pragma once

#include "ViewsTestLang.h"
#include "recorder/common/LangTable.h"
#include "recorder/store/RecordDatabase.h"
#include "store/StoreTestSupport.h"

#include <QApplication>
#include <QByteArray>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace viewstest {

// The views' table and the dialogs' keys, each with a text of its own. A superset of
// the table the environment loads, so the other views' tests read the same texts.
inline void loadDialogLanguage()
{
    static bool loaded = false;
    if (loaded)
        return;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray text(kLangFile);
    text += "SEARCH_TITLE=dlg-search\n"
            "SEARCH_FROM=dlg-from\n"
            "SEARCH_TO=dlg-to\n"
            "SEARCH_CURRENT_BTN=dlg-now\n"
            "SEARCH_CALLER=dlg-caller\n"
            "SEARCH_CALLEE=dlg-callee\n"
            "SEARCH_MARK=dlg-mark\n"
            "SEARCH_MEMO=dlg-memo\n"
            "SEARCH_OK=dlg-ok\n"
            "DEVICE_TITLE=dev-title\n"
            "DEVICE_NAME=dev-name\n"
            "DEVICE_STOPDELAY=dev-delay\n"
            "DEVICE_FORMAT=dev-format\n"
            "DEVICE_SAVE_BTN=dev-save\n"
            "DEVICE_RECORD_GROUP=dev-group\n"
            "DEVICE_NOTICE=dev-notice\n"
            "DEVICE_NOTICE_TITLE=dev-notice-title\n"
            "SYS_TITLE=sys-title\n"
            "SYS_RECYCLE_GROUP_NAME=sys-group\n"
            "SYS_QUOTASIZE=sys-quota\n"
            "SYS_DELSIZE=sys-delete\n"
            "SYS_SAVE_BTN=sys-save\n"
            "SYS_CANCEL_BTN=sys-close\n"
            "SYS_AUTOONTOP=sys-ontop\n"
            "SYS_RUNATLOGIN=sys-login\n"
            "SYS_KEEPDAYS=sys-keep\n"
            "SYS_KEEPDAYS_UNIT=sys-days\n"
            "SYS_LANGUAGE=sys-language\n"
            "SYS_LANGUAGE_NOTE=sys-next\n"
            "DEVICE_VOXLEVEL=dev-level\n"
            "STATUS_DISKSPACE=disk-title\n";
    const QString path = dir.filePath(QStringLiteral("lang.ini"));
    ASSERT_TRUE(storetest::writeFile(path, text));
    LoadLangFile(path);
    loaded = true;
}

// A station database made from the shipped schema in a folder of its own, with a plain
// second connection to look at what was stored.
class ScratchDatabase {
public:
    ScratchDatabase()
    {
        const QString path = m_dir.filePath(QStringLiteral("DOraData.dfm"));
        {
            storetest::RawConnection setup(path);
            // One transaction: a sync per statement would make every fixture slow.
            setup.exec("BEGIN;\n"
                + storetest::fileBytes(QStringLiteral(STATION_SOURCE_DIR "/recorder/res/DOraData.sql")).toStdString()
                + "\nCOMMIT;");
        }
        EXPECT_TRUE(m_database.Open(path));
        m_raw = std::make_unique<storetest::RawConnection>(path);
    }

    CRecordDatabase& database() { return m_database; }
    storetest::RawConnection& raw() { return *m_raw; }

private:
    QTemporaryDir m_dir;
    CRecordDatabase m_database;
    std::unique_ptr<storetest::RawConnection> m_raw;
};

// Runs the action on the next modal dialog once its loop is running.
inline void whenModalShows(std::function<void(QWidget*)> action)
{
    QTimer::singleShot(0, qApp, [action = std::move(action)] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        action(modal);
    });
}

} // namespace viewstest
