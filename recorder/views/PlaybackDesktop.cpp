/*
 * Implements the desktop services with Qt's own calls and hands them out through systemDesktop as
 * one shared object without state.
 */
#include "recorder/views/PlaybackSeams.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QUrl>

namespace views {

namespace {

class SystemDesktop final : public PlaybackDesktop {
public:
    // fromLocalFile keeps characters such as # in a folder name from being read as URL syntax.
    bool openFolder(const QString& folder) override { return QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); }

    QString askSaveFileName(const QString& proposedName, const QString& suffix) override
    {
        // Copies are for the operator's own files, not the program's folder.
        QString start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // writableLocation may return an empty text or a folder not yet created.
        if (start.isEmpty() || !QDir(start).exists())
            start = QDir::homePath();
        QString filters;
        // For "wav" the list becomes "WAV files (*.wav);;All files (*)".
        if (!suffix.isEmpty())
            filters = QStringLiteral("%1 files (*.%2);;").arg(suffix.toUpper(), suffix.toLower());
        filters += QStringLiteral("All files (*)");
        return QFileDialog::getSaveFileName(nullptr, QString(), QDir(start).filePath(proposedName), filters);
    }
};

} // namespace

PlaybackDesktop& systemDesktop()
{
    // Built on the first call and kept until exit; callers must not delete it.
    static SystemDesktop desktop;
    return desktop;
}

} // namespace views
