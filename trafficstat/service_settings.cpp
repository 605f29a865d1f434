#include "service_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "safe_files.h"

namespace traffic::stat {
namespace {

constexpr std::size_t kMostSettingsBytes = 65536;

std::string_view TrimmedStart(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// The value after "=": quoted up to its closing quote, else the rest of the
// line without trailing blanks (or CR, for a file written on DOS).
std::string ValueOf(std::string_view text) {
  if (!text.empty() && (text.front() == '"' || text.front() == '\'')) {
    const std::size_t close = text.find(text.front(), 1);
    return std::string(text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

std::optional<std::string> FbbconfOfSettings(std::string_view text) {
  constexpr std::string_view kName = "FBBCONF=";
  constexpr std::string_view kExport = "export ";
  std::optional<std::string> value;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = TrimmedStart(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.substr(0, kExport.size()) == kExport) line = TrimmedStart(line.substr(kExport.size()));
    if (line.substr(0, kName.size()) != kName) continue;
    value = ValueOf(line.substr(kName.size()));
  }
  if (value && value->empty()) return std::nullopt;
  return value;
}

bool ReadServiceFbbconf(const std::string& path, std::string& fbbconf, std::string& problem) {
  fbbconf.clear();
  // A FIFO in its place cannot hold the run: opened without blocking, and
  // only a regular file is read.
  const int fd = OpenRegularFile(path, O_RDONLY, 0, problem);
  if (fd < 0 && errno == ENOENT) {
    problem.clear();
    return true;
  }
  if (fd < 0) return false;
  std::string text;
  const bool read = ReadAll(fd, text, kMostSettingsBytes);
  const int error = errno;
  ::close(fd);
  if (!read) {
    problem = path + ": cannot read: " + std::strerror(error);
    return false;
  }
  fbbconf = FbbconfOfSettings(text).value_or("");
  return true;
}

}  // namespace traffic::stat
