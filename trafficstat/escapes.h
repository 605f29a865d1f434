// Bytes of the log (areas, letters) and the log's path written into JSON,
// HTML, CSV and terminal text. The log stores bytes as they came: valid UTF-8
// passes through, and each byte of anything else is read as Latin-1, so the
// output is always valid UTF-8 and nothing is lost.
#pragma once

#include <string>
#include <string_view>

#include "text_output.h"

namespace traffic::stat {

// The control characters are C0, DEL and C1 (U+0080 to U+009F); the
// bidirectional controls are the embeddings, overrides and isolates (U+202A
// to U+202E, U+2066 to U+2069).
//
// A JSON string, quotes included; control and bidirectional characters as
// \u escapes.
void PutJsonString(TextOutput& out, std::string_view bytes);
// HTML text or attribute value, with & < > " ' as references and control
// characters as U+FFFD.
void PutHtmlText(TextOutput& out, std::string_view bytes);
// One CSV field, quoted when it holds a comma, a quote, CR, LF or a leading
// or trailing blank; other control characters become U+FFFD. A field that
// begins with = + - @, a tab or CR, which a spreadsheet would take for a
// formula, is quoted and gets a ' before it.
void PutCsvField(TextOutput& out, std::string_view bytes);
// A label value of the metrics formats, as it stands between the quotes:
// \\, \" and \n for a backslash, a quote and LF, as both Prometheus text
// formats want them; other control and bidirectional characters as U+FFFD,
// as on the page, so that no legend or terminal shows a command. Given as a
// string, since texts that differ in the log can give the same label.
std::string MetricsLabelValue(std::string_view bytes);
// Terminal text: control and bidirectional characters shown as "?".
void PutTerminalText(TextOutput& out, std::string_view bytes);
// The display width of terminal text as PutTerminalText writes it.
std::size_t TerminalWidth(std::string_view bytes);

}  // namespace traffic::stat
