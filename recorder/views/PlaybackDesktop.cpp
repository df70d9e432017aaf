#include "recorder/views/PlaybackSeams.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

namespace views {

namespace {

class SystemDesktop final : public PlaybackDesktop {
public:
    void openFolder(const QString& folder) override { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); }

    QString askSaveFileName(const QString& proposedName) override
    {
        return QFileDialog::getSaveFileName(nullptr, QString(), proposedName, QStringLiteral("All files (*.*)"));
    }
};

} // namespace

PlaybackDesktop& systemDesktop()
{
    static SystemDesktop desktop;
    return desktop;
}

} // namespace views
