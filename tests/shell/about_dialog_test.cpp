/*
 * Builds the About dialog without showing it and reads its labels: the application's version, and
 * the station's signing key, hidden when none is given.
 */
#include "recorder/shell/AboutDialog.h"

#include "recorder/common/LangTable.h"

#include <QCoreApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

TEST(AboutDialogTest, ShowsTheProgramsVersion)
{
    LoadLangFile(QStringLiteral(STATION_DIR "/lang.ini"));
    const QString previous = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion("4.5.6");
    AboutDialog dialog;
    // Put back before the checks, so the label must have taken its text during construction.
    QCoreApplication::setApplicationVersion(previous);
    auto* version = dialog.findChild<QLabel*>("aboutVersion");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), "Version 4.5.6");
    // The dialog is not shown, so plain isVisible() would be false here.
    EXPECT_TRUE(version->isVisibleTo(&dialog));
}

TEST(AboutDialogTest, ShowsTheStationsSigningKeyWhenItHasOne)
{
    const AboutDialog withoutKey;
    EXPECT_TRUE(withoutKey.findChild<QLabel*>("aboutKey")->isHidden());
    AboutDialog dialog(nullptr, QStringLiteral("0123456789ABCDEF"), QString(64, QLatin1Char('b')));
    auto* key = dialog.findChild<QLabel*>("aboutKey");
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(key->isVisibleTo(&dialog));
    EXPECT_TRUE(key->text().contains("0123456789ABCDEF"));
    // The 64 characters must come out as sixteen groups of four, eight to a line.
    EXPECT_TRUE(key->text().contains(QStringList(8, "bbbb").join(' ') + "\n" + QStringList(8, "bbbb").join(' ')));
}

} // namespace
