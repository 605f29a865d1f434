/*
 * Lists, finds and removes names relative to a directory descriptor that the caller keeps open and
 * owns. The lookup ignoring case tries the exact name first and reads the sorted listing only when
 * that fails.
 */
#include "directory_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace traffic {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

// A directory that cannot be opened gives an empty list, just as an empty one does.
std::vector<std::string> ListNames(int directory, bool hidden) {
  std::vector<std::string> names;
  // Opening "." anew gives a descriptor with its own read position, which closedir can close
  // without touching the caller's.
  int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return names;
  }
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if ((name.front() == '.') == hidden) names.emplace_back(name);
  }
  ::closedir(dir);
  // readdir promises no order; sorting makes the match ignoring case repeatable: for "mail.in",
  // "MAIL.IN" wins over "Mail.in".
  std::sort(names.begin(), names.end());
  return names;
}

bool Exists(int directory, const std::string& name) {
  struct stat info {};
  return ::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string FindIgnoringCase(int directory, std::string_view name) {
  std::string exact(name);
  if (Exists(directory, exact)) return exact;
  for (std::string& entry : ListNames(directory)) {
    if (EqualIgnoringCase(entry, name)) return entry;
  }
  return exact;
}

void RemoveName(int directory, const std::string& name) { ::unlinkat(directory, name.c_str(), 0); }

std::string JoinPath(const std::string& directory, std::string_view name) {
  return directory + "/" + std::string(name);
}

}  // namespace traffic
