// Appending to the board's text files on Windows. The record goes through a
// handle opened for appending only (FILE_APPEND_DATA without FILE_WRITE_DATA),
// so the system puts every write at the end of the file in one piece, even
// with other runs appending at the same time; a new file with its header is
// linked into place under its name only while that name is still free.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "dos_errors.h"
#include "run_end.h"
#include "text_append.h"
#include "text_output.h"
#include "windows_paths.h"

namespace traffic {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

[[noreturn]] void Fail(DWORD systemError, IoDirection direction, std::string_view where) {
  EndWithIoError(ErrorNumberFor(static_cast<int>(systemError), direction), where);
}

// A handle that is closed when it goes out of scope, unless Close took it.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(other.handle_) { other.handle_ = INVALID_HANDLE_VALUE; }
  Handle& operator=(Handle&&) = delete;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (IsOpen()) ::CloseHandle(handle_);
  }
  [[nodiscard]] bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  [[nodiscard]] HANDLE Get() const { return handle_; }
  // False when closing failed; GetLastError tells why.
  bool Close() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return ::CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

// Writes all bytes at the handle's place (the end, for an append handle);
// false on failure, with `written` telling how many reached the file.
bool WriteAll(HANDLE handle, std::string_view bytes, std::size_t& written) {
  written = 0;
  while (written < bytes.size()) {
    std::size_t left = bytes.size() - written;
    DWORD chunk = left < (std::size_t{1} << 30) ? static_cast<DWORD>(left) : (DWORD{1} << 30);
    DWORD n = 0;
    if (!::WriteFile(handle, bytes.data() + written, chunk, &n, nullptr)) return false;
    if (n == 0) {
      ::SetLastError(ERROR_DISK_FULL);
      return false;
    }
    written += n;
  }
  return true;
}

// Sets the end of the file to `length`: a handle with the right to write
// anywhere, which the append handle lacks.
bool CutFileAt(const WidePath& path, std::int64_t length) {
  Handle writer(
      ::CreateFileW(path.chars, GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!writer.IsOpen()) return false;
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = length;
  if (!::SetFileInformationByHandle(writer.Get(), FileEndOfFileInfo, &end, sizeof end)) return false;
  return writer.Close();
}

// The name is in use already: another run created the file meanwhile.
bool IsTaken(DWORD error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

// A temporary file beside `path` holding the header, still open. With
// `deleteOnClose` its name goes when the handle closes, also when the run is
// killed on the way, so nothing is left behind.
Handle WriteTemporaryHeader(const SystemPath& path, std::string_view header, bool deleteOnClose, WidePath& temporary,
                            std::string_view where) {
  std::string_view name = FileNameOf(path.View());
  std::string_view directory = Slice(path.View(), 0, path.View().size() - name.size());
  const DWORD access = GENERIC_WRITE | (deleteOnClose ? DELETE : 0);
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (deleteOnClose ? FILE_FLAG_DELETE_ON_CLOSE : 0);
  HANDLE created = INVALID_HANDLE_VALUE;
  for (int attempt = 0; created == INVALID_HANDLE_VALUE; ++attempt) {
    SystemPath narrow(directory);
    narrow.Append('.');
    narrow.Append(name);
    narrow.Append('.');
    narrow.Append(DecimalText(::GetCurrentProcessId()).View());
    narrow.Append('.');
    narrow.Append(DecimalText(attempt).View());
    narrow.Append(".new");
    if (narrow.TooLong() || !WideName(narrow.View(), temporary)) Fail(ERROR_PATH_NOT_FOUND, IoDirection::kWrite, where);
    created = ::CreateFileW(temporary.chars, access, kShareAll, nullptr, CREATE_NEW, flags, nullptr);
    DWORD error = ::GetLastError();
    if (created == INVALID_HANDLE_VALUE && (error != ERROR_FILE_EXISTS || attempt > 100)) {
      Fail(error, IoDirection::kWrite, where);
    }
  }
  Handle file(created);
  std::size_t written = 0;
  if (!WriteAll(file.Get(), header, written)) {
    DWORD writeError = ::GetLastError();
    if (!deleteOnClose) {
      file.Close();
      ::DeleteFileW(temporary.chars);
    }
    Fail(writeError, IoDirection::kWrite, where);
  }
  return file;
}

// Puts a new file with its header in place only if the name is still free:
// the header is written to a temporary file beside it, which is then linked
// to the name; a hard link fails on any name that exists, even one that
// leads nowhere. When another run got there first, its file is used.
void CreateWithHeader(const SystemPath& path, const WidePath& widePath, std::string_view header,
                      std::string_view where) {
  WidePath temporary;
  {
    Handle file = WriteTemporaryHeader(path, header, true, temporary, where);
    bool linked = ::CreateHardLinkW(widePath.chars, temporary.chars, nullptr) != 0;
    DWORD linkError = ::GetLastError();
    // Closing takes the temporary name; the file stays under the log's name.
    if (!file.Close() && linked) Fail(::GetLastError(), IoDirection::kWrite, where);
    if (linked || IsTaken(linkError)) return;
    if (linkError != ERROR_INVALID_FUNCTION && linkError != ERROR_NOT_SUPPORTED) {
      Fail(linkError, IoDirection::kWrite, where);
    }
  }
  // A file system without hard links (FAT): move a finished file to the
  // name, which fails as well when the name exists.
  Handle file = WriteTemporaryHeader(path, header, false, temporary, where);
  if (!file.Close()) {
    DWORD closeError = ::GetLastError();
    ::DeleteFileW(temporary.chars);
    Fail(closeError, IoDirection::kWrite, where);
  }
  if (::MoveFileExW(temporary.chars, widePath.chars, MOVEFILE_WRITE_THROUGH)) return;
  DWORD moveError = ::GetLastError();
  ::DeleteFileW(temporary.chars);
  if (IsTaken(moveError)) return;
  Fail(moveError, IoDirection::kWrite, where);
}

// What the Ctrl-Z cut took off the end of the file, so that a record that
// then fails to be written leaves the file exactly as it was.
struct CutTail {
  std::int64_t at = -1;  // -1: nothing was cut
  std::size_t length = 0;
  char bytes[kCtrlZWindow];
};

// Reads the end of the file, cuts it before the first Ctrl-Z among its last
// 128 bytes, and tells whether what is left ends inside a line.
AppendEnd MeetEndOfFile(HANDLE handle, const WidePath& path, CutTail& cut, std::string_view where) {
  if (::GetFileType(handle) != FILE_TYPE_DISK) return {};
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle, &size)) Fail(::GetLastError(), IoDirection::kRead, where);
  if (size.QuadPart == 0) return {};
  const auto tailBytes = static_cast<std::int64_t>(kAppendTailBytes);
  const std::size_t wanted = static_cast<std::size_t>(size.QuadPart < tailBytes ? size.QuadPart : tailBytes);
  std::int64_t start = size.QuadPart - static_cast<std::int64_t>(wanted);
  char tail[kAppendTailBytes];
  std::size_t got = 0;
  while (got < wanted) {
    auto at = static_cast<std::uint64_t>(start) + got;
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at & 0xFFFFFFFFU);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD n = 0;
    if (!::ReadFile(handle, tail + got, static_cast<DWORD>(wanted - got), &n, &position)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      Fail(::GetLastError(), IoDirection::kRead, where);
    }
    if (n == 0) break;
    got += n;
  }
  const AppendEnd end = PlanAppendEnd(std::string_view(tail, got));
  if (end.keep < got) {
    cut.at = start + static_cast<std::int64_t>(end.keep);
    cut.length = got - end.keep;
    std::memcpy(cut.bytes, tail + end.keep, cut.length);
    if (!CutFileAt(path, cut.at)) Fail(::GetLastError(), IoDirection::kWrite, where);
  }
  return end;
}

// Takes back a record that could not be written whole: cuts off what reached
// the file, and puts back what the Ctrl-Z cut removed.
void TakeBackRecord(HANDLE handle, const WidePath& path, std::size_t written, const CutTail& cut) {
  // Best effort: the failure that follows reports the record as lost either way.
  if (written > 0) {
    LARGE_INTEGER end{};
    LARGE_INTEGER none{};
    if (::SetFilePointerEx(handle, none, &end, FILE_CURRENT) && end.QuadPart >= static_cast<std::int64_t>(written)) {
      CutFileAt(path, end.QuadPart - static_cast<std::int64_t>(written));
    }
  }
  std::size_t restored = 0;
  if (cut.at >= 0) WriteAll(handle, std::string_view(cut.bytes, cut.length), restored);
}

}  // namespace

void AppendText(BoardDirectory board, std::string_view name, std::string_view header, AppendBytes lines,
                std::string_view where) {
  const SystemPath path = ResolveBoardName(board, name);
  WidePath widePath;
  if (path.TooLong() || !WideName(path.View(), widePath)) Fail(ERROR_PATH_NOT_FOUND, IoDirection::kOpen, where);

  // Only a file that does not exist is created; one that exists but cannot be
  // read is never replaced.
  HANDLE probe =
      ::CreateFileW(widePath.chars, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool created = false;
  if (probe != INVALID_HANDLE_VALUE) {
    ::CloseHandle(probe);
  } else if (DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND) {
    Fail(error, IoDirection::kOpen, where);
  } else if (!header.empty()) {
    CreateWithHeader(path, widePath, header, where);
  } else {
    created = true;
  }

  Handle file(::CreateFileW(widePath.chars, FILE_READ_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                            kShareAll, nullptr, created ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsOpen()) Fail(::GetLastError(), IoDirection::kWrite, where);

  // Runs that append at once take turns from here to the close: a Ctrl-Z
  // cut would otherwise take off the record another run has just written.
  // The lock covers one byte far past any data, so that readers and the
  // file's contents are never blocked by it; it goes with the close, and
  // where the system offers none, the run goes on without it.
  OVERLAPPED lockPlace{};
  lockPlace.Offset = 0xFFFFFFFEu;
  lockPlace.OffsetHigh = 0x7FFFFFFFu;
  ::LockFileEx(file.Get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lockPlace);

  CutTail cut;
  const std::string_view record = BytesToAppend(MeetEndOfFile(file.Get(), widePath, cut, where), lines);

  // One write, so that the record stays whole beside other writers.
  DWORD written = 0;
  bool wrote = ::WriteFile(file.Get(), record.data(), static_cast<DWORD>(record.size()), &written, nullptr) != 0;
  if (!wrote || written != record.size()) {
    // A write that falls short without a failure has met a full disk.
    DWORD writeError = wrote ? ERROR_DISK_FULL : ::GetLastError();
    TakeBackRecord(file.Get(), widePath, written, cut);
    Fail(writeError, IoDirection::kWrite, where);
  }
  if (!file.Close()) Fail(::GetLastError(), IoDirection::kWrite, where);
}

}  // namespace traffic
