// Directories a service running as root (or as the board's own user) may
// write into: no one but root and that user may change what their names
// lead to. A directory fails when it belongs to another user, or when its
// group or others may write to it, unless it is sticky (/tmp), so that
// nobody can rename another's entries in it. Every directory on the way
// from / is checked, after symbolic links are resolved, the way a login
// daemon checks the way to a user's keys.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "board_config.h"

namespace traffic {

// Why `info` (of the directory `path`) cannot be trusted by a service of
// user `user`, or empty: "PATH: owner N, mode 0777: ...; refused".
std::string UntrustedDirectoryReason(const std::string& path, const struct stat& info, uid_t user);

// The same for a directory only the service writes: it must belong to
// `user` and neither its group nor others may write to it, sticky or not.
std::string UnprivateDirectoryReason(const std::string& path, const struct stat& info, uid_t user);

// Opens `path` (O_DIRECTORY, close-on-exec) after checking it and every
// directory above it. `path` itself holds the board's own files: others may
// not write to it even when it is sticky. Returns the descriptor, or -1
// with `problem`.
int OpenTrustedDirectory(const std::string& path, uid_t user, std::string& problem);

// The same check, the directory closed again: false with `problem`.
bool CheckTrustedDirectory(const std::string& path, uid_t user, std::string& problem);

// A file the service takes its orders from (its configuration, the programs
// it runs): after its links are resolved, a regular file that belongs to
// root or `user` and that neither its group nor others may write, on a way
// that OpenTrustedDirectory allows (its own directory may be sticky). False
// with `problem`.
bool CheckTrustedFile(const std::string& path, uid_t user, std::string& problem);

// Opens the directory `name` in the open directory `parent` without
// following a symbolic link, creating it with `mode` when `mode` is not 0
// and it is missing, and checks that it is private to `user`. `shown` is
// its path for the messages. Returns the descriptor, or -1 with `problem`
// (errno ENOENT when it is missing and not to be made).
int OpenPrivateDirectoryAt(int parent, std::string_view name, const std::string& shown, mode_t mode, uid_t user,
                           std::string& problem);

// The board's directories besides its data directory that the service
// reads or writes: the messages directory and the import file's directory,
// each checked as OpenTrustedDirectory checks the data directory. False
// with `problem`, which names the key of the configuration.
bool CheckBoardDirectories(const BoardConfig& config, uid_t user, std::string& problem);

// Whether two stats are of the same file.
inline bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace traffic
