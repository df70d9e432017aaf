#pragma once

#include <QString>

namespace platform {

// The programs' own folder inside the user's runtime folder: the single-instance sockets and
// locks live there. The runtime folder itself is never changed (it may be shared, /tmp with
// its sticky bit, by everyone); only the folder of our own is made, user-only (0700).
inline constexpr char kRuntimeFolderName[] = "ZEV100RS";

struct RuntimeFolder {
    QString path; // the programs' folder; empty when refused
    QString problem; // why it was refused, for the operator
};

// The runtime folder is XDG_RUNTIME_DIR, or without it "runtime-<user>" in the temporary
// folder (as the toolkit takes it). A runtime folder that does not exist yet is made, the
// user's own and 0700. One that is not the user's own, or is no folder, is refused, and so is
// an entry of our name in it that is not a folder of the user's own (a link, someone else's).
// Thread rules: any thread; it looks at the file system afresh on each call.
RuntimeFolder stationRuntimeFolder();

} // namespace platform
