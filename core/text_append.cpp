#include "text_append.h"

namespace traffic {
namespace {

constexpr char kCtrlZ = 26;
constexpr char kCr = '\r';
constexpr char kLf = '\n';

// Whether the bytes end with a line end as the board's readers take it: a CR,
// or a CR with its LF. An LF alone is an ordinary character to them.
bool EndsWithLineEnd(std::string_view bytes) {
  if (bytes.empty()) return false;
  if (bytes.back() == kCr) return true;
  return bytes.size() >= 2 && bytes.back() == kLf && bytes[bytes.size() - 2] == kCr;
}

}  // namespace

AppendEnd PlanAppendEnd(std::string_view tail) {
  AppendEnd end;
  end.keep = tail.size();
  const std::size_t window = tail.size() < kCtrlZWindow ? tail.size() : kCtrlZWindow;
  for (std::size_t i = tail.size() - window; i < tail.size(); ++i) {
    if (tail[i] == kCtrlZ) {
      end.keep = i;
      break;
    }
  }
  // A tail shorter than kAppendTailBytes is the whole file, so nothing kept
  // means an empty file; a full tail keeps at least the two bytes before the
  // window.
  const std::string_view kept(tail.data(), end.keep);
  end.lineEndFirst = !kept.empty() && !EndsWithLineEnd(kept);
  return end;
}

}  // namespace traffic
