// The board daemon's configuration file, read the way the daemon reads it:
// "key = value" lines, a line starting with `#` is a comment, a key counts
// by its first four letters in any case ("mess" is "messages", "impo" is
// "import"), and of two lines with the same key the later one holds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace traffic {

struct BoardConfig {
  std::string path;                      // the configuration file that was read
  std::string dataDir;                   // "data"
  std::string messDir;                   // the messages directory
  std::string importFile;                // "import"
  std::vector<std::string> serverNames;  // NAME of each "server = NAME prog desc" line
  std::string serverDir;                 // "sdir", empty when the file has none
  std::string filterDir;                 // "fdir", empty when the file has none
};

// Where the daemon's own build looks when no configuration names a path.
inline constexpr std::string_view kDefaultBoardConfigPath = "/etc/ax25/fbb/fbb.conf";

// The configuration file: `given` when not empty, else $FBBCONF (fbbconfEnvironment, may be null), else
// /etc/ax25/fbb/fbb.conf.
std::string BoardConfigPath(std::string_view given, const char* fbbconfEnvironment);

// Reads it. False, with `problem` a one-line message naming the file or the missing key, when it cannot be read or
// lacks a key that is needed.
bool ReadBoardConfig(const std::string& path, BoardConfig& config, std::string& problem);

// The same rules on text already in memory (the file's contents); `path`
// only names the file in `problem`.
bool ParseBoardConfig(std::string_view text, const std::string& path, BoardConfig& config, std::string& problem);

// The statistics directory: <data>/stat.
std::string StatisticsDirectory(const BoardConfig& config);

// True when `name` is one of the daemon's servers (letter case ignored, as
// the daemon matches a message's "to" against its servers).
bool IsBoardServer(const BoardConfig& config, std::string_view name);

}  // namespace traffic
