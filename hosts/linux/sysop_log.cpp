/*
 * Sends the sysop's notes as LF-ended lines to one descriptor, or into a string when a capture is
 * given. Note puts its line into the TextOutput buffer and flushes it; Send then converts the
 * bytes with LogLines and writes them. Whether lines are dated is settled once, in the
 * constructor, while atLineStart_ carries over from one Send to the next.
 */
#include "sysop_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace traffic {

bool LinesNeedDates(int fd, const char* journalStream) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (journalStream == nullptr) return true;
  std::string self = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  return self != journalStream;
}

std::string LineDate(std::time_t at) {
  std::tm local{};
  char text[40];
  if (::localtime_r(&at, &local) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0) {
    return "(no time)";
  }
  return text;
}

SysopLog::SysopLog(int fd, std::string* capture)
    : TextOutput(storage_, sizeof storage_, "SysopLog"),
      fd_(fd),
      capture_(capture),
      dated_(capture == nullptr && LinesNeedDates(fd, std::getenv("JOURNAL_STREAM"))) {}

void SysopLog::Note(std::string_view line) {
  PutLine(line);
  Flush();
}

void SysopLog::NoteOnce(std::string_view topic, std::string_view line) {
  auto known = lastNoted_.find(topic);
  // Only the topic's last line is compared, so A, B, A under one topic is written three times.
  if (known != lastNoted_.end() && known->second == line) return;
  lastNoted_[std::string(topic)] = std::string(line);
  Note(line);
}

void SysopLog::Clear(std::string_view topic) {
  auto known = lastNoted_.find(topic);
  if (known != lastNoted_.end()) lastNoted_.erase(known);
}

std::string LogLines(std::string_view bytes, std::string_view date, bool& atLineStart) {
  std::string text;
  text.reserve(bytes.size() + date.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    // The date waits for a line's first byte, so text ending in LF leaves no stray date: "a\r\nb"
    // with date "D " becomes "D a\nD b".
    if (atLineStart) text += date;
    text += bytes[i];
    atLineStart = bytes[i] == '\n';
  }
  return text;
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too, since retrying without progress could loop forever.
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int SysopLog::Send(std::string_view bytes) {
  // The board's texts end their lines with CR LF; the journal wants LF. A
  // line longer than the buffer comes in pieces: only its first is dated.
  std::string text = LogLines(bytes, dated_ ? LineDate(std::time(nullptr)) + " " : std::string(), atLineStart_);
  if (capture_ != nullptr) {
    capture_->append(text);
    return 0;
  }
  WriteAll(fd_, text);  // a log that cannot be written stops nothing else
  return 0;
}

}  // namespace traffic
