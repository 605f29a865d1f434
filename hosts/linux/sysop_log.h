// The sysop's log of the companion: its standard error, which systemd puts
// in the journal. One line per note, LF-ended. The journal dates each line
// itself; where the log is a file of its own (the init script's
// /var/log/fbb-traffic.log, a cron line's 2>>FILE), each line starts with
// its local time instead.
#pragma once

#include <ctime>
#include <map>
#include <string>
#include <string_view>

#include "text_output.h"

namespace traffic {

// Whether lines written to `fd` need a date of their own: `fd` is a regular
// file, and not the journal's stream. `journalStream` is JOURNAL_STREAM as
// systemd sets it ("device:inode" of the stream it hands over), or null.
// A terminal, a pipe (cron's mail, a test) or the journal dates nothing.
bool LinesNeedDates(int fd, const char* journalStream);

// The date a line starts with: the local time as 2026-12-25T21:14:03+0000.
std::string LineDate(std::time_t at);

// The bytes as the sysop's log holds them: each CR LF (within `bytes`) as
// LF, and `date` before each line; `atLineStart` tells whether `bytes`
// begins a line, and is left telling whether the next bytes will.
std::string LogLines(std::string_view bytes, std::string_view date, bool& atLineStart);

// Writes all of `text` to `fd`, going on after an interrupted write; false
// when the descriptor takes no more.
bool WriteAll(int fd, std::string_view text);

class SysopLog final : public TextOutput {
 public:
  // Writes to `fd`, dating its lines where LinesNeedDates says so (with the
  // environment's JOURNAL_STREAM); with `capture`, collects the lines there
  // instead, undated (tests).
  explicit SysopLog(int fd, std::string* capture = nullptr);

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
  bool dated_;
  bool atLineStart_ = true;                                    // the next byte sent begins a line
  std::map<std::string, std::string, std::less<>> lastNoted_;  // topic -> its last line
  char storage_[kOutputBufferBytes];
};

}  // namespace traffic
