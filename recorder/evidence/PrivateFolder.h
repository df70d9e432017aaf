#pragma once

#include <QString>

#include <atomic>

namespace evidence {

// The data folder is its user's alone: the folder 0700, every file in it 0600 (its owner's
// bits kept, so a program file there stays runnable), whatever the umask was.

// Files made from now on by this process are its user's only (umask 077).
void restrictUmask();

struct FolderNarrowing {
    bool narrowed = false; // the folder was open to others and is 0700 now
    unsigned previousMode = 0; // its permission bits before
    QString problem; // set when it could not be narrowed
};
// Narrows the folder itself (quick; whoever is not its user can then reach nothing in it).
FolderNarrowing narrowFolder(const QString& folder);

// Takes the group's and others' rights off everything under folder (symbolic links are not
// followed); returns how many files and folders were narrowed. Stops early when stop is set.
// A walk over every recording: for a worker thread.
int narrowTree(const QString& folder, const std::atomic<bool>* stop = nullptr);

} // namespace evidence
