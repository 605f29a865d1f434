/*
 * Pins down how a mail request to one of the board's servers is read, refused, handed over and
 * answered. A request's first line gives the server and sender names, which are then judged
 * against the board's server list before anything is sent back. An accepted request is turned into
 * text with CR LF line ends, and the server's reply is checked and readdressed as one message. The
 * tables compare the exact words of each refusal, so a change of wording or of the order of the
 * checks shows here.
 */
#include "request_rules.h"

#include <gtest/gtest.h>

namespace traffic {
namespace {

TEST(RequestRules, ACallSignHasOneToSixLettersOrDigitsAndADigit) {
  for (std::string_view call : {"N0USR", "F6FBB", "9", "DL1ABC", "n0usr", "4X4AA"}) {
    EXPECT_TRUE(IsCallSign(call)) << call;
  }
  // The last entry is written as two literals because a hex escape takes in the hex digits that
  // follow it: \xc90 would be read as one number.
  for (std::string_view other : {"", "STAT", "N0USR1X", "N0USR-1", "N0 USR", "`id`", "$(id)", "N0US\r", "N0\x01",
                                 "N\xc9"
                                 "0"}) {
    EXPECT_FALSE(IsCallSign(other)) << VisibleText(other);
  }
}

// Blanks after "< " are skipped and the sender ends at the next blank, but the byte right after
// "<" is passed over unread, so "<N0USR" gives "0USR". Long names and control bytes come through
// whole, which leaves it to RefusalReason to reject them.
TEST(RequestRules, TheNamesAreReadAsTheServerReadsThemButNeverCut) {
  const struct {
    std::string_view request;
    const char* server;
    const char* sender;
  } cases[] = {
      {"SP STAT < N0USR\n9605\ntext\n/EX\n", "STAT", "N0USR"},
      {"SP STAT <   N0USR AND MORE\n", "STAT", "N0USR"},
      {"SP STATISTICS < LONGCALL-1\n", "STATISTICS", "LONGCALL-1"},
      {"SP STAT <N0USR\n", "STAT", "0USR"},
      {"SP STAT < N0\x01X\n", "STAT", "N0\x01X"},
      {"SP STAT\n", "STAT", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    RequestNames names = ReadRequestNames(c.request);
    EXPECT_EQ(names.serverName, c.server) << VisibleText(c.request);
    EXPECT_EQ(names.sender, c.sender) << VisibleText(c.request);
  }
}

TEST(RequestRules, NoAnswerToAServerOrToWhatIsNoCallSign) {
  BoardConfig config;
  // WP2 has a digit and would pass as a call sign, so only this list stops it, in either letter
  // case. REQDIR is listed too but is reported as no call sign, which shows that this check comes
  // before the list; a control byte is reported before both.
  config.serverNames = {"REQDIR", "STAT", "WP2"};
  const struct {
    RequestNames names;
    const char* reason;
  } cases[] = {
      {{"STAT", "N0USR"}, ""},
      {{"STAT", "WP2"}, "the sender WP2 is one of the board's servers"},
      {{"STAT", "wp2"}, "the sender wp2 is one of the board's servers"},
      {{"STAT", "REQDIR"}, "the sender \"REQDIR\" is no call sign"},
      {{"STAT", "LONGCALL-1"}, "the sender \"LONGCALL-1\" is no call sign"},
      {{"STAT", ""}, "the sender \"\" is no call sign"},
      {{"STAT", std::string("N0\0X", 4)}, "the sender \"N0\\x00X\" holds a control byte"},
      {{"STAT", "N0\x7f"}, "the sender \"N0\\x7f\" holds a control byte"},
      {{"../x", "N0USR"}, "the server name \"../x\" is no plain name"},
      {{"", "N0USR"}, "the server name \"\" is no plain name"},
  };
  for (const auto& c : cases) EXPECT_EQ(RefusalReason(c.names, config), c.reason) << c.names.sender;
}

// A bare LF becomes CR LF, a CR LF already there is not doubled, and a last line without an end
// gets one. An empty request stays empty.
TEST(RequestRules, TheRequestBecomesServerInWithCrLf) {
  EXPECT_EQ(ServerInFromRequest("SP STAT < N0USR\n9605\nline one\r\nline two\r\n\n/EX\n"),
            "SP STAT < N0USR\r\n9605\r\nline one\r\nline two\r\n\r\n/EX\r\n");
  EXPECT_EQ(ServerInFromRequest("SP STAT < N0USR\n9605"), "SP STAT < N0USR\r\n9605\r\n");
  EXPECT_EQ(ServerInFromRequest(""), "");
}

TEST(RequestRules, TheReplyComesFromTheServerAndIsOneWholeMessage) {
  RequestNames names{"STAT", "N0USR"};
  std::string addressed;
  std::string problem;
  ASSERT_TRUE(AddressReply("SP N0USR\r\nInfo from STAT\r\n\r\ntext\r\n/EX\r\n", names, addressed, problem));
  EXPECT_EQ(addressed, "SP N0USR < STAT\r\nInfo from STAT\r\n\r\ntext\r\n/EX\r\n");
  // Each reply breaks one rule. N0USRX shows that the first line is compared as a whole and not by
  // its beginning. The Ctrl-Z literal is split so that the escape does not swallow the f of "fo".
  const struct {
    std::string_view reply;
    const char* problem;
  } refused[] = {
      {"SP N1USR\r\nInfo\r\n/EX\r\n", "the reply is not addressed \"SP N0USR\""},
      {"SP N0USRX\r\nInfo\r\n/EX\r\n", "the reply is not addressed \"SP N0USR\""},
      {"SP N0USR\r\nInfo\r\n", "the reply does not end with /EX"},
      {"SP N0USR\r\nInfo\r\n/EX\r\nSP N1USR\r\nx\r\n/EX\r\n", "a line of the reply would end the message early"},
      {"SP N0USR\r\nInfo\r\n/ab\r\n/EX\r\n", "a line of the reply would end the message early"},
      {"SP N0USR\r\nIn\x1a"
       "fo\r\n/EX\r\n",
       "the reply holds a Ctrl-Z"},
      {"SP N0USR\r\nIn\nfo\r\n/EX\r\n", "the reply holds a bare CR or LF"},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(AddressReply(c.reply, names, addressed, problem)) << VisibleText(c.reply);
    EXPECT_EQ(problem, c.problem) << VisibleText(c.reply);
  }
}

}  // namespace
}  // namespace traffic
