#include "board_log.h"

#include <cstdlib>

#include "board_config.h"

namespace traffic::stat {

// The board daemon's configuration read as the companion service reads it:
// `conf`, else FBBCONF, else the daemon's own default file.
BoardLogDirectory BoardStatisticsDirectory(std::string_view conf) {
  BoardConfig config;
  BoardLogDirectory board;
  if (!ReadBoardConfig(BoardConfigPath(conf, std::getenv("FBBCONF")), config, board.problem)) return board;
  board.statistics = StatisticsDirectory(config);
  return board;
}

}  // namespace traffic::stat
