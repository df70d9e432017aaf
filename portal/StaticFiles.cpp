/*
 * Loads a folder of web files into memory and looks them up by request path. load() walks the tree
 * and fills the map with bytes, content type and entity tag; find() only reads that map. load()
 * must have returned true before find() is used, since the page's routes rely on /index.html being
 * there.
 */
#include "portal/StaticFiles.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace portal {

namespace {

QByteArray typeOf(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == u"html")
        return "text/html; charset=utf-8";
    if (ext == u"js" || ext == u"mjs")
        return "text/javascript; charset=utf-8";
    if (ext == u"css")
        return "text/css; charset=utf-8";
    if (ext == u"json")
        return "application/json; charset=utf-8";
    if (ext == u"svg")
        return "image/svg+xml";
    if (ext == u"png")
        return "image/png";
    if (ext == u"ico")
        return "image/x-icon";
    if (ext == u"txt")
        return "text/plain; charset=utf-8";
    // Also reached by files without a suffix.
    return "application/octet-stream";
}

// Paths the page routes itself (a copied link): answered with the page.
bool pageRoute(const QString& path)
{
    // "/call/" is a prefix, so "/call/a/7" gets the page too, while the other routes must match
    // exactly: "/log/" does not.
    return path == u"/" || path.startsWith(QStringLiteral("/call/")) || path == u"/stations" || path == u"/log"
        || path == u"/users";
}

} // namespace

bool StaticFiles::load(const QString& root, QString& problem)
{
    m_files.clear();
    // The canonical path is empty when the folder does not exist.
    const QString base = QFileInfo(root).canonicalFilePath();
    if (base.isEmpty()) {
        problem = QStringLiteral("the page's folder %1 is not there").arg(root);
        return false;
    }
    QDirIterator it(base, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString full = it.next();
        // Keeps the leading slash, so keys look like request paths: with base "/srv/web",
        // "/srv/web/js/app.js" becomes "/js/app.js".
        const QString rel = full.mid(base.size());
        // Only what the page loads: its sources, not the package tooling beside them.
        if (rel.startsWith(QStringLiteral("/node_modules/")) || rel.startsWith(QStringLiteral("/tests/"))
            || rel.endsWith(QStringLiteral("package.json")) || rel.endsWith(QStringLiteral("package-lock.json")))
            continue;
        QFile file(full);
        if (!file.open(QIODevice::ReadOnly)) {
            problem = QStringLiteral("cannot read %1: %2").arg(full, file.errorString());
            return false;
        }
        File f { file.readAll(), typeOf(full), {} };
        // The tag follows from the content alone, so an unchanged file keeps it across restarts.
        // HTTP wants the quotes as part of the value.
        f.etag = '"' + QCryptographicHash::hash(f.bytes, QCryptographicHash::Sha256).toHex().left(24) + '"';
        m_files.insert(rel, std::move(f));
    }
    if (!m_files.contains(QStringLiteral("/index.html"))) {
        problem = QStringLiteral("the page's folder %1 holds no index.html").arg(root);
        return false;
    }
    return true;
}

const StaticFiles::File* StaticFiles::find(const QString& path) const
{
    if (pageRoute(path))
        return &*m_files.constFind(QStringLiteral("/index.html"));
    const auto it = m_files.constFind(path);
    // The pointer leads into the map, so it is valid only until the next load().
    return it == m_files.constEnd() ? nullptr : &*it;
}

} // namespace portal
