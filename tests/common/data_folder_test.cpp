/*
 * Checks how the program picks its data folder, fills it with missing resources and makes it the
 * working directory. The first test feeds made-up places and facts to the choice alone and needs
 * no files. The others build an installed tree in a temporary folder, then run the seeding by
 * itself or the whole preparation, and look at the files and the working directory afterwards.
 * That directory belongs to the whole process, so the fixture saves it and puts it back.
 */
#include "recorder/common/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Makes the parent folders first, so a test can name a nested path directly. It reports failure by
// its result, and callers wrap it in ASSERT_TRUE to stop at their own line.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The marker text keeps a file that cannot be opened apart from an empty one, so a comparison with
// expected contents fails visibly.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(DataFolderTest, ChoiceFollowsWhereTheResourcesAreAndWhatIsWritable)
{
    DataPlaces places;
    places.programFolder = "/opt/station/bin";
    places.shareFolder = "/opt/station/share/zev100rs";
    places.userFolder = "/home/op/.local/share/ZEV100RS";
    struct Case {
        const char* what;
        QString requested;
        // The three flags are, in order: the program folder holds the resources, the program
        // folder is writable, the share folder holds the resources.
        PlaceFacts facts;
        DataFolderKind kind;
        QString folder;
        QString seedFrom;
    };
    const QString program = places.programFolder;
    const QString share = places.shareFolder;
    const QString user = places.userFolder;
    using K = DataFolderKind;
    // The program folder is used in place only when it has the resources and is writable. With {
    // true, false, true } the user's folder is chosen but still seeded from the program folder,
    // which goes before the share folder. A requested path wins over both and comes back absolute
    // and tidied: "/srv/calls/" loses its slash, and "calls/../calls2" becomes "calls2" under the
    // working directory. An empty seedFrom means there is nothing to copy, as when the requested
    // folder is the program folder itself.
    const Case cases[] = {
        { "build tree", {}, { true, true, false }, K::ProgramFolder, program, {} },
        { "build tree beside an installed copy", {}, { true, true, true }, K::ProgramFolder, program, {} },
        { "installed, run by a user", {}, { false, false, true }, K::UserFolder, user, share },
        { "installed, run by root (bin is writable)", {}, { false, true, true }, K::UserFolder, user, share },
        { "read-only program folder with its resources", {}, { true, false, true }, K::UserFolder, user, program },
        { "no resources anywhere", {}, { false, false, false }, K::UserFolder, user, {} },
        { "asked for, from a build tree", "/srv/calls", { true, true, false }, K::Requested, "/srv/calls", program },
        { "asked for, installed", "/srv/calls/", { false, false, true }, K::Requested, "/srv/calls", share },
        { "asked for the program folder itself", program, { true, true, false }, K::Requested, program, {} },
        { "asked for, relative", "calls/../calls2", { false, false, true }, K::Requested,
            QDir::current().absoluteFilePath("calls2"), share },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        places.requested = c.requested;
        const DataFolderChoice choice = chooseDataFolder(places, c.facts);
        EXPECT_EQ(choice.kind, c.kind);
        EXPECT_EQ(choice.folder, c.folder);
        EXPECT_EQ(choice.seedFrom, c.seedFrom);
    }

    // The last row left a requested path in places, which would decide the choice before the
    // missing user folder mattered.
    places.requested.clear();
    places.userFolder.clear();
    const DataFolderChoice homeless = chooseDataFolder(places, { false, false, true });
    EXPECT_EQ(homeless.kind, DataFolderKind::UserFolder);
    EXPECT_TRUE(homeless.folder.isEmpty()) << "never the working directory by accident";
}

// An installed tree (usr/bin without resources, usr/share/zev100rs with them) and a home.
class DataFolderFilesTest : public ::testing::Test {
protected:
    // Leaves bin() empty and puts resources and decoys in share(). Each file's text is "installed
    // " plus its name, so a later read shows both where a copy came from and that it landed under
    // the right name.
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        // Saved before a test calls prepareDataFolder, which changes the working directory on
        // success.
        m_previousDir = QDir::currentPath();
        ASSERT_TRUE(QDir().mkpath(bin()));
        for (const char* name : { "lang.ini", "lang_zh_CN.ini", "DOraData.dfm", "auto_notice.wav",
                 "multinotice/please_hold.wav", "multinotice/thank_you.wav",
                 // Not resources: never handed to a user.
                 "DOraData.fdb", "recsys.log", "RecData/20240101/20240101_090000_ID1.wav", "notes.txt",
                 "multinotice/readme.txt" })
            ASSERT_TRUE(writeFile(share() + '/' + name, QByteArray("installed ") + name));
    }
    // Runs before m_root is destroyed, so the process has left the temporary tree by the time that
    // tree is removed.
    void TearDown() override { QDir::setCurrent(m_previousDir); }

    QString bin() const { return m_root.filePath("usr/bin"); }
    QString share() const { return m_root.filePath("usr/share/zev100rs"); }
    QString home() const { return m_root.filePath("home/.local/share/ZEV100RS"); }

    QTemporaryDir m_root;
    QString m_previousDir;
};

TEST_F(DataFolderFilesTest, SeedingCopiesOnlyWhatIsMissingAndKeepsTheUsersFiles)
{
    // One file already stands at the top and one inside multinotice, so an existing folder must be
    // filled up file by file, neither skipped nor replaced.
    ASSERT_TRUE(writeFile(home() + "/lang.ini", "the user's own texts"));
    ASSERT_TRUE(writeFile(home() + "/multinotice/thank_you.wav", "the user's own goodbye"));
    // Installed files are read-only; the user's copies must be editable.
    ASSERT_TRUE(QFile::setPermissions(share() + "/lang_zh_CN.ini", QFile::ReadOwner | QFile::ReadGroup));

    const SeedResult first = seedDataFolder(share(), home());
    // The comparison covers the order too: the top-level names sorted with capitals first, then
    // the files in multinotice. The two files the user already had are not listed.
    EXPECT_EQ(first.copied,
        QStringList({ "DOraData.dfm", "auto_notice.wav", "lang_zh_CN.ini", "multinotice/please_hold.wav" }));
    EXPECT_TRUE(first.failed.isEmpty()) << first.failed.join('\n').toStdString();
    EXPECT_EQ(readFile(home() + "/lang.ini"), "the user's own texts");
    EXPECT_EQ(readFile(home() + "/multinotice/thank_you.wav"), "the user's own goodbye");
    EXPECT_EQ(readFile(home() + "/lang_zh_CN.ini"), "installed lang_zh_CN.ini");
    // A plain QFile::copy takes the source's permissions along, which would leave this copy
    // read-only.
    EXPECT_TRUE(QFile::permissions(home() + "/lang_zh_CN.ini") & QFile::WriteOwner);
    for (const char* name : { "DOraData.fdb", "recsys.log", "RecData", "notes.txt", "multinotice/readme.txt" })
        EXPECT_FALSE(QFileInfo::exists(home() + '/' + name)) << name;

    // Everything is in place after the first run, so seeding at each start must cost no copies and
    // overwrite nothing.
    const SeedResult again = seedDataFolder(share(), home());
    EXPECT_TRUE(again.copied.isEmpty()) << again.copied.join(' ').toStdString();
}

TEST_F(DataFolderFilesTest, WhatCannotBeCopiedIsNamedAndTheRestStillArrives)
{
    // A plain file with the folder's name blocks both notices. They are reported as one failure
    // for the folder, not one for each file, and the four top-level files are still copied.
    ASSERT_TRUE(writeFile(home() + "/multinotice", "a file where the folder belongs"));
    const SeedResult result = seedDataFolder(share(), home());
    EXPECT_EQ(result.failed, QStringList({ "multinotice: cannot make the folder" }));
    EXPECT_EQ(result.copied, QStringList({ "DOraData.dfm", "auto_notice.wav", "lang.ini", "lang_zh_CN.ini" }));
}

TEST_F(DataFolderFilesTest, InstalledProgramWorksInTheUsersFolderAndWritesNothingBesideItself)
{
    const QByteArray previousDataHome = qgetenv("XDG_DATA_HOME");
    // The variable matters only while dataPlacesFor works out the user's folder. The result is
    // held in places, so the old value can go back before the folder is prepared.
    qputenv("XDG_DATA_HOME", m_root.filePath("home/.local/share").toUtf8());
    const DataPlaces places = dataPlacesFor({}, bin(), "../share/zev100rs");
    qputenv("XDG_DATA_HOME", previousDataHome);
    // "../share/zev100rs" is taken relative to bin(), and the ".." is resolved: usr/bin leads to
    // usr/share/zev100rs.
    EXPECT_EQ(places.shareFolder, share());
    EXPECT_EQ(places.userFolder, home());

    const PreparedDataFolder prepared = prepareDataFolder(places);
    ASSERT_TRUE(prepared.ok) << prepared.error.toStdString();
    EXPECT_EQ(prepared.folder, home());
    EXPECT_EQ(QDir::currentPath(), home());
    // The bare file names are found only if the working directory really moved to the user's
    // folder.
    EXPECT_EQ(readFile("lang.ini"), "installed lang.ini");
    EXPECT_EQ(readFile("DOraData.dfm"), "installed DOraData.dfm");
    EXPECT_TRUE(QDir(bin()).isEmpty());
}

TEST_F(DataFolderFilesTest, ProgramFolderWithItsResourcesIsUsedAsItIs)
{
    // This one template is enough for bin() to count as holding its resources. The share folder is
    // full as well, so the single file left in the listing shows that it was not used.
    ASSERT_TRUE(writeFile(bin() + "/DOraData.dfm", "template beside the program"));
    const PreparedDataFolder prepared = prepareDataFolder(dataPlacesFor({}, bin(), "../share/zev100rs"));
    ASSERT_TRUE(prepared.ok) << prepared.error.toStdString();
    EXPECT_EQ(prepared.folder, bin());
    EXPECT_EQ(QDir::currentPath(), bin());
    EXPECT_EQ(QDir(bin()).entryList(QDir::Files), QStringList({ "DOraData.dfm" })) << "nothing seeded";
}

TEST_F(DataFolderFilesTest, RequestedFolderIsMadeAndSeeded)
{
    // Neither "calls" nor "2024" exists yet, so the whole path has to be made.
    const QString wanted = m_root.filePath("calls/2024");
    const PreparedDataFolder prepared = prepareDataFolder(dataPlacesFor(wanted, bin(), "../share/zev100rs"));
    ASSERT_TRUE(prepared.ok) << prepared.error.toStdString();
    EXPECT_EQ(QDir::currentPath(), wanted);
    EXPECT_EQ(readFile(wanted + "/multinotice/please_hold.wav"), "installed multinotice/please_hold.wav");
}

TEST_F(DataFolderFilesTest, UnusableFolderIsAClearErrorAndTheWorkingDirectoryStays)
{
    ASSERT_TRUE(writeFile(m_root.filePath("plain-file"), "x"));
    struct Case {
        QString requested;
        QString error;
    };
    // The first path exists but is a file; the second lies below that file, so no folder can be
    // made there. Each has its own message.
    const Case cases[] = {
        { m_root.filePath("plain-file"), "the data folder " + m_root.filePath("plain-file") + " is not a folder" },
        { m_root.filePath("plain-file/calls"), "cannot make the data folder " + m_root.filePath("plain-file/calls") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested.toStdString());
        // Taken anew for each row, so a row is judged only by what its own call did.
        const QString before = QDir::currentPath();
        const PreparedDataFolder prepared = prepareDataFolder(dataPlacesFor(c.requested, bin(), "../share/zev100rs"));
        EXPECT_FALSE(prepared.ok);
        EXPECT_EQ(prepared.error, c.error);
        EXPECT_EQ(QDir::currentPath(), before);
    }
}

} // namespace
