#include "board_log.h"

#include <cstdlib>

#include "board_config.h"
#include "service_settings.h"

namespace traffic::stat {

// The board daemon's configuration read as the companion service reads it:
// `conf`, else FBBCONF, else the FBBCONF of the service's settings file,
// else the daemon's own default file.
BoardLogDirectory BoardStatisticsDirectory(std::string_view conf) {
  BoardConfig config;
  BoardLogDirectory board;
  const char* fbbconf = std::getenv("FBBCONF");
  std::string fromSettings;
  if (conf.empty() && (fbbconf == nullptr || *fbbconf == '\0')) {
    if (!ReadServiceFbbconf(std::string(kServiceSettingsPath), fromSettings, board.problem)) return board;
    fbbconf = fromSettings.c_str();
  }
  if (!ReadBoardConfig(BoardConfigPath(conf, fbbconf), config, board.problem)) return board;
  board.statistics = StatisticsDirectory(config);
  return board;
}

}  // namespace traffic::stat
