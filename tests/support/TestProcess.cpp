/*
 * Points XDG_RUNTIME_DIR at a fresh temporary folder while the object lives and puts the earlier
 * state back afterwards.
 */
#include "support/TestProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace testsupport {

PrivateRuntimeFolder::PrivateRuntimeFolder()
    : m_previous(qgetenv("XDG_RUNTIME_DIR"))
    , m_hadPrevious(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
{
    const QString given = QFile::decodeName(m_previous);
    // A parent that is missing, not a folder or not writable is passed over for the temporary
    // folder.
    const QString parent
        = !given.isEmpty() && QFileInfo(given).isDir() && QFileInfo(given).isWritable() ? given : QDir::tempPath();
    m_folder = std::make_unique<QTemporaryDir>(parent + QStringLiteral("/test-XXXXXX"));
    if (!m_folder->isValid()) {
        std::fprintf(stderr, "no private runtime folder in %s: %s\n", qUtf8Printable(parent),
            qUtf8Printable(m_folder->errorString()));
        return;
    }
    // QTemporaryDir makes it 0700 already, as the runtime folder must be.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_folder->path()));
}

PrivateRuntimeFolder::~PrivateRuntimeFolder()
{
    // qgetenv gives an empty array for both an unset and an empty variable, so the flag decides
    // which state returns.
    if (m_hadPrevious)
        qputenv("XDG_RUNTIME_DIR", m_previous);
    else
        qunsetenv("XDG_RUNTIME_DIR");
}

} // namespace testsupport
