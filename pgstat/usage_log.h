// The usage log "PG.LOG": one line per run of the PG program, for the sysop
// to read, with the parameters the board passed and the moment of the run.
#pragma once

#include <array>
#include <string_view>

#include "board_files.h"
#include "date_stamps.h"
#include "fixed_text.h"

namespace traffic {

inline constexpr std::size_t kPgParameterCount = 5;

// Parameters 1 to 5 of a report run (index 0 is parameter 1); all empty in a
// help run.
using PgParameters = std::array<LineText, kPgParameterCount>;

// Adds the usage line to "PG.LOG", creating the file with its header first
// when there is none. A failure ends the run with the run-time error report.
void AppendUsageLine(BoardDirectory board, const PgParameters& parameters, std::string_view displayName,
                     const DateStamp& dateStamp, const DateTimeStamp& dateTimeStamp);

}  // namespace traffic
