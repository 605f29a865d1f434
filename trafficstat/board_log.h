// The installed board's statistics directory, from the board daemon's
// configuration.
#pragma once

#include <string_view>

#include "default_log.h"

namespace traffic::stat {

BoardLogDirectory BoardStatisticsDirectory(std::string_view conf);

}  // namespace traffic::stat
