#include "traffic_log_generator.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace traffic::bench {
namespace {

// A small, fast, repeatable random source.
struct Random {
  std::uint64_t state;
  std::uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state >> 11);
  }
  std::uint32_t Below(std::uint32_t n) { return Next() % n; }
};

// Bulletin areas as the logger writes them (six columns), the busiest first:
// a few areas carry most of the traffic, and a long tail of rare ones brings
// the count of distinct areas over a long period past the table's 40.
const char* const kAreas[] = {"WW    ", "ALL   ", "EU    ", "SWE   ", "AMSAT ", "DX    ", "SALE  ", "TECH  ", "KEPS  ",
                              "NEWS  ", "ARL   ", "WX    ", "7PLUS ", "HELP  ", "      ", "LINUX ", "QST   ", "IBM   ",
                              "CONTST", "INFO  ", "PACKET", "HAM   ", "SAT   ", "DXNEWS", "FBB   ", "TCPIP ", "ATV   ",
                              "QRP   ", "ANTENN", "MODS  ", "RTTY  ", "SSTV  ", "EME   ", "VHF   ", "UHF   ", "HF    ",
                              "CW    ", "DIGI  ", "NODES ", "BBS   ", "WANTED", "FORSAL", "PROP  ", "SOLAR ", "APRS  ",
                              "MAC   ", "ATARI ", "AMIGA ", "MSDOS ", "LOCAL "};
constexpr std::uint32_t kAreaCount = sizeof kAreas / sizeof kAreas[0];

// An area with a weight that falls with its rank, about as 1/rank.
std::uint32_t PickArea(Random& random) {
  static const std::vector<std::uint32_t> bounds = [] {
    std::vector<std::uint32_t> b;
    double total = 0;
    for (std::uint32_t i = 0; i < kAreaCount; ++i) total += 1.0 / (i + 1);
    double sum = 0;
    for (std::uint32_t i = 0; i < kAreaCount; ++i) {
      sum += 1.0 / (i + 1);
      b.push_back(static_cast<std::uint32_t>(sum / total * 1000000));
    }
    return b;
  }();
  const std::uint32_t pick = random.Below(1000000);
  std::uint32_t i = 0;
  while (i + 1 < kAreaCount && bounds[i] <= pick) ++i;
  return i;
}

constexpr int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

struct Day {
  int year = 2020, month = 1, day = 1;
  void Advance() {
    int last = kDaysInMonth[month - 1] + (month == 2 && year % 4 == 0 ? 1 : 0);
    if (++day <= last) return;
    day = 1;
    if (++month <= 12) return;
    month = 1;
    ++year;
  }
  [[nodiscard]] std::string Format() const {
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d", year % 100, month % 100, day % 100);
    return text;
  }
};

// Output gathered in a large buffer and written in big pieces.
class Writer {
 public:
  explicit Writer(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "wb")) {
    if (file_ == nullptr) throw std::runtime_error("cannot write " + path);
    buffer_.reserve(kFlushAt + 256);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() {
    if (file_ != nullptr) std::fclose(file_);
  }
  void Put(const char* text, std::size_t n) { buffer_.insert(buffer_.end(), text, text + n); }
  void Put(const char* text) { Put(text, std::strlen(text)); }
  void PutNumber(std::uint32_t value) {
    char digits[10];
    std::size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0) buffer_.push_back(digits[--n]);
  }
  void EndLine() {
    buffer_.push_back('\r');
    buffer_.push_back('\n');
    if (buffer_.size() >= kFlushAt) Flush();
  }
  [[nodiscard]] std::int64_t Bytes() const { return bytes_; }
  void Close() {
    Flush();
    std::FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0) throw std::runtime_error("cannot write " + path_);
  }

 private:
  static constexpr std::size_t kFlushAt = 1 << 20;
  void Flush() {
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
      throw std::runtime_error("cannot write " + path_);
    }
    bytes_ += static_cast<std::int64_t>(buffer_.size());
    buffer_.clear();
  }

  std::string path_;
  std::FILE* file_;
  std::vector<char> buffer_;
  std::int64_t bytes_ = 0;
};

}  // namespace

GeneratedLog WriteTrafficLog(const std::string& path, std::int64_t records) {
  Writer out(path);
  Random random{0x9E3779B97F4A7C15ULL};
  Day day;
  std::string date = day.Format();

  GeneratedLog log;
  log.firstDay = date;
  out.Put("Log file for BYTELOG for store total mess space on disk.\r\nLog init: ");
  out.Put(date.c_str());
  out.Put("\r\nBYTELOG.log\r\n\r\n");

  // Up to 10^7 records a log spans about ten years from 2020; a larger one
  // has busier days, so that it too ends before 2030 and the period 2 still
  // takes all of it.
  const std::int64_t busier = records > 10000000 ? (records + 9999999) / 10000000 : 1;
  std::int64_t leftToday = busier * (2100 + random.Below(1401));
  for (std::int64_t i = 0; i < records; ++i) {
    if (leftToday-- == 0) {
      day.Advance();
      date = day.Format();
      leftToday = busier * (2100 + random.Below(1401)) - 1;
    }
    const std::uint32_t typePick = random.Below(100);
    const char type = typePick < 55 ? 'B' : typePick < 85 ? 'P' : typePick < 97 ? 'A' : 'T';
    // 7PLUS travels in bulletins: code parts, information files, and now and
    // then a correction or an error report.
    char kind = 'N';
    if (type == 'B') {
      const std::uint32_t kindPick = random.Below(100);
      kind = kindPick < 80 ? 'N' : kindPick < 94 ? 'P' : kindPick < 97 ? 'I' : kindPick < 99 ? 'C' : 'E';
    }
    std::uint32_t size = 0;
    if (type == 'A') {
      size = 150 + random.Below(200);
    } else if (kind == 'P') {
      size = 4000 + random.Below(4200);
    } else if (random.Below(10) == 0) {
      size = 3000 + random.Below(60000);  // a long text or a picture
    } else {
      size = 200 + random.Below(3800);
    }

    char lead[2] = {kind, type};
    out.Put(date.c_str(), 6);
    out.Put(lead, 2);
    out.Put(type == 'B' ? kAreas[PickArea(random)] : "      ", 6);
    out.PutNumber(size);
    out.EndLine();

    if (random.Below(20000) == 0) {
      // Lines that are no records, as a hand edit or a broken copy leaves.
      switch (random.Below(3)) {
        case 0:
          out.Put("-- log copied from the old board --");
          break;
        case 1:
          out.Put(date.c_str(), 4);  // a record cut short
          break;
        default:
          break;  // an empty line
      }
      out.EndLine();
    }
  }
  out.Close();
  log.records = records;
  log.bytes = out.Bytes();
  log.lastDay = date;
  return log;
}

}  // namespace traffic::bench
