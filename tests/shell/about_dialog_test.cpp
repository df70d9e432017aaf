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
    QCoreApplication::setApplicationVersion(previous);
    auto* version = dialog.findChild<QLabel*>("aboutVersion");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), "Version 4.5.6");
    EXPECT_TRUE(version->isVisibleTo(&dialog));
}

} // namespace
