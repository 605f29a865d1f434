// The server's reading of SERVER.IN on any bytes, as a user on the air can
// send them: the request read matches a plain reading of the two lines; a
// request is refused, answered with one whole help reply in the file its
// server name gives, or handed on with a usable period; nothing is ever
// written outside the board or beside that one reply file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "run_end.h"
#include "server_request.h"

namespace {

using traffic::fuzzing::Check;
using traffic::fuzzing::ScratchBoard;

// The dates of the first and last data lines, 960502 and 960614, are written out in HelpReply, so
// the two must change together.
const std::string kTrafficLog =
    "Log file for BYTELOG for store total mess space on disk.\r\nLog init: 960502\r\nTRAFLOG.log\r\n\r\n"
    "960502NBWW    1234\r\n960614NBALL   50\r\n";

// The two flags choose the outcome: not answerable is refused, answerable without a usable period
// gets the help reply, and both together hand the request on.
struct PlainRequest {
  std::string serverName;
  std::string sender;
  std::string period;
  bool answerable = false;
  bool usablePeriod = false;
};

// A text that begins with a space gives an empty word, so callers that allow leading spaces strip
// them first.
std::string FirstWord(std::string_view text) { return std::string(text.substr(0, text.find(' '))); }

std::string_view WithoutLeadingSpaces(std::string_view text) {
  std::size_t start = text.find_first_not_of(' ');
  // A text of spaces alone has no start, and substr would throw at npos.
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// Stops at the end of the text, where substr would throw for a larger n.
std::string_view DropFront(std::string_view text, std::size_t n) {
  return text.substr(n < text.size() ? n : text.size());
}

// Slash, backslash, dot and space are not in the set, so a name that passes cannot lead to another
// directory.
bool FitsFileName(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("_-$!#%&'()@^{}~").find(c) != std::string_view::npos;
}

PlainRequest ReadPlainly(std::string_view bytes) {
  std::vector<std::string_view> lines = traffic::fuzzing::ReferenceLines(bytes);
  std::string_view header = lines.empty() ? std::string_view() : lines[0];
  std::string_view subject = lines.size() < 2 ? std::string_view() : lines[1];

  PlainRequest request;
  std::string_view text = DropFront(header, 3);
  request.serverName = FirstWord(text).substr(0, 6);
  // Drops everything up to the mark and one character after it, whatever that is. "SP INFO < ABC"
  // becomes "INFO < ABC", the mark is at 5, seven characters go and "ABC" is left; with "<ABC" the
  // sender would be "BC".
  std::size_t mark = text.find('<');
  bool hasMark = mark != std::string_view::npos;
  text = DropFront(text, (hasMark ? mark + 1 : 0) + 1);
  request.sender = FirstWord(WithoutLeadingSpaces(text)).substr(0, 6);
  request.period = FirstWord(WithoutLeadingSpaces(subject)).substr(0, 6);

  request.answerable = !request.serverName.empty() && hasMark && !request.sender.empty();
  for (char c : request.sender) {
    auto byte = static_cast<unsigned char>(c);
    request.answerable = request.answerable && byte >= 32 && byte != 127;
  }
  for (char c : request.serverName) request.answerable = request.answerable && FitsFileName(c);
  // "96" is usable, while "9" is too short even though it is a number.
  request.usablePeriod = request.period.size() >= 2 && traffic::fuzzing::ReferenceConversion(request.period).converted;
  return request;
}

// The reply is compared byte for byte, so a change of wording in the server has to be made here
// too.
std::string HelpReply(const PlainRequest& request) {
  const std::string lines[] = {
      "SP " + request.sender,
      "Info from " + request.serverName,
      "",
      "Used to look at received byte/mess for a period to check local FWD transfer.",
      "",
      "Use subject for command. Example: <date> for interesting period.",
      "For date, use 2-6 character as 96, 9605 or 960502.",
      "Invalid date give this info. Nothing in body is used.",
      "",
      "9605   for stat abt may.",
      "960502 for day 2 in may.",
      "",
      "Logged data to use from 960502 to 960614.",
      "",
      "Thank's for using this " + request.serverName + ", server, version 960625 by OSPREY.",
      "",
      "/EX",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ScratchBoard& scratch = ScratchBoard::Get();
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Removes the reply of an earlier input, which would otherwise show up in the directory listing
  // compared below.
  scratch.RemoveAllBut({"TRAFLOG.LOG"});
  scratch.Write("TRAFLOG.LOG", kTrafficLog);
  scratch.Write("SERVER.IN", bytes);

  PlainRequest expected = ReadPlainly(bytes);
  std::vector<std::string> filesAfter = {"SERVER.IN", "TRAFLOG.LOG"};
  try {
    // Returns only for a request that is handed on; the other two outcomes arrive as a RunEnd.
    traffic::Request request = traffic::ReadRequest(scratch.Board());
    Check(expected.answerable && expected.usablePeriod, "only an answerable request with a usable period returns",
          bytes);
    Check(request.serverName.View() == expected.serverName, "the server name is read as the rules say", bytes);
    Check(request.sender.View() == expected.sender, "the sender is read as the rules say", bytes);
    for (char c : request.sender.View()) {
      Check(static_cast<unsigned char>(c) >= 32 && c != 127, "an answered sender holds no control byte", bytes);
    }
    Check(request.period.View() == expected.period, "the period is read as the rules say", bytes);
  } catch (const traffic::RunEnd& end) {
    Check(end.message.Empty(), "reading a request writes nothing on standard output", end.message.View());
    Check(!end.ioFailure, "reading a request reports no input/output failure", bytes);
    // Tested first, because a request that is not answerable gets exit code 2 and no reply file
    // even when its period is unusable as well.
    if (!expected.answerable) {
      Check(end.exitCode == 2, "a request that cannot be answered ends with exit code 2", bytes);
    } else {
      Check(!expected.usablePeriod, "a usable period is handed on, not answered with help", bytes);
      Check(end.exitCode == 0, "the help reply ends the run with exit code 0", bytes);
      std::string replyName = expected.serverName + ".MSG";
      Check(scratch.Read(replyName) == HelpReply(expected), "the reply file holds the one whole help reply",
            scratch.Read(replyName));
      // Only the help outcome adds a file; after a refusal or a request handed on, the board must
      // hold just its two inputs.
      filesAfter.push_back(replyName);
    }
  }
  // List returns sorted names, and the reply's name can fall before, between or after the other
  // two.
  std::sort(filesAfter.begin(), filesAfter.end());
  Check(ScratchBoard::List(scratch.Path()) == filesAfter, "no file but the reply file is made", bytes);
  Check(ScratchBoard::List(scratch.Outside()) == std::vector<std::string>{"board"},
        "nothing is written outside the board", bytes);
  // The listing compares names only, so the contents of both input files are checked separately.
  Check(scratch.Read("TRAFLOG.LOG") == kTrafficLog, "the traffic log is never changed");
  Check(scratch.Read("SERVER.IN") == bytes, "SERVER.IN is never changed");
  return 0;
}
