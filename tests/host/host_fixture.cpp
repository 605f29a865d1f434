/*
 * Builds the on-disk state a board daemon would leave, runs the service's programs on it as
 * separate processes, and reads back what they logged. A ScratchBoard's constructor makes the
 * directories and the configuration first; its write methods then place directory records and
 * message texts there. The run helpers pass that configuration on, by option or environment, so
 * each test stays within its own temporary folder.
 */
#include "host_fixture.h"

#include <algorithm>
#include <utility>

namespace traffic::testing {

std::string DirectoryRecordBytes(const DirectoryLayout& layout, char type, std::uint64_t number, std::int64_t size,
                                 std::string_view area) {
  std::string bytes(layout.recordSize, '\0');
  bytes[0] = type;
  bytes[1] = type == 0 ? '\0' : 'N';
  // Stores the low byte first, in as many bytes as the layout's long has: 70000 (0x11170) becomes
  // 70 11 01 and zeros. With a four-byte long, higher bits are dropped.
  auto put = [&](std::size_t offset, std::uint64_t value) {
    for (std::size_t i = 0; i < layout.longSize; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
  };
  put(layout.numberOffset, number);
  put(layout.sizeOffset, static_cast<std::uint64_t>(size));
  put(layout.dateOffset, 850000000);
  // A longer area is cut at the field's size, so it cannot run into the fields after it.
  std::copy_n(area.data(), std::min(area.size(), kAreaFieldSize), bytes.begin() + static_cast<long>(layout.areaOffset));
  return bytes;
}

ScratchBoard::ScratchBoard(std::string dataName) : dataName_(std::move(dataName)) {
  folder_.MakeDirectory(dataName_);
  // MessageFilePath picks the folder by the number's last digit (101 goes to mail1), so all ten
  // must exist.
  for (int i = 0; i < 10; ++i) folder_.MakeDirectory("mail/mail" + std::to_string(i));
  folder_.Write("conf/fbb.conf",
                "# scratch board\n"
                "data = " +
                    Data() +
                    "\n"
                    "messages = " +
                    folder_.PathOf("mail") +
                    "\n"
                    "import = " +
                    Import() +
                    "\n"
                    "server = STAT sizesrv Traffic statistics\n"
                    "server = REQDIR reqdir Directory request\n");
}

void ScratchBoard::WriteDirectory(std::uint64_t lastNumber, const std::string& records) const {
  folder_.Write(dataName_ + "/dirmes.sys",
                DirectoryRecordBytes(NativeDirectoryLayout(), 'B', lastNumber, 0, "") + records);
}

void ScratchBoard::WriteText(std::uint64_t number, std::string_view text) const {
  std::string path = MessageFilePath(folder_.PathOf("mail"), number);
  // Write takes a name relative to the folder, so the folder's path and the slash after it are cut
  // off.
  folder_.Write(path.substr(folder_.Path().size() + 1), text);
}

std::string ScratchBoard::LogRecords() const {
  std::string log = folder_.Read(dataName_ + "/stat/BYTELOG.log");
  // A log never written stays distinct from one with fewer than four complete header lines, which
  // gives an empty string.
  if (log == "<missing>") return log;
  std::size_t at = 0;
  for (int line = 0; line < 4 && at != std::string::npos; ++line) {
    at = log.find("\r\n", at);
    if (at != std::string::npos) at += 2;
  }
  return at == std::string::npos ? std::string() : log.substr(at);
}

std::string CompanionPath() { return TRAFFIC_BIN_DIR "/fbb-traffic"; }
std::string AdapterPath() { return TRAFFIC_SIZESRV_ADAPTER; }

ProcessResult RunSizesrv(const ScratchBoard& board, const std::string& request) {
  return RunProcess("/usr/bin/env", {"FBBCONF=" + board.Conf(), AdapterPath(), request}, board.Folder().Path());
}

std::string WithoutLineDates(std::string_view log) {
  // Digits where the date has digits, its own marks elsewhere.
  constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd+dddd ";
  auto dated = [&](std::string_view line) {
    if (line.size() < kShape.size()) return false;
    for (std::size_t i = 0; i < kShape.size(); ++i) {
      char c = line[i];
      bool fits = kShape[i] == 'd'   ? (c >= '0' && c <= '9')
                  : kShape[i] == '+' ? (c == '+' || c == '-')
                                     : c == kShape[i];
      if (!fits) return false;
    }
    return true;
  };
  std::string undated;
  for (std::size_t at = 0; at < log.size();) {
    std::size_t end = log.find('\n', at);
    // The newline stays with its line; a last line without one runs to the end of the log.
    end = end == std::string_view::npos ? log.size() : end + 1;
    std::string_view line = log.substr(at, end - at);
    if (dated(line)) line.remove_prefix(kShape.size());
    undated += line;
    at = end;
  }
  return undated;
}

ProcessResult RunCompanionOnce(const ScratchBoard& board, const std::string& programs) {
  return RunProcess(CompanionPath(),
                    {"--once", "--conf", board.Conf(), "--programs", programs.empty() ? TRAFFIC_BIN_DIR : programs},
                    board.Folder().Path());
}

}  // namespace traffic::testing
