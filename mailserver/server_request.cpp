#include "server_request.h"

#include "reply_messages.h"
#include "run_end.h"
#include "text_output.h"
#include "whole_number.h"

namespace traffic {
namespace {

constexpr std::string_view kRequestFile = "SERVER.IN";
constexpr int kUnanswerable = 2;

constexpr std::size_t kHeaderLead = 3;  // "SP " or whatever stands there
constexpr std::size_t kMinimumPeriod = 2;

// The two lines of the request that the server uses; the body is never read.
struct RequestLines {
  LineText header;
  LineText subject;
};

constexpr char kCtrlZ = 26;

// SERVER.IN read by the rules of the board's text files, as far as the
// request's two lines reach: a CR ends a line and an LF right after it
// belongs to the line end, a Ctrl-Z or the physical end ends the file, and a
// line keeps its first 255 characters. A read that fails ends the reading.
struct RequestFile {
  const OpenFile* file = nullptr;
  std::size_t pos = 0;
  std::size_t end = 0;
  bool ended = false;   // the physical end or a Ctrl-Z was met
  bool failed = false;  // a read failed
  char block[512];
};

// The next byte without taking it; -1 at the end of the file or after a
// failed read.
int PeekByte(RequestFile& in) {
  if (in.pos == in.end) {
    if (in.ended || in.failed) return -1;
    std::size_t got = 0;
    if (TryReadSome(*in.file, in.block, sizeof in.block, got) != 0) {
      in.failed = true;
      return -1;
    }
    in.pos = 0;
    in.end = got;
    if (got == 0) {
      in.ended = true;
      return -1;
    }
  }
  if (in.block[in.pos] == kCtrlZ) {
    in.ended = true;
    in.pos = in.end;
    return -1;
  }
  return static_cast<unsigned char>(in.block[in.pos]);
}

// The next line; false when a read failed before its end, and the line is
// lost.
bool ReadRequestLine(RequestFile& in, LineText& line) {
  for (int c = PeekByte(in); c >= 0; c = PeekByte(in)) {
    ++in.pos;
    if (c == '\r') {
      if (PeekByte(in) == '\n') ++in.pos;
      return true;
    }
    line.Append(static_cast<char>(c));
  }
  if (!in.failed) return true;
  line.Clear();
  return false;
}

// A failed read is no failure here: what could not be read counts as empty,
// and an empty request is then refused or answered with the help reply. The
// lines read before it stand.
RequestLines ReadRequestLines(const OpenFile& file) {
  RequestLines lines;
  RequestFile in;
  in.file = &file;
  if (ReadRequestLine(in, lines.header)) ReadRequestLine(in, lines.subject);
  return lines;
}

std::string_view DropFront(std::string_view text, std::size_t n) {
  return Slice(text, n < text.size() ? n : text.size());
}

std::string_view SkipSpaces(std::string_view text) {
  std::size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string_view() : Slice(text, start);
}

// The text up to its first space, or all of it.
std::string_view FirstWord(std::string_view text) { return Slice(text, 0, text.find(' ')); }

// Characters that a DOS file name may hold besides letters and digits; with
// them a server name can name nothing but a file of the board's directory.
bool FitsFileName(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("_-$!#%&'()@^{}~").find(c) != std::string_view::npos;
}

// The server name picks the reply file and the sender goes into the board's
// import file, both straight from the request: only a request whose name
// stays inside the board's directory and whose sender is one call sign on
// one line is answered.
bool CanBeAnswered(const Request& request, bool hasAddressMark) {
  if (request.serverName.Empty()) return false;
  for (char c : request.serverName.View()) {
    if (!FitsFileName(c)) return false;
  }
  if (!hasAddressMark || request.sender.Empty()) return false;
  // An LF would start a line of its own in the reply file, a Ctrl-Z end
  // the board's import of it, and no call sign holds a control byte.
  for (char c : request.sender.View()) {
    if (IsControlByte(c)) return false;
  }
  return true;
}

bool IsUsablePeriod(const ShortText& period) {
  if (period.Length() < kMinimumPeriod) return false;
  return ConvertWholeNumber(period.View()).Converted();
}

}  // namespace

Request ReadRequest(BoardDirectory board) {
  OpenAttempt attempt = TryOpenForReading(board, kRequestFile);
  if (!attempt.file.IsOpen()) EndRun(kUnanswerable);
  RequestLines lines = ReadRequestLines(attempt.file);
  attempt.file = OpenFile();  // closed; SERVER.IN stays as the board wrote it

  Request request;
  std::string_view text = DropFront(lines.header.View(), kHeaderLead);
  request.serverName.Assign(FirstWord(text));
  // The sender follows the first "<" after one separating character. Without
  // a "<" only the first character goes.
  std::size_t mark = text.find('<');
  bool hasAddressMark = mark != std::string_view::npos;
  text = DropFront(text, (hasAddressMark ? mark + 1 : 0) + 1);
  request.sender.Assign(FirstWord(SkipSpaces(text)));

  request.period.Assign(FirstWord(SkipSpaces(lines.subject.View())));

  if (!CanBeAnswered(request, hasAddressMark)) EndRun(kUnanswerable);
  if (!IsUsablePeriod(request.period)) WriteHelpReply(board, request);
  return request;
}

}  // namespace traffic
