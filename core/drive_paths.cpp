// Names as DOS and Windows spell them (drive_paths.h).
#include "drive_paths.h"

#include "fixed_text.h"

namespace traffic {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "\x", "C:x" and "C:\x".
bool StartsOutsideBoard(std::string_view name) {
  return (!name.empty() && IsSeparator(name.front())) || (name.size() >= 2 && name[1] == ':');
}

}  // namespace

std::string_view FileNameOf(std::string_view path) {
  std::size_t cut = path.find_last_of("/\\:");
  return cut == std::string_view::npos ? path : Slice(path, cut + 1);
}

SystemPath BoardPathBefore(BoardDirectory board, std::string_view name) {
  SystemPath path;
  if (!board.path.empty() && !StartsOutsideBoard(name)) {
    path.Append(board.path);
    if (!IsSeparator(board.path.back())) path.Append('\\');
  }
  return path;
}

}  // namespace traffic
