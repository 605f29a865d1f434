/*
 * Checks the text form of the service's checkpoint and what a restart concludes from it. One test
 * formats, parses and formats again, then feeds the parser damaged texts. The other plays out
 * kills around an append: a saved checkpoint and the log's bytes past the recorded length go into
 * RecoverCheckpoint, which settles whether the message was logged.
 */
#include "checkpoint.h"

#include <gtest/gtest.h>

namespace traffic {
namespace {

constexpr std::string_view kHeader =
    "Log file for BYTELOG for store total mess space on disk.\r\nLog init: 261223\r\nBYTELOG.log\r\n\r\n";

TEST(Checkpoint, IsWrittenAndReadBack) {
  // 4294967296 is 2^32, so these values would change if a number or a length were cut to 32 bits
  // on the way.
  const Checkpoint cases[] = {
      {101, false, 0, -1}, {4294967296ULL, true, 4294967297ULL, 0}, {7, true, 8, -1}, {7, true, 8, 123456789012LL}};
  for (const Checkpoint& c : cases) {
    Checkpoint read;
    ASSERT_TRUE(ParseCheckpoint(FormatCheckpoint(c), read)) << FormatCheckpoint(c);
    EXPECT_EQ(FormatCheckpoint(read), FormatCheckpoint(c));
  }
  EXPECT_EQ(FormatCheckpoint({101, true, 102, 84}), "fbb-traffic checkpoint 1\nlast 101\nappending 102 at 84\n");
  Checkpoint read;
  for (std::string_view bad :
       {"", "fbb-traffic checkpoint 1\n", "fbb-traffic checkpoint 1\nlast x\n", "fbb-traffic checkpoint 1\nlast 5",
        "fbb-traffic checkpoint 1\nlast 5\nappending 6 at\n",
        "fbb-traffic checkpoint 1\nlast 5\nappending 6 at 7\nmore\n", "fbb-traffic checkpoint 2\nlast 5\n"}) {
    EXPECT_FALSE(ParseCheckpoint(bad, read)) << bad;
  }
}

// A recorded length of -1 stands for no log and 0 for an empty one; for both, the whole log now is
// what was appended. Only a complete record there moves the last number from 101 to 102: the torn
// "261223NB" and a header alone leave it at 101.
TEST(Checkpoint, AfterAKillTheLogTellsWhetherTheAppendHappened) {
  std::string log = std::string(kHeader) + "261223NBWW    120\r\n";
  const auto logLength = static_cast<std::int64_t>(log.size());
  const struct {
    const char* name;
    std::int64_t recordedLength;
    std::string logNow;
    std::uint64_t lastLogged;
  } cases[] = {
      {"killed before the logger ran", logLength, log, 101},
      {"killed after the append", logLength, log + "261223NBEU    99\r\n", 102},
      {"killed after a torn write that left no line end", logLength, log + "261223NB", 101},
      {"no log before; killed before the logger ran", -1, "", 101},
      {"no log before; the logger made its header only", -1, std::string(kHeader), 101},
      {"no log before; the header and the record", -1, std::string(kHeader) + "261223NBEU    99\r\n", 102},
      {"an existing empty log, then the record", 0, "261223NBEU    99\r\n", 102},
  };
  for (const auto& c : cases) {
    Checkpoint saved{101, true, 102, c.recordedLength};
    // What a restart reads: the log past the recorded length.
    std::size_t before = c.recordedLength < 0 ? 0 : static_cast<std::size_t>(c.recordedLength);
    std::string appended = c.logNow.size() > before ? c.logNow.substr(before) : "";
    Checkpoint recovered = RecoverCheckpoint(saved, appended);
    EXPECT_EQ(recovered.lastLogged, c.lastLogged) << c.name;
    EXPECT_FALSE(recovered.appending) << c.name;
  }
  // With no append under way there is nothing to settle, and the checkpoint must come back
  // unchanged.
  Checkpoint steady{101, false, 0, -1};
  EXPECT_EQ(FormatCheckpoint(RecoverCheckpoint(steady, "")), FormatCheckpoint(steady));
}

}  // namespace
}  // namespace traffic
