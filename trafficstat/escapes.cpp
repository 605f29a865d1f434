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

// Hands each character to `put`: a valid UTF-8 sequence whole, or one byte
// as its Latin-1 code point.
template <typename Put>
void ForEachCharacter(std::string_view bytes, Put put) {
  while (!bytes.empty()) {
    const std::size_t length = Utf8SequenceLength(bytes);
    if (length > 0) {
      put(bytes.substr(0, length), 0U);
      bytes.remove_prefix(length);
    } else {
      put(std::string_view(), static_cast<unsigned>(static_cast<unsigned char>(bytes[0])));
      bytes.remove_prefix(1);
    }
  }
}

void PutLatin1(TextOutput& out, unsigned codePoint) {
  out.Put(static_cast<char>(0xC0 | (codePoint >> 6)));
  out.Put(static_cast<char>(0x80 | (codePoint & 0x3F)));
}

void PutHex(TextOutput& out, unsigned value, int digits) {
  constexpr char kHex[] = "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out.Put(kHex[(value >> shift) & 0xF]);
}

}  // namespace

void PutJsonString(TextOutput& out, std::string_view bytes) {
  out.Put('"');
  ForEachCharacter(bytes, [&](std::string_view character, unsigned latin1) {
    if (character.empty()) return PutLatin1(out, latin1);
    const unsigned char c = static_cast<unsigned char>(character[0]);
    if (c == '"' || c == '\\') {
      out.Put('\\');
      out.Put(character);
    } else if (c < 0x20 || c == 0x7F) {
      out.Put("\\u00");
      PutHex(out, c, 2);
    } else {
      out.Put(character);
    }
  });
  out.Put('"');
}

void PutHtmlText(TextOutput& out, std::string_view bytes) {
  ForEachCharacter(bytes, [&](std::string_view character, unsigned latin1) {
    if (character.empty()) return PutLatin1(out, latin1);
    const unsigned char c = static_cast<unsigned char>(character[0]);
    switch (c) {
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
    if (c < 0x20 || c == 0x7F) return out.Put("\xEF\xBF\xBD");
    out.Put(character);
  });
}

void PutCsvField(TextOutput& out, std::string_view bytes) {
  const bool quoted = bytes.find_first_of(",\"\r\n") != std::string_view::npos ||
                      (!bytes.empty() && (bytes.front() == ' ' || bytes.back() == ' '));
  if (quoted) out.Put('"');
  ForEachCharacter(bytes, [&](std::string_view character, unsigned latin1) {
    if (character.empty()) return PutLatin1(out, latin1);
    const unsigned char c = static_cast<unsigned char>(character[0]);
    if (c == '"') out.Put('"');
    // The form has no place for control characters but the line ends.
    const bool control = (c < 0x20 && c != '\r' && c != '\n') || c == 0x7F;
    out.Put(control ? std::string_view("\xEF\xBF\xBD") : character);
  });
  if (quoted) out.Put('"');
}

void PutTerminalText(TextOutput& out, std::string_view bytes) {
  ForEachCharacter(bytes, [&](std::string_view character, unsigned latin1) {
    if (character.empty()) return PutLatin1(out, latin1);
    const unsigned char c = static_cast<unsigned char>(character[0]);
    out.Put(c < 0x20 || c == 0x7F ? std::string_view("?") : character);
  });
}

std::size_t TerminalWidth(std::string_view bytes) {
  std::size_t width = 0;
  ForEachCharacter(bytes, [&](std::string_view, unsigned) { ++width; });
  return width;
}

}  // namespace traffic::stat
