// Files the companion and the server adapter open in directories that the
// board and its users can reach: never through a symlink, never a FIFO or a
// device (which could stall the board's statistics for ever), and written so
// that a crash leaves either the old file or the new one whole.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "write_all.h"

namespace traffic {

// Opens `path` with `flags` (O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC added) and
// keeps it only when it is a regular file; O_NONBLOCK is then taken off
// again. Returns the descriptor, or -1 with errno set (ENOENT for a missing
// file, EINVAL for one that is no regular file) and `problem`
// naming the file.
int OpenRegularFile(const std::string& path, int flags, mode_t mode, std::string& problem);

// The same for `name` in the open directory `directory`; `shown` is the
// file's path for the messages.
int OpenRegularFileAt(int directory, const std::string& name, const std::string& shown, int flags, mode_t mode,
                      std::string& problem);

// A new file `prefix` + six random characters in the open directory
// `directory`, mode 0600, opened for reading and writing (close-on-exec):
// its descriptor, its name in `name`; -1 with errno when none was made.
int MakeTemporaryFileAt(int directory, std::string_view prefix, std::string& name);

// Reads the whole file (at most `most` bytes; the rest is left unread).
bool ReadAll(int fd, std::string& bytes, std::size_t most);

// Puts `bytes` in place as `directory/name`, mode 0600: written to a
// temporary file made by mkstemp in the same directory, renamed over the
// name, so that the name always holds the old file or the new one, whole.
// `durable`: the file and the directory are flushed to the disk as well, so
// that this holds across a crash of the system too.
bool ReplaceFile(const std::string& directory, std::string_view name, std::string_view bytes, std::string& problem,
                 bool durable = true);

// The same in the open directory `directory`, whose path `shown` is for the
// messages.
bool ReplaceFileAt(int directory, const std::string& shown, std::string_view name, std::string_view bytes,
                   std::string& problem, bool durable = true);

// `path`'s directory part ("." when it has none) and its last component.
std::string DirectoryOf(const std::string& path);

}  // namespace traffic
