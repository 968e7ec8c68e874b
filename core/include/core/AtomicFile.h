#pragma once
// Writing a whole file so that a crash, a power loss or a full disk never leaves it half
// written or empty: the bytes go to a fresh temporary file beside it, which is flushed to
// disk and then renamed over the old file; the folder is flushed after the rename, so that
// the rename itself is on disk too.

#include <string>
#include <sys/types.h>

// The mode argument that keeps the permission bits of the file being replaced (a new file
// gets 0666 less the umask).
constexpr mode_t kModeOfReplacedFile = static_cast<mode_t>(-1);

// Replaces the file at path with bytes; the file gets the given permission bits (0600 for
// files that hold credentials). False on failure, with the reason in *error when given; the
// old file is then untouched and no temporary file is left behind.
bool writeFileAtomically(const std::string& path, const std::string& bytes, mode_t mode,
                         std::string* error = nullptr);
