/*
 * Gives a test a temporary directory to act as a board, runs programs in it and makes raw bytes
 * readable. A test writes its input through TempBoard, runs a program with Path() as the working
 * directory, then reads or lists what is left there. ProgramPath picks the executable,
 * ProgramStart turns it into a ChildStart, and RunProcess passes that to RunChild and reduces the
 * ending to an exit code with both outputs. The environment variables are read on each call, so a
 * change takes effect at the next one.
 */
#include "board_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace traffic::testing {
namespace fs = std::filesystem;

TempBoard::TempBoard() {
  std::string pattern = (fs::temp_directory_path() / "board-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempBoard::~TempBoard() {
  // An exception leaving a destructor would end the whole test program, so errors from the cleanup
  // go into a code that is dropped.
  std::error_code ignored;
  // Leave nothing behind, even files a test made read-only.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::string TempBoard::PathOf(std::string_view name) const { return path_ + "/" + std::string(name); }

void TempBoard::Write(std::string_view name, std::string_view bytes) const {
  fs::path target = PathOf(name);
  fs::create_directories(target.parent_path());
  std::ofstream file(target, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + target.string());
}

std::string TempBoard::Read(std::string_view name) const {
  std::ifstream file(PathOf(name), std::ios::binary);
  if (!file) return "<missing>";
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

bool TempBoard::Exists(std::string_view name) const {
  std::error_code ignored;
  // Looks at the entry itself without following a link, so a symbolic link to nothing still
  // exists.
  return fs::symlink_status(PathOf(name), ignored).type() != fs::file_type::not_found;
}

void TempBoard::MakeDirectory(std::string_view name) const { fs::create_directories(PathOf(name)); }

void TempBoard::Symlink(std::string_view target, std::string_view name) const {
  // The target is stored as given: a relative one is resolved from the link's own directory, not
  // from the test's.
  fs::create_symlink(std::string(target), PathOf(name));
}

std::vector<std::string> TempBoard::List(std::string_view directory) const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory.empty() ? path_ : PathOf(directory))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ProgramPath(std::string_view boardName) {
  const char* directory = std::getenv("TRAFFIC_BIN_DIR");
  const char* suffix = std::getenv("TRAFFIC_PROGRAM_SUFFIX");
  // A variable set to an empty string counts as unset and gives the built-in value. With directory
  // "/b" and suffix ".exe", BYTELOG becomes "/b/BYTELOG.exe".
  return std::string(directory != nullptr && *directory != '\0' ? directory : TRAFFIC_BIN_DIR) + "/" +
         std::string(boardName) + (suffix != nullptr && *suffix != '\0' ? suffix : TRAFFIC_PROGRAM_SUFFIX);
}

ChildStart ProgramStart(const std::string& program, const std::vector<std::string>& args, const std::string& directory,
                        const std::string& argv0) {
  ChildStart start;
  // The child changes to `directory` before the program is executed, so a relative path would be
  // looked up in the wrong place.
  std::string absolute = fs::absolute(program).string();
  const char* runner = std::getenv("TRAFFIC_PROGRAM_RUNNER");
  if (runner != nullptr && *runner != '\0') {
    start.executable = runner;
    start.argv = {runner, absolute};
  } else {
    start.executable = absolute;
    start.argv = {argv0.empty() ? absolute : argv0};
  }
  start.argv.insert(start.argv.end(), args.begin(), args.end());
  start.directory = directory;
  return start;
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args, const std::string& directory,
                         const std::string& argv0) {
  return RunProcess(ProgramStart(program, args, directory, argv0));
}

ProcessResult RunProcess(ChildStart start) {
  ChildRun run = RunChild(std::move(start));
  // A death by signal and a passed time limit both become -1; the signal number is not carried
  // over.
  return {run.ending.exited ? run.ending.exitCode : -1, std::move(run.out), std::move(run.err)};
}

std::string Visible(std::string_view bytes) {
  std::string shown;
  for (char byte : bytes) {
    // Where char is signed, a byte such as 0xE9 would be negative, fail the range test below and
    // print as eight hex digits.
    auto c = static_cast<unsigned char>(byte);
    switch (c) {
      case '\r':
        shown += "\\r";
        break;
      case '\n':
        // The escape is followed by a real line break, so long output stays readable line by line.
        shown += "\\n\n";
        break;
      case '\\':
        // Doubling keeps a backslash and r in the text apart from a real CR.
        shown += "\\\\";
        break;
      default:
        // Ctrl-Z (26) shows as \x1a and a tab as \x09.
        if (c < 32 || c >= 127) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          shown += hex;
        } else {
          shown += static_cast<char>(c);
        }
    }
  }
  return shown;
}

std::string TodayStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%y%m%d", &local);
  return stamp;
}

// {"a", "b"} gives "a\r\nb\r\n". An empty list gives an empty text, while one empty line gives a
// single CR LF.
std::string CrLf(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text.append(line);
    text.append("\r\n");
  }
  return text;
}

}  // namespace traffic::testing
