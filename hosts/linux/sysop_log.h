// The sysop's log of the companion: its standard error, which systemd puts
// in the journal. One line per note, LF-ended.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "text_output.h"

namespace traffic {

class SysopLog final : public TextOutput {
 public:
  // Writes to `fd`; with `capture`, collects the lines there instead (tests).
  explicit SysopLog(int fd, std::string* capture = nullptr)
      : TextOutput(storage_, sizeof storage_, "SysopLog"), fd_(fd), capture_(capture) {}

  // One line, written at once.
  void Note(std::string_view line);
  // The same, unless it is the very line noted last under `topic`: a
  // condition that lasts (a held lock, a missing file) is told once.
  void NoteOnce(std::string_view topic, std::string_view line);
  // Forgets what `topic` last said, so that the next note is told again.
  void Clear(std::string_view topic);

 protected:
  int Send(std::string_view bytes) override;

 private:
  int fd_;
  std::string* capture_;
  std::map<std::string, std::string, std::less<>> lastNoted_;  // topic -> its last line
  char storage_[kOutputBufferBytes];
};

}  // namespace traffic
