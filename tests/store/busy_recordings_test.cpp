/*
 * Checks that a recording is busy when its id or its file is held, and that neither counts once
 * released.
 */
#include "recorder/store/BusyRecordings.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

TEST(BusyRecordings, HeldIdsAndFilesAreBusyWhateverTheSpellingOfThePath)
{
    BusyRecordings busy;
    const QString here = QDir::currentPath();
    busy.hold(7);
    busy.holdFile(QStringLiteral("RecData/20261215/20261215_080000.wav"));

    struct Case {
        int id;
        QString path;
        bool busy;
    };
    // The first case is busy by id alone, the next three by file alone: a relative path counts
    // from the current folder, and "./" or a double slash changes nothing.
    const Case cases[] = {
        { 7, QStringLiteral("/elsewhere/a.mp3"), true },
        { 8, here + QStringLiteral("/RecData/20261215/20261215_080000.wav"), true },
        { 8, here + QStringLiteral("/RecData/./20261215//20261215_080000.wav"), true },
        { 8, QStringLiteral("RecData/20261215/20261215_080000.wav"), true },
        { 8, here + QStringLiteral("/RecData/20261215/20261215_080000_ID8.mp3"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(busy.isBusy(c.id, c.path), c.busy);
    }

    busy.release(7);
    // Held by a relative path and released by the full one.
    busy.releaseFile(here + QStringLiteral("/RecData/20261215/20261215_080000.wav"));
    for (const Case& c : cases)
        EXPECT_FALSE(busy.isBusy(c.id, c.path));
}

} // namespace
