/*
 * Turns a checkpoint into a short text and back, and settles after a restart what became of an
 * announced append. The text is a fixed first line, a "last" line and, only while an append is
 * under way, an "appending" line. Parsing eats the text from the front and accepts nothing left
 * over; recovery then weighs the parsed state against what the log gained.
 */
#include "checkpoint.h"

#include <charconv>
#include <cstdint>

namespace traffic {
namespace {

constexpr std::string_view kFirstLine = "fbb-traffic checkpoint 1\n";
constexpr int kLogHeaderLines = 4;

// On success the label and digits are gone from `text`; on failure `text` may already have lost
// the label. A sign, a blank or a number beyond 64 bits fails.
bool ReadNumber(std::string_view& text, std::string_view label, std::uint64_t& value) {
  if (text.substr(0, label.size()) != label) return false;
  text.remove_prefix(label.size());
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

bool ReadChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::string FormatCheckpoint(const Checkpoint& checkpoint) {
  std::string text(kFirstLine);
  text += "last " + std::to_string(checkpoint.lastLogged) + "\n";
  if (checkpoint.appending) {
    text += "appending " + std::to_string(checkpoint.appendingNumber) + " at " + std::to_string(checkpoint.logLength) +
            "\n";
  }
  return text;
}

bool ParseCheckpoint(std::string_view text, Checkpoint& checkpoint) {
  checkpoint = Checkpoint{};
  if (text.substr(0, kFirstLine.size()) != kFirstLine) return false;
  text.remove_prefix(kFirstLine.size());
  if (!ReadNumber(text, "last ", checkpoint.lastLogged) || !ReadChar(text, '\n')) return false;
  if (text.empty()) return true;
  std::uint64_t length = 0;
  if (!ReadNumber(text, "appending ", checkpoint.appendingNumber)) return false;
  // The unsigned reader refuses "-1", so it is matched here; removing 6 of the 7 characters leaves
  // the newline for the check shared with the other branch.
  if (text.substr(0, 7) == " at -1\n") {
    text.remove_prefix(6);
    checkpoint.logLength = -1;
  } else if (ReadNumber(text, " at ", length) && length <= INT64_MAX) {
    checkpoint.logLength = static_cast<std::int64_t>(length);
  } else {
    return false;
  }
  if (!ReadChar(text, '\n') || !text.empty()) return false;
  // Set last, so a text refused halfway never leaves an append announced.
  checkpoint.appending = true;
  return true;
}

bool AppendReachedLog(const Checkpoint& checkpoint, std::string_view appended) {
  std::string_view added = appended.substr(0, kAppendedBytesRead);
  int lines = 0;
  for (std::size_t at = added.find("\r\n"); at != std::string_view::npos; at = added.find("\r\n", at + 2)) ++lines;
  // With no log before, four lines are a header alone (4 > 4 fails) and a fifth is the record;
  // with a log, one complete line is enough.
  return lines > (checkpoint.logLength < 0 ? kLogHeaderLines : 0);
}

Checkpoint RecoverCheckpoint(const Checkpoint& saved, std::string_view appended) {
  Checkpoint recovered = saved;
  if (!saved.appending) return recovered;
  // With last 41 and appending 42, a grown log gives 42; otherwise 41 stays and 42 is still to be
  // logged. The comparison keeps `lastLogged` from going back.
  if (AppendReachedLog(saved, appended) && saved.appendingNumber > recovered.lastLogged) {
    recovered.lastLogged = saved.appendingNumber;
  }
  recovered.appending = false;
  recovered.appendingNumber = 0;
  recovered.logLength = -1;
  return recovered;
}

}  // namespace traffic
