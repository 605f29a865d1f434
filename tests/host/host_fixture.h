// What the host companion's tests share: records of the daemon's message
// directory, and a scratch board for whole-process runs of fbb-traffic.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "board_fixture.h"
#include "directory_records.h"

namespace traffic::testing {

// One record as the daemon writes it: type, status 'N', number, size, a date,
// the area field (filled with bytes 0 to 41), the rest zeros.
std::string DirectoryRecordBytes(const DirectoryLayout& layout, char type, std::uint64_t number, std::int64_t size,
                                 std::string_view area);

// A board daemon's directories in a temporary folder: data/ (dirmes.sys),
// mail/mail0..9, the import file mail/mail.in and conf/fbb.conf naming them.
// `dataName` puts the data directory elsewhere in the folder ("a/b/data").
class ScratchBoard {
 public:
  explicit ScratchBoard(std::string dataName = "data");
  [[nodiscard]] const TempBoard& Folder() const { return folder_; }
  [[nodiscard]] std::string Conf() const { return folder_.PathOf("conf/fbb.conf"); }
  [[nodiscard]] std::string Data() const { return folder_.PathOf(dataName_); }
  [[nodiscard]] std::string Stat() const { return Data() + "/stat"; }
  [[nodiscard]] std::string Import() const { return folder_.PathOf("mail/mail.in"); }

  // Writes dirmes.sys: the header record with `lastNumber`, then `records`.
  void WriteDirectory(std::uint64_t lastNumber, const std::string& records) const;
  // Stores a message's text where the daemon keeps it.
  void WriteText(std::uint64_t number, std::string_view text) const;
  // The traffic log's records (after its four header lines).
  [[nodiscard]] std::string LogRecords() const;

 private:
  TempBoard folder_;
  std::string dataName_;
};

// fbb-traffic of this build, with the programs of this build.
std::string CompanionPath();
std::string AdapterPath();

// sizesrv as the daemon runs it on the board (FBBCONF naming its
// configuration) with the request file `request`.
ProcessResult RunSizesrv(const ScratchBoard& board, const std::string& request);

// A log file of the service's own without the date each of its lines
// starts with ("2026-12-25T21:14:03+0000 "), so that a test compares the
// lines themselves; a line without one stays as it is.
std::string WithoutLineDates(std::string_view log);

// fbb-traffic --once on the board; `programs` names the programs' directory.
ProcessResult RunCompanionOnce(const ScratchBoard& board, const std::string& programs = "");

}  // namespace traffic::testing
