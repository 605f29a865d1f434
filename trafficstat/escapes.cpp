#include "escapes.h"

namespace traffic::stat {
namespace {

// The length of the valid UTF-8 sequence at the start of the bytes; 0 when
// they start with none.
std::size_t Utf8SequenceLength(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned lead = byte(0);
  std::size_t length = 0;
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// A character of the bytes, as UTF-8 and as its code point.
struct Character {
  std::string_view utf8;
  unsigned codePoint;
};

unsigned CodePointOf(std::string_view sequence) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(sequence[i]); };
  switch (sequence.size()) {
    case 1:
      return byte(0);
    case 2:
      return (byte(0) & 0x1FU) << 6 | (byte(1) & 0x3FU);
    case 3:
      return (byte(0) & 0x0FU) << 12 | (byte(1) & 0x3FU) << 6 | (byte(2) & 0x3FU);
    default:
      return (byte(0) & 0x07U) << 18 | (byte(1) & 0x3FU) << 12 | (byte(2) & 0x3FU) << 6 | (byte(3) & 0x3FU);
  }
}

// Hands each character to `put`: a valid UTF-8 sequence whole, or one byte
// as its Latin-1 character in UTF-8.
template <typename Put>
void ForEachCharacter(std::string_view bytes, Put put) {
  while (!bytes.empty()) {
    const std::size_t length = Utf8SequenceLength(bytes);
    if (length > 0) {
      put(Character{bytes.substr(0, length), CodePointOf(bytes.substr(0, length))});
      bytes.remove_prefix(length);
    } else {
      const unsigned latin1 = static_cast<unsigned char>(bytes[0]);
      const char utf8[2] = {static_cast<char>(0xC0 | (latin1 >> 6)), static_cast<char>(0x80 | (latin1 & 0x3F))};
      put(Character{std::string_view(utf8, 2), latin1});
      bytes.remove_prefix(1);
    }
  }
}

// The C0 controls, DEL and the C1 controls (U+0080 to U+009F, which a byte
// 0x80 to 0x9F read as Latin-1 becomes): a terminal takes them for commands
// (0x9B is the one-byte CSI, 0x9D starts an operating system command).
bool IsControl(unsigned codePoint) { return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F); }

// The bidirectional embeddings, overrides (U+202A to U+202E) and isolates
// (U+2066 to U+2069): they turn the text that follows them around, so that a
// line shows other than what it holds.
bool IsBidiControl(unsigned codePoint) {
  return (codePoint >= 0x202A && codePoint <= 0x202E) || (codePoint >= 0x2066 && codePoint <= 0x2069);
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

void PutHex(TextOutput& out, unsigned value, int digits) {
  constexpr char kHex[] = "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out.Put(kHex[(value >> shift) & 0xF]);
}

// A cell that begins with one of these is a formula to a spreadsheet.
bool StartsFormula(std::string_view bytes) {
  return !bytes.empty() && std::string_view("=+-@\t\r").find(bytes.front()) != std::string_view::npos;
}

}  // namespace

void PutJsonString(TextOutput& out, std::string_view bytes) {
  out.Put('"');
  ForEachCharacter(bytes, [&](Character character) {
    const unsigned c = character.codePoint;
    if (c == '"' || c == '\\') {
      out.Put('\\');
      out.Put(character.utf8);
    } else if (IsControl(c) || IsBidiControl(c)) {
      // The same character, as an escape: the file shows it to no terminal.
      out.Put("\\u");
      PutHex(out, c, 4);
    } else {
      out.Put(character.utf8);
    }
  });
  out.Put('"');
}

void PutHtmlText(TextOutput& out, std::string_view bytes) {
  ForEachCharacter(bytes, [&](Character character) {
    switch (character.codePoint) {
      case '&':
        return out.Put("&amp;");
      case '<':
        return out.Put("&lt;");
      case '>':
        return out.Put("&gt;");
      case '"':
        return out.Put("&quot;");
      case '\'':
        return out.Put("&#39;");
      default:
        break;
    }
    // Control characters have no place in a page: shown as a replacement.
    out.Put(IsControl(character.codePoint) ? kReplacement : character.utf8);
  });
}

void PutCsvField(TextOutput& out, std::string_view bytes) {
  const bool quoted = bytes.find_first_of(",\"\r\n") != std::string_view::npos ||
                      (!bytes.empty() && (bytes.front() == ' ' || bytes.back() == ' ')) || StartsFormula(bytes);
  if (quoted) out.Put('"');
  // A quote before a formula's first character makes the cell text.
  if (StartsFormula(bytes)) out.Put('\'');
  ForEachCharacter(bytes, [&](Character character) {
    const unsigned c = character.codePoint;
    if (c == '"') out.Put('"');
    // The form has no place for control characters but the line ends.
    const bool control = IsControl(c) && c != '\r' && c != '\n';
    out.Put(control ? kReplacement : character.utf8);
  });
  if (quoted) out.Put('"');
}

std::string MetricsLabelValue(std::string_view bytes) {
  std::string label;
  ForEachCharacter(bytes, [&](Character character) {
    const unsigned c = character.codePoint;
    if (c == '\\' || c == '"') {
      label += '\\';
      label += character.utf8;
    } else if (c == '\n') {
      label += "\\n";
    } else {
      label += IsControl(c) || IsBidiControl(c) ? kReplacement : character.utf8;
    }
  });
  return label;
}

void PutTerminalText(TextOutput& out, std::string_view bytes) {
  ForEachCharacter(bytes, [&](Character character) {
    const unsigned c = character.codePoint;
    out.Put(IsControl(c) || IsBidiControl(c) ? std::string_view("?") : character.utf8);
  });
}

std::size_t TerminalWidth(std::string_view bytes) {
  std::size_t width = 0;
  ForEachCharacter(bytes, [&](Character) { ++width; });
  return width;
}

}  // namespace traffic::stat
