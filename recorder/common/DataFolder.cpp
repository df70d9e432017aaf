#include "recorder/common/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString kTemplate = QStringLiteral("DOraData.dfm");
const QString kDatabase = QStringLiteral("DOraData.fdb");
const QString kNoticeFolder = QStringLiteral("multinotice");

bool isWritableFolder(const QString& folder)
{
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable();
}

// Copied whole, then moved into place without replacing anything (QFile::copy): a copy
// that fails half way leaves nothing, and a file the user put there in the meantime wins.
void copyIfMissing(const QString& from, const QString& to, const QString& name, SeedResult& result)
{
    if (QFileInfo::exists(to))
        return;
    QFile source(from);
    if (!source.copy(to)) {
        if (!QFileInfo::exists(to))
            result.failed << QStringLiteral("%1: %2").arg(name, source.errorString());
        return;
    }
    // The installed files are read-only to the user; the copies are the user's to edit.
    QFile::setPermissions(to, QFile::permissions(to) | QFile::ReadOwner | QFile::WriteOwner);
    result.copied << name;
}

void seedFiles(const QDir& resources, const QString& folder, const QString& subfolder, const QStringList& patterns,
    SeedResult& result)
{
    const QStringList names = resources.entryList(patterns, QDir::Files | QDir::Readable, QDir::Name);
    if (names.isEmpty())
        return;
    const QString prefix = subfolder.isEmpty() ? QString() : subfolder + QLatin1Char('/');
    if (!subfolder.isEmpty() && !QDir(folder).mkpath(subfolder)) {
        result.failed << QStringLiteral("%1: cannot make the folder").arg(subfolder);
        return;
    }
    for (const QString& name : names)
        copyIfMissing(resources.filePath(name), folder + QLatin1Char('/') + prefix + name, prefix + name, result);
}

} // namespace

bool holdsResources(const QString& folder)
{
    const QDir dir(folder);
    return !folder.isEmpty()
        && (QFileInfo(dir.filePath(kTemplate)).isFile() || QFileInfo(dir.filePath(kDatabase)).isFile());
}

PlaceFacts lookAt(const DataPlaces& places)
{
    PlaceFacts facts;
    facts.programHoldsResources = holdsResources(places.programFolder);
    facts.programWritable = isWritableFolder(places.programFolder);
    facts.shareHoldsResources = holdsResources(places.shareFolder);
    return facts;
}

DataFolderChoice chooseDataFolder(const DataPlaces& places, const PlaceFacts& facts)
{
    DataFolderChoice choice;
    if (!places.requested.isEmpty()) {
        choice.kind = DataFolderKind::Requested;
        choice.folder = QDir::cleanPath(QDir::current().absoluteFilePath(places.requested));
    } else if (facts.programHoldsResources && facts.programWritable) {
        choice.kind = DataFolderKind::ProgramFolder;
        choice.folder = QDir::cleanPath(QDir(places.programFolder).absolutePath());
        return choice; // as it always worked: nothing is copied
    } else {
        choice.kind = DataFolderKind::UserFolder;
        if (places.userFolder.isEmpty())
            return choice; // no home to keep anything in
        choice.folder = QDir::cleanPath(QDir(places.userFolder).absolutePath());
    }
    const QString resources = facts.programHoldsResources ? places.programFolder
        : facts.shareHoldsResources                       ? places.shareFolder
                                                          : QString();
    if (!resources.isEmpty()) {
        const QString from = QDir::cleanPath(QDir(resources).absolutePath());
        if (from != choice.folder)
            choice.seedFrom = from;
    }
    return choice;
}

SeedResult seedDataFolder(const QString& resources, const QString& folder)
{
    SeedResult result;
    const QDir source(resources);
    seedFiles(source, folder, {},
        { QStringLiteral("lang.ini"), QStringLiteral("lang_*.ini"), kTemplate, QStringLiteral("auto_notice.wav") },
        result);
    seedFiles(QDir(source.filePath(kNoticeFolder)), folder, kNoticeFolder, { QStringLiteral("*.wav") }, result);
    return result;
}

PreparedDataFolder prepareDataFolder(const DataPlaces& places)
{
    const DataFolderChoice choice = chooseDataFolder(places, lookAt(places));
    PreparedDataFolder prepared;
    prepared.folder = choice.folder;
    if (choice.folder.isEmpty()) {
        prepared.error = QStringLiteral("no data folder: the user's home folder is not known");
        return prepared;
    }
    const QFileInfo info(choice.folder);
    if (info.exists() && !info.isDir()) {
        prepared.error = QStringLiteral("the data folder %1 is not a folder").arg(choice.folder);
        return prepared;
    }
    if (!info.exists() && !QDir().mkpath(choice.folder)) {
        prepared.error = QStringLiteral("cannot make the data folder %1").arg(choice.folder);
        return prepared;
    }
    if (!isWritableFolder(choice.folder)) {
        prepared.error = QStringLiteral("cannot write in the data folder %1").arg(choice.folder);
        return prepared;
    }
    if (!choice.seedFrom.isEmpty())
        prepared.warnings = seedDataFolder(choice.seedFrom, choice.folder).failed;
    if (!QDir::setCurrent(choice.folder)) {
        prepared.error = QStringLiteral("cannot work in the data folder %1").arg(choice.folder);
        return prepared;
    }
    prepared.ok = true;
    return prepared;
}

DataPlaces dataPlacesFor(const QString& requested, const QString& programFolder, const QString& shareFromPrograms)
{
    DataPlaces places;
    places.requested = requested;
    places.programFolder = programFolder;
    places.shareFolder = QDir::cleanPath(programFolder + QLatin1Char('/') + shareFromPrograms);
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!dataHome.isEmpty())
        places.userFolder = dataHome + QStringLiteral("/ZEV100RS");
    return places;
}

QString resourceFolder(const DataPlaces& places)
{
    return holdsResources(places.programFolder) ? places.programFolder : places.shareFolder;
}
