/*
 * These checks stand on both sides of SIZESRV.EXE and work on text alone, with no shared state. On
 * the way in, ReadRequestNames splits the header line without judging it, RefusalReason judges the
 * two names, and ServerInFromRequest rewrites the line ends. On the way out, AddressReply checks
 * the whole reply before putting the server's name on its first line. HandOverRefusal later runs
 * the same checks on a stored message by undoing that change and repeating it. RefusalReason has
 * to pass before the names go into a file name or an address line.
 */
#include "request_rules.h"

#include <cstdio>

namespace traffic {
namespace {

constexpr std::size_t kLongestName = 6;

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Letters and digits alone leave no room for a slash, dot or blank, which matters because the
// server name becomes part of a file name in the statistics directory.
bool IsPlainName(std::string_view text) {
  if (text.empty() || text.size() > kLongestName) return false;
  for (char c : text) {
    if (!IsLetter(c) && !IsDigit(c)) return false;
  }
  return true;
}

std::string_view FirstLine(std::string_view text) {
  std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string_view UpToBlank(std::string_view text) { return text.substr(0, text.find(' ')); }

// Only `line` is folded to upper case, so `word` must be given in upper case or it never matches.
bool StartsWithIgnoringCase(std::string_view line, std::string_view word) {
  if (line.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = line[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

bool IsCallSign(std::string_view text) {
  if (!IsPlainName(text)) return false;
  for (char c : text) {
    if (IsDigit(c)) return true;
  }
  return false;
}

bool HoldsControlByte(std::string_view text) {
  for (char c : text) {
    // Without the cast, bytes from 128 up would be negative where char is signed and would count
    // as control bytes.
    if (static_cast<unsigned char>(c) < 32 || c == 127) return true;
  }
  return false;
}

RequestNames ReadRequestNames(std::string_view request) {
  std::string_view line = FirstLine(request);
  // "SP STAT < N0CALL" becomes "STAT < N0CALL", which gives the names STAT and N0CALL. The count
  // is clamped because removing more than the view holds is undefined.
  line.remove_prefix(line.size() < 3 ? line.size() : 3);
  RequestNames names;
  names.serverName = UpToBlank(line);
  std::size_t lt = line.find('<');
  // The sender stays empty here, and RefusalReason then turns the request down because an empty
  // text is no call sign.
  if (lt == std::string_view::npos) return names;
  line.remove_prefix(lt + 1);
  if (!line.empty()) line.remove_prefix(1);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  names.sender = UpToBlank(line);
  return names;
}

std::string RefusalReason(const RequestNames& names, const BoardConfig& config) {
  if (!IsPlainName(names.serverName))
    return "the server name \"" + VisibleText(names.serverName) + "\" is no plain name";
  // IsCallSign would refuse such a sender too; asking first gives the log the more exact reason.
  if (HoldsControlByte(names.sender)) return "the sender \"" + VisibleText(names.sender) + "\" holds a control byte";
  if (!IsCallSign(names.sender)) return "the sender \"" + VisibleText(names.sender) + "\" is no call sign";
  if (IsBoardServer(config, names.sender)) return "the sender " + names.sender + " is one of the board's servers";
  return {};
}

std::string ServerInFromRequest(std::string_view request) {
  std::string text;
  text.reserve(request.size() + request.size() / 16 + 2);
  // A last line without LF still gets its CR LF, while a final LF adds no empty line: "a\r\r\nb"
  // becomes "a\r\nb\r\n". An empty request gives an empty text.
  while (!request.empty()) {
    std::size_t end = request.find('\n');
    std::string_view line = request.substr(0, end);
    request.remove_prefix(end == std::string_view::npos ? request.size() : end + 1);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    text.append(line);
    text.append("\r\n");
  }
  return text;
}

bool AddressReply(std::string_view reply, const RequestNames& names, std::string& addressed, std::string& problem) {
  std::string address = "SP " + names.sender + "\r\n";
  // The CR LF is part of the comparison, so a longer call sign that merely begins with the
  // sender's does not match.
  if (reply.substr(0, address.size()) != address) {
    problem = "the reply is not addressed \"SP " + names.sender + "\"";
    return false;
  }
  if (reply.find('\x1a') != std::string_view::npos) {
    problem = "the reply holds a Ctrl-Z";
    return false;
  }
  constexpr std::string_view kEnd = "\r\n/EX\r\n";
  // The CR LF that ends the address line may also be the one that opens kEnd, hence the 2 taken
  // off. For N0CALL the shortest reply is "SP N0CALL\r\n/EX\r\n": 11 + 7 - 2 = 16 bytes. The size
  // test comes first so that the substr after it starts inside the reply.
  if (reply.size() < address.size() + kEnd.size() - 2 || reply.substr(reply.size() - kEnd.size()) != kEnd) {
    problem = "the reply does not end with /EX";
    return false;
  }
  // The 2 added back keeps the CR LF of the last text line in the body; in the 16-byte reply the
  // body is empty.
  std::string_view body = reply.substr(address.size(), reply.size() - address.size() - kEnd.size() + 2);
  while (!body.empty()) {
    std::size_t end = body.find("\r\n");
    std::string_view line = body.substr(0, end);
    body.remove_prefix(end == std::string_view::npos ? body.size() : end + 2);
    // The lines were cut at CR LF, so a CR or LF still inside one stands alone.
    if (line.find('\n') != std::string_view::npos || line.find('\r') != std::string_view::npos) {
      problem = "the reply holds a bare CR or LF";
      return false;
    }
    // The match is on the start of the line and ignores case, so "/exit" is refused as well.
    if (StartsWithIgnoringCase(line, "/EX") || StartsWithIgnoringCase(line, "/AB")) {
      problem = "a line of the reply would end the message early";
      return false;
    }
  }
  addressed = "SP " + names.sender + " < " + names.serverName + "\r\n";
  addressed.append(reply.substr(address.size()));
  return true;
}

std::string HandOverRefusal(std::string_view message, const BoardConfig& config) {
  std::size_t end = message.find("\r\n");
  std::string_view line = message.substr(0, end);
  std::size_t lt = line.find(" < ");
  if (end == std::string_view::npos || line.substr(0, 3) != "SP " || lt == std::string_view::npos) {
    return "its first line \"" + VisibleText(line.substr(0, 80)) + "\" is no address \"SP CALL < SERVER\"";
  }
  RequestNames names;
  // In "SP N0CALL < STAT" the separator is at 9, so the sender is the 6 characters from 3 on. In
  // "SP < STAT" it is at 2 and the count wraps round, so the sender becomes "< STAT", which
  // RefusalReason refuses.
  names.sender = line.substr(3, lt - 3);
  names.serverName = line.substr(lt + 3);
  std::string refusal = RefusalReason(names, config);
  if (!refusal.empty()) return refusal;
  std::string reply = "SP " + names.sender + "\r\n" + std::string(message.substr(end + 2));
  std::string addressed;
  std::string problem;
  if (!AddressReply(reply, names, addressed, problem)) return problem;
  if (addressed != message) return "its first line is no address \"SP CALL < SERVER\"";
  return {};
}

std::string VisibleText(std::string_view text) {
  std::string shown;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped too, so that a "\x0a" typed as text shows as "\x5cx0a" and cannot
    // be taken for a real LF.
    if (byte < 32 || byte >= 127 || c == '\\') {
      char escaped[8];
      static_cast<void>(std::snprintf(escaped, sizeof escaped, "\\x%02x", byte));
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace traffic
