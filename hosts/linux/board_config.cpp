#include "board_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace traffic {
namespace {

// A configuration file larger than this is no configuration file.
constexpr off_t kMostConfigBytes = 1 << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The daemon keeps a key by its first four characters and compares it
// without regard to case: "MESSAGES", "messages" and "mess" are one key.
bool SameKey(std::string_view written, std::string_view wanted) {
  written = written.substr(0, 4);
  wanted = wanted.substr(0, 4);
  if (written.size() != wanted.size()) return false;
  for (size_t i = 0; i < written.size(); ++i) {
    if (Lower(written[i]) != Lower(wanted[i])) return false;
  }
  return true;
}

std::string PathValue(std::string_view value) {
  while (value.size() > 1 && value.back() == '/') value.remove_suffix(1);
  return std::string(value);
}

struct ConfigLine {
  std::string_view key;
  std::string_view value;
};

// One line: leading blanks, the key up to a blank or `=`, then whatever
// follows the first `=`; a line without `=` has an empty value.
std::optional<ConfigLine> SplitLine(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  if (line.empty() || line.front() == '#') return std::nullopt;
  size_t keyEnd = 0;
  while (keyEnd < line.size() && !IsBlank(line[keyEnd]) && line[keyEnd] != '=') ++keyEnd;
  ConfigLine parsed{line.substr(0, keyEnd), {}};
  size_t equals = line.find('=');
  if (equals != std::string_view::npos) parsed.value = TrimBlanks(line.substr(equals + 1));
  return parsed;
}

bool ReadWholeFile(const std::string& path, std::string& text, std::string& problem) {
  // Non-blocking, so a FIFO put in place of the file cannot stall the open;
  // it is then refused as no regular file.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    problem = path + ": cannot read the board's configuration: " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMostConfigBytes) {
    close(fd);
    problem = path + ": the board's configuration is not a regular file of at most 1 MiB";
    return false;
  }
  text.clear();
  char block[8192];
  for (;;) {
    ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      problem = path + ": cannot read the board's configuration: " + std::strerror(errno);
      close(fd);
      return false;
    }
    if (got == 0) break;
    text.append(block, static_cast<size_t>(got));
    if (text.size() > static_cast<size_t>(kMostConfigBytes)) break;
  }
  close(fd);
  return true;
}

}  // namespace

std::string BoardConfigPath(std::string_view given, const char* fbbconfEnvironment) {
  if (!given.empty()) return std::string(given);
  if (fbbconfEnvironment != nullptr && *fbbconfEnvironment != '\0') return fbbconfEnvironment;
  return std::string(kDefaultBoardConfigPath);
}

bool ParseBoardConfig(std::string_view text, const std::string& path, BoardConfig& config, std::string& problem) {
  config = BoardConfig{};
  config.path = path;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    std::optional<ConfigLine> parsed = SplitLine(line);
    if (!parsed) continue;
    // A later line of the same key replaces an earlier one, as in the daemon.
    if (SameKey(parsed->key, "data")) {
      config.dataDir = PathValue(parsed->value);
    } else if (SameKey(parsed->key, "messages")) {
      config.messDir = PathValue(parsed->value);
    } else if (SameKey(parsed->key, "import")) {
      config.importFile = PathValue(parsed->value);
    } else if (SameKey(parsed->key, "sdir")) {
      config.serverDir = PathValue(parsed->value);
    } else if (SameKey(parsed->key, "fdir")) {
      config.filterDir = PathValue(parsed->value);
    } else if (SameKey(parsed->key, "server")) {
      std::string_view value = parsed->value;
      size_t nameEnd = 0;
      while (nameEnd < value.size() && !IsBlank(value[nameEnd])) ++nameEnd;
      if (nameEnd > 0) config.serverNames.emplace_back(value.substr(0, nameEnd));
    }
  }
  // The daemon's built-in paths (/var/ax25/fbb) are not where Debian keeps
  // the board (/var/lib/ax25/fbb): each path must be written out.
  const struct {
    const std::string& value;
    const char* what;
  } needed[] = {{config.dataDir, "\"data\" (the data directory, holding dirmes.sys)"},
                {config.messDir, "\"messages\" (the directory of the message files)"},
                {config.importFile, "\"import\" (the import file, mail.in)"}};
  for (const auto& key : needed) {
    if (key.value.empty()) {
      problem = path + ": no " + key.what + " line; add it with the board's real path";
      return false;
    }
  }
  return true;
}

bool ReadBoardConfig(const std::string& path, BoardConfig& config, std::string& problem) {
  std::string text;
  if (!ReadWholeFile(path, text, problem)) return false;
  return ParseBoardConfig(text, path, config, problem);
}

std::string StatisticsDirectory(const BoardConfig& config) {
  if (config.dataDir == "/") return "/stat";
  return config.dataDir + "/stat";
}

bool IsBoardServer(const BoardConfig& config, std::string_view name) {
  for (const std::string& server : config.serverNames) {
    if (server.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) same = Lower(server[i]) == Lower(name[i]);
    if (same) return true;
  }
  return false;
}

}  // namespace traffic
