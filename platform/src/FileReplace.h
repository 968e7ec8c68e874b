#pragma once
// The platform layer's whole-file writes (the registry stand-in's values, the firewall
// stand-in's list): the bytes go to a fresh temporary file beside the file, which is
// flushed to disk and renamed over it, and the folder is flushed after the rename, so that
// a crash or a power loss leaves the old file or the new one, never an empty or partial one.
// (The layers above use core/AtomicFile, which this layer cannot include.)

#include <functional>
#include <string>
#include <sys/types.h>

namespace platform {

// 0666 less the process's umask: the mode a file made by an ordinary open gets.
mode_t ordinaryFileMode();

// prepare, when given, runs on the temporary file's descriptor before it is flushed (to
// hand it to another owner) and may fail the write. False with errno set when a step
// fails; the old file is then untouched and no temporary file is left.
bool replaceFileContents(const std::string& path, const std::string& bytes, mode_t mode,
                         const std::function<bool(int fd)>& prepare = {});

}  // namespace platform
