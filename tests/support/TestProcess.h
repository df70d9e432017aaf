#pragma once

#include <QByteArray>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

// Tests run in parallel, each in a process of its own: whatever the program keeps in its
// runtime folder (the single-instance lock, the meter's wake-up socket) must not meet another
// test's. Made by each test binary's main before anything reads the variable: a fresh 0700
// folder inside the runner's XDG_RUNTIME_DIR (or the temporary folder), named by
// XDG_RUNTIME_DIR for the process's life and removed with it.
class PrivateRuntimeFolder {
public:
    PrivateRuntimeFolder();
    ~PrivateRuntimeFolder();
    PrivateRuntimeFolder(const PrivateRuntimeFolder&) = delete;
    PrivateRuntimeFolder& operator=(const PrivateRuntimeFolder&) = delete;

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

} // namespace testsupport
