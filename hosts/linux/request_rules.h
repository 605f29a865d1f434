// What the companion accepts from a request to the statistics server before
// SIZESRV.EXE answers it, and how the answer is addressed for the daemon.
// Everything in a request comes from a user or a neighbour board.
#pragma once

#include <string>
#include <string_view>

#include "board_config.h"

namespace traffic {

// A call sign: 1 to 6 ASCII letters or digits, at least one of them a digit.
bool IsCallSign(std::string_view text);

// A byte below 32, or 127.
bool HoldsControlByte(std::string_view text);

// The two names of the daemon's header line "SP NAME < SENDER", read as
// SIZESRV.EXE reads them: the first three characters dropped, the name up
// to a blank; after the first "<" one character dropped, then blanks, the
// sender up to a blank. Here the sender is kept whole, never cut.
struct RequestNames {
  std::string serverName;
  std::string sender;
};
RequestNames ReadRequestNames(std::string_view request);

// Why the request gets no answer, or empty when it is to be answered: the
// server name must be a plain name (1 to 6 letters or digits), and the
// sender a call sign that is not one of the daemon's own servers, so that
// no reply is sent to a server (a mail loop) or to a made-up address.
std::string RefusalReason(const RequestNames& names, const BoardConfig& config);

// The daemon's request file (LF line ends, the text in CR LF) as SERVER.IN:
// every line ended by CR LF exactly once.
std::string ServerInFromRequest(std::string_view request);

// SIZESRV.EXE's reply as a message for the import file, sent by the server:
// its address line "SP SENDER" becomes "SP SENDER < NAME". False, with the
// reason, when the reply is not one whole message to the request's sender
// (ending in "/EX", with no other line the daemon would take as the end or
// the abort of a message, and no Ctrl-Z).
bool AddressReply(std::string_view reply, const RequestNames& names, std::string& addressed, std::string& problem);

// Why `message` is not a reply as the companion hands it to the daemon, or
// empty when it is: "SP SENDER < NAME" for names that RefusalReason lets
// through, then a reply that AddressReply addresses to exactly that line.
std::string HandOverRefusal(std::string_view message, const BoardConfig& config);

// Control bytes made visible (\xNN) for the sysop's log.
std::string VisibleText(std::string_view text);

}  // namespace traffic
