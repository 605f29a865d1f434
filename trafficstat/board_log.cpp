#include "board_log.h"

namespace traffic::stat {

BoardLogDirectory BoardStatisticsDirectory(std::string_view conf) {
  // MERGE: the one place that reads the board daemon's configuration, through
  // traffic_board_config (hosts/linux/board_config.h). Wire it in as:
  //   BoardConfig config;
  //   BoardLogDirectory board;
  //   if (!ReadBoardConfig(BoardConfigPath(conf, std::getenv("FBBCONF")), config, board.problem)) return board;
  //   board.statistics = StatisticsDirectory(config);
  //   return board;
  // and link trafficstat_run to traffic_board_config in trafficstat/CMakeLists.txt.
  (void)conf;
  return BoardLogDirectory{std::nullopt, "this build reads no board daemon configuration"};
}

}  // namespace traffic::stat
