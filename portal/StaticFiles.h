#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace portal {

// The page's files, read once at start from the web root (they are small and change only
// with the package): the server never touches the disk to answer for them.
class StaticFiles {
public:
    struct File {
        QByteArray bytes;
        QByteArray type;
        QByteArray etag;
    };

    // False with problem set when the folder or its index.html cannot be read.
    bool load(const QString& root, QString& problem);

    // The file for a request path: "/" and the page's own routes ("/call/...") give
    // index.html; nullptr for anything else not there.
    const File* find(const QString& path) const;

private:
    QHash<QString, File> m_files; // by path from the root, "/app.js"
};

} // namespace portal
