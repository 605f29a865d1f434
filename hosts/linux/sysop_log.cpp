#include "sysop_log.h"

#include <unistd.h>

#include <cerrno>

namespace traffic {

void SysopLog::Note(std::string_view line) {
  PutLine(line);
  Flush();
}

void SysopLog::NoteOnce(std::string_view topic, std::string_view line) {
  auto known = lastNoted_.find(topic);
  if (known != lastNoted_.end() && known->second == line) return;
  lastNoted_[std::string(topic)] = std::string(line);
  Note(line);
}

void SysopLog::Clear(std::string_view topic) {
  auto known = lastNoted_.find(topic);
  if (known != lastNoted_.end()) lastNoted_.erase(known);
}

int SysopLog::Send(std::string_view bytes) {
  // The board's texts end their lines with CR LF; the journal wants LF.
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  if (capture_ != nullptr) {
    capture_->append(text);
    return 0;
  }
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;  // a log that cannot be written stops nothing else
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace traffic
