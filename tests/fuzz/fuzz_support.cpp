/*
 * Support for fuzz targets: a scratch directory for board files, input files held in memory, and
 * plain reference versions of line splitting and number conversion to compare results with.
 * FuzzInput hands out the fuzzer's bytes from the front, and PadToBlockEdge places a text across
 * the edge of a read block. Failures go through Check, which removes the scratch directory and
 * aborts. The directory's path is therefore kept outside ScratchBoard too: its constructor sets
 * that copy and its destructor clears it.
 */
#include "fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/buffer_sizes.h"

namespace traffic::fuzzing {
namespace fs = std::filesystem;

namespace {

constexpr char kCtrlZ = 26;
constexpr std::size_t kLineCapacity = 255;
// The line reader's first read: one block.
constexpr std::size_t kFirstRead = kReadBlockBytes;

std::string Shown(std::string_view bytes) {
  std::string shown;
  for (char byte : bytes.substr(0, 400)) {
    auto c = static_cast<unsigned char>(byte);
    // The backslash is escaped as well, so a \x in the output always begins an escaped byte.
    if (c >= 32 && c < 127 && c != '\\') {
      shown += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      shown += hex;
    }
  }
  if (bytes.size() > 400) shown += "...";
  return shown;
}

}  // namespace

namespace {

// The scratch board's directory, for Check to remove: abort runs no
// destructor.
std::string& ScratchDirectory() {
  // First used inside ScratchBoard's constructor, so it is complete before the static board is and
  // destroyed after it; the board's destructor can still clear it.
  static std::string directory;
  return directory;
}

}  // namespace

void Check(bool holds, const char* what, std::string_view detail) {
  if (holds) return;
  std::fprintf(stderr, "broken invariant: %s\n", what);
  if (!detail.empty()) std::fprintf(stderr, "  %s\n", Shown(detail).c_str());
  if (!ScratchDirectory().empty()) {
    // The error_code form keeps a failed removal from throwing, so abort is still reached.
    std::error_code ignored;
    fs::remove_all(ScratchDirectory(), ignored);
  }
  std::abort();
}

ScratchBoard& ScratchBoard::Get() {
  static ScratchBoard board;
  return board;
}

ScratchBoard::ScratchBoard() {
  std::error_code ignored;
  fs::path base = fs::is_directory("/dev/shm", ignored) && ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm")
                                                                                           : fs::temp_directory_path();
  std::string pattern = (base / "traffic-fuzz-XXXXXX").string();
  // mkdtemp replaces the X's in place, so afterwards pattern holds the real name.
  Check(::mkdtemp(pattern.data()) != nullptr, "a scratch directory can be made", pattern);
  outside_ = pattern;
  ScratchDirectory() = outside_;
  // The board sits one level down, so a file written as ../x still falls within outside_ and is
  // removed with it.
  path_ = outside_ + "/board";
  fs::create_directory(path_);
}

ScratchBoard::~ScratchBoard() {
  std::error_code ignored;
  fs::remove_all(outside_, ignored);
  ScratchDirectory().clear();
}

void ScratchBoard::Write(std::string_view name, std::string_view bytes) const {
  fs::path target = fs::path(path_) / std::string(name);
  fs::create_directories(target.parent_path());
  std::ofstream file(target, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Check(static_cast<bool>(file), "the scratch board can be written", target.string());
}

// A missing file reads as an empty string, the same as an empty file.
std::string ScratchBoard::Read(std::string_view name) const {
  std::ifstream file(fs::path(path_) / std::string(name), std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void ScratchBoard::RemoveAllBut(const std::vector<std::string>& keep) const {
  // List returns a finished copy of the names, so removing entries does not disturb a directory
  // walk.
  for (const std::string& name : List(path_)) {
    if (std::find(keep.begin(), keep.end(), name) != keep.end()) continue;
    std::error_code ignored;
    fs::remove_all(fs::path(path_) / name, ignored);
  }
}

std::vector<std::string> ScratchBoard::List(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  // Directory order is unspecified; sorting makes results comparable between runs.
  std::sort(names.begin(), names.end());
  return names;
}

OpenFile MemoryFile(std::string_view bytes) {
  int fd = ::memfd_create("fuzz-input", MFD_CLOEXEC);
  Check(fd >= 0, "a file in memory can be made");
  OpenFile file(fd);
  std::size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from where it stopped.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    Check(n > 0, "the file in memory can be written");
    done += static_cast<std::size_t>(n);
  }
  // Writing left the offset at the end, where a reader would find nothing.
  Check(::lseek(fd, 0, SEEK_SET) == 0, "the file in memory can be rewound");
  return file;
}

// Splits the bytes before the first Ctrl-Z at each CR, skipping one LF right after it; an LF
// elsewhere stays in its line. "a\r\nb\rc" gives a, b and c, and a closing CR adds no empty line.
// The views point into bytes, which must outlive them.
std::vector<std::string_view> ReferenceLines(std::string_view bytes) {
  std::string_view text = bytes.substr(0, bytes.find(kCtrlZ));
  std::vector<std::string_view> lines;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t cr = text.find('\r', i);
    std::size_t end = cr == std::string_view::npos ? text.size() : cr;
    std::string_view line = text.substr(i, end - i);
    // Only the stored line is cut to 255. The scan goes on from the CR, so the excess is dropped
    // and does not become a line.
    lines.push_back(line.substr(0, kLineCapacity));
    i = end + 1;
    if (cr != std::string_view::npos && i < text.size() && text[i] == '\n') ++i;
  }
  return lines;
}

ReferenceNumber ReferenceConversion(std::string_view text) {
  // The digits are checked for form first; a value too large is then found
  // by comparing the significant digits with the limit as texts, and the
  // value itself comes from the C library.
  auto fail = [](std::size_t index) { return ReferenceNumber{false, 0, index + 1}; };
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  // Nothing follows the blanks, sign or $, so the failure lies one past the end: "-$" gives 3.
  if (i == text.size()) return fail(i);

  const std::string_view allowed = hex ? "0123456789ABCDEFabcdef" : "0123456789";
  std::string_view digits = text.substr(i);
  std::size_t badAt = digits.find_first_not_of(allowed);

  // Where the digits read so far first exceed the limit, if they do.
  std::string limit = hex ? (negative ? "80000000" : "7fffffff") : (negative ? "2147483648" : "2147483647");
  std::string significant;
  std::size_t overflowAt = std::string_view::npos;
  for (std::size_t d = 0; d < digits.size() && d != badAt; ++d) {
    char c = digits[d];
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    // Leading zeros are left out so that lengths can be compared. At equal length, text order is
    // number order, as lower-case letters sort after digits.
    if (significant.empty() && c == '0') continue;
    significant += c;
    if (significant.size() > limit.size() || (significant.size() == limit.size() && significant > limit)) {
      overflowAt = d;
      break;
    }
  }
  // The loop stops at the first bad character, so an overflow found lies before it and is reported
  // first: "99999999999x" fails at 10.
  if (overflowAt != std::string_view::npos) return fail(i + overflowAt);
  if (badAt != std::string_view::npos) return fail(i + badAt);
  // 64 bits hold 2147483648, so negating it afterwards gives the lowest 32-bit value without
  // overflow.
  std::int64_t value = significant.empty() ? 0 : std::strtoll(significant.c_str(), nullptr, hex ? 16 : 10);
  return ReferenceNumber{true, negative ? -value : value, 0};
}

std::uint8_t FuzzInput::Byte() {
  // Input that has run out yields zeros, so short inputs still decode.
  if (rest_.empty()) return 0;
  auto byte = static_cast<std::uint8_t>(rest_.front());
  rest_.remove_prefix(1);
  return byte;
}

std::string_view FuzzInput::Take(std::size_t n) {
  // substr stops at the end, so fewer than n bytes may come back.
  std::string_view taken = rest_.substr(0, n);
  rest_.remove_prefix(taken.size());
  return taken;
}

std::string PadToBlockEdge(std::string_view text, std::size_t shortOfBlock) {
  // The text starts shortOfBlock bytes before the end of the first block; with 3, its fourth byte
  // opens the next. A larger count than the block gives no filler.
  std::size_t fill = kFirstRead - (shortOfBlock < kFirstRead ? shortOfBlock : kFirstRead);
  std::string padded;
  padded.reserve(fill + text.size());
  padded.assign(fill, 'f');
  // Filler lines are 246 characters, below the 255 limit. The condition keeps a CR LF pair whole;
  // what follows the last pair runs into the text's first line.
  for (std::size_t at = 246; at + 1 < fill; at += 248) {
    padded[at] = '\r';
    padded[at + 1] = '\n';
  }
  padded += text;
  return padded;
}

}  // namespace traffic::fuzzing
