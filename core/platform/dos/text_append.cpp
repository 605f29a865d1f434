// Appending to the board's text files on DOS. A run has the machine to
// itself, so there is no other writer to take turns with; what matters is
// that a new file gets its header from the run that made it, and that a
// record is either written whole or not at all.
#include "text_append.h"

#include "dos_calls.h"
#include "dos_errors.h"
#include "dos_files.h"
#include "run_end.h"

namespace traffic {
namespace {

[[noreturn]] void Fail(int dosError, IoDirection direction, std::string_view where) {
  EndWithIoError(ErrorNumberFor(dosError, direction), where);
}

// Writes every byte; 0 or DOS's error number (101 when the disk is full).
int WriteWhole(int handle, std::string_view bytes, std::size_t& written) {
  written = 0;
  while (written < bytes.size()) {
    const dos::CountResult n = dos::WriteHandle(handle, bytes.data() + written, bytes.size() - written);
    if (n.errorNumber != 0) return n.errorNumber;
    if (n.count == 0) return kDiskWriteError;
    written += n.count;
  }
  return 0;
}

// A new file holding the header, made only if the name is still free; a file
// that appeared meanwhile is left as it is. A header that cannot be written
// whole leaves no file behind.
void CreateWithHeader(const SystemPath& path, std::string_view header, std::string_view where) {
  const dos::HandleResult made = dos::CreateNew(path);
  if (made.errorNumber == dos::kFileExists) return;
  if (made.errorNumber != 0) Fail(made.errorNumber, IoDirection::kWrite, where);
  std::size_t written = 0;
  int error = WriteWhole(made.handle, header, written);
  const int closeError = dos::CloseHandle(made.handle);
  if (error == 0) error = closeError;
  if (error != 0) {
    dos::Registers r;
    r.ax = dos::ServiceWord(0x41);  // delete the file
    r.dx = dos::Offset(path.CString());
    dos::Call(r);
    Fail(error, IoDirection::kWrite, where);
  }
}

// What the Ctrl-Z cut took off the end of the file, for a record that then
// fails to be written to leave the file as it was.
struct CutTail {
  std::int64_t at = -1;  // -1: nothing was cut
  std::size_t length = 0;
  char bytes[kCtrlZWindow];
};

// Where an append's bytes go and whether a CR LF goes first.
struct EndOfFile {
  std::int64_t position = 0;
  AppendEnd plan;
};

// Reads the end of the file, cuts it before the first Ctrl-Z among its last
// 128 bytes, tells whether what is left ends inside a line, and leaves the
// position at the end.
EndOfFile MeetEndOfFile(int handle, CutTail& cut, std::string_view where) {
  const dos::PositionResult end = dos::SeekHandle(handle, 0, dos::SeekFrom::kEnd);
  if (end.errorNumber != 0) Fail(end.errorNumber, IoDirection::kRead, where);
  if (end.position == 0) return {};
  const std::size_t wanted = end.position < static_cast<std::int64_t>(kAppendTailBytes)
                                 ? static_cast<std::size_t>(end.position)
                                 : kAppendTailBytes;
  const std::int64_t start = end.position - static_cast<std::int64_t>(wanted);
  const dos::PositionResult at = dos::SeekHandle(handle, start, dos::SeekFrom::kStart);
  if (at.errorNumber != 0) Fail(at.errorNumber, IoDirection::kRead, where);
  char tail[kAppendTailBytes];
  std::size_t got = 0;
  while (got < wanted) {
    const dos::CountResult n = dos::ReadHandle(handle, tail + got, wanted - got);
    if (n.errorNumber != 0) Fail(n.errorNumber, IoDirection::kRead, where);
    if (n.count == 0) break;
    got += n.count;
  }
  EndOfFile met;
  met.plan = PlanAppendEnd(std::string_view(tail, got));
  if (met.plan.keep < got) {
    cut.at = start + static_cast<std::int64_t>(met.plan.keep);
    cut.length = got - met.plan.keep;
    for (std::size_t k = 0; k < cut.length; ++k) cut.bytes[k] = tail[met.plan.keep + k];
    const dos::PositionResult there = dos::SeekHandle(handle, cut.at, dos::SeekFrom::kStart);
    if (there.errorNumber != 0) Fail(there.errorNumber, IoDirection::kWrite, where);
    const int error = dos::CutAtPosition(handle);
    if (error != 0) Fail(error, IoDirection::kWrite, where);
    met.position = cut.at;
    return met;
  }
  const dos::PositionResult back = dos::SeekHandle(handle, 0, dos::SeekFrom::kEnd);
  if (back.errorNumber != 0) Fail(back.errorNumber, IoDirection::kRead, where);
  met.position = back.position;
  return met;
}

// Takes back a record that could not be written whole: cuts the file where
// it ended before, and puts back what the Ctrl-Z cut removed. Best effort:
// the failure that follows reports the record as lost either way.
void TakeBackRecord(int handle, std::int64_t end, const CutTail& cut) {
  if (dos::SeekHandle(handle, end, dos::SeekFrom::kStart).errorNumber != 0) return;
  if (dos::CutAtPosition(handle) != 0) return;
  std::size_t written = 0;
  if (cut.at >= 0) (void)WriteWhole(handle, std::string_view(cut.bytes, cut.length), written);
}

// Whether the record fits on the disk behind `end`: in the free clusters and
// the room left in the file's last cluster. A disk that is too full fails
// before any byte is written: DOS itself would take what fits, and not every
// DOS file system can cut a file back afterwards. Where DOS cannot tell the
// room, the write finds out.
bool RecordFits(const SystemPath& path, std::int64_t end, std::size_t size) {
  const dos::DiskRoom room = dos::RoomOnDrive(path);
  if (!room.known) return true;
  // DOS positions and disks stay below 4 GB: 32-bit arithmetic, which a 386
  // does in one instruction.
  const std::uint32_t cluster = room.clusterBytes;
  const std::uint32_t slack = (cluster - static_cast<std::uint32_t>(end) % cluster) % cluster;
  if (size <= slack) return true;
  return (size - slack + cluster - 1) / cluster <= room.freeClusters;
}

}  // namespace

void AppendText(BoardDirectory board, std::string_view name, std::string_view header, AppendBytes lines,
                std::string_view where) {
  const SystemPath path = ResolveBoardName(board, name);

  // Only a file that does not exist is created; one that exists but cannot be
  // read is never replaced.
  const dos::HandleResult probe = dos::OpenExisting(path, dos::Access::kRead);
  if (probe.errorNumber == 0) {
    dos::CloseHandle(probe.handle);
  } else if (probe.errorNumber != kFileNotFound) {
    Fail(probe.errorNumber, IoDirection::kOpen, where);
  } else {
    CreateWithHeader(path, header, where);
  }

  const dos::HandleResult opened = dos::OpenExisting(path, dos::Access::kReadWrite);
  if (opened.errorNumber != 0) Fail(opened.errorNumber, IoDirection::kWrite, where);
  OpenFile file(opened.handle);

  CutTail cut;
  const EndOfFile met = MeetEndOfFile(opened.handle, cut, where);
  const std::int64_t end = met.position;
  const std::string_view record = BytesToAppend(met.plan, lines);

  std::size_t written = 0;
  const int error = RecordFits(path, end, record.size()) ? WriteWhole(opened.handle, record, written) : kDiskWriteError;
  if (error != 0) {
    TakeBackRecord(opened.handle, end, cut);
    Fail(error, IoDirection::kWrite, where);
  }
  const int closeError = dos::CloseHandle(file.Release());
  if (closeError != 0) Fail(closeError, IoDirection::kWrite, where);
}

}  // namespace traffic
