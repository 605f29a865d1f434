/*
 * Checks three steps of the logger in process: making a log file name from a program path, reading
 * a six-byte area from the message directory, and giving a message a one-letter kind. The last two
 * read real files, so their tests write these into a temporary board before the call. Lookup turns
 * a thrown RunEnd into text, so one table can hold areas and failures alike.
 */
#include <gtest/gtest.h>

#include <string>

#include "board_fixture.h"
#include "run_end.h"
#include "run_logger.h"
#include "string_output.h"

namespace traffic {
namespace {

using testing::TempBoard;

// Slash and backslash both end the directory part, so the dot of "./" does not count. A name
// without a dot keeps nothing, not even the dot: m_filter gives a bare "log".
TEST(LogFileName, KeepsTheNameUpToItsFirstDotAndAddsLog) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\FBB\\BYTELOG.EXE", "BYTELOG.log"},
      {"/usr/local/bin/BYTELOG.EXE", "BYTELOG.log"},
      {"./TRAFLOG.EXE", "TRAFLOG.log"},
      {"traflog.exe", "traflog.log"},
      {"BYTELOG.TAR.GZ", "BYTELOG.log"},
      {"./m_filter", "log"},
      {"", "log"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(LogFileName(path).View(), name) << path;
}

// A message directory of 194-byte records whose area fields begin with the
// given bytes.
std::string MessageDirectory(std::initializer_list<std::string> areaFields) {
  std::string bytes;
  for (const std::string& field : areaFields) {
    std::string record(194, '\0');
    for (std::size_t i = 0; i < 21; ++i) record[i] = 'h';  // header bytes the logger must not use
    // Takes out as many bytes as it puts in, at most 41, so the record stays 194 bytes long. "R0"
    // fills offsets 21 and 22 and leaves zero bytes up to offset 61.
    record.replace(21, field.size() < 41 ? field.size() : 41, field.substr(0, 41));
    for (std::size_t i = 62; i < 194; ++i) record[i] = 't';
    bytes += record;
  }
  return bytes;
}

// Gives the area, or "failure 100: ..." when the run ended early. printed may be null; otherwise
// it gets the output in both cases, replacing its old text.
std::string Lookup(const TempBoard& board, std::string_view recordNumber, std::string* printed = nullptr) {
  StringOutput out;
  std::string area;
  try {
    area = std::string(LookupArea({board.Path()}, recordNumber, out).View());
  } catch (const RunEnd& end) {
    area = "failure " + std::to_string(end.exitCode) + ": " + std::string(end.message.View());
  }
  if (printed != nullptr) *printed = out.Text();
  return area;
}

TEST(LookupArea, TakesTheFirstWordOfTheAreaField) {
  // The area has six bytes whatever the field: cut at the first space or control byte, or after
  // six, then filled with spaces. Some literals are split because \x1aCD would read as one escape.
  const std::pair<std::string, const char*> cases[] = {
      {std::string("WW\0\0\0\0", 6), "WW    "},
      {"WW                  ", "WW    "},
      {"SWE.EU", "SWE   "},
      {"ALLSWE", "ALLSWE"},
      {"INTERNATIONAL", "INTERN"},
      {" WW", "      "},
      {std::string("\0WW", 3), "      "},
      {"AB CD", "AB    "},
      {"sale", "sale  "},
      // Control bytes end it: those that would split the record or end the
      // log for its readers, and every other one.
      {"AB\r\nCD", "AB    "},
      {"AB\nCD", "AB    "},
      {"AB\x1a"
       "CD",
       "AB    "},
      {"AB\tCD", "AB    "},
      {"A\x01"
       "BCD",
       "A     "},
      {"ABC\x1f"
       "D",
       "ABC   "},
      {"ABCD\x7f", "ABCD  "},
      {"\x1b[2J", "      "},
      // Bytes beyond ASCII are no control bytes.
      {"\xe5\xe4\xf6"
       "X",
       "\xe5\xe4\xf6X  "},
      {"\x80\xff", "\x80\xff    "},
  };
  for (const auto& [field, area] : cases) {
    TempBoard board;
    board.Write("system/DirMes.SYS", MessageDirectory({"FIRST", field}));
    EXPECT_EQ(Lookup(board, "1"), area) << testing::Visible(field);
  }
}

TEST(LookupArea, ChoosesTheRecordByTheFifthParameter) {
  TempBoard board;
  board.Write("system/DirMes.SYS", MessageDirectory({"R0", "R1", "R2", "R3", "R4", "R5"}));
  // Text that is no whole number counts as 0, so 12a picks R0. Only records 0 to 5 exist, and
  // 65537 must fail, not wrap to 1 in sixteen bits and return R1.
  const std::pair<const char*, const char*> cases[] = {
      {"0", "R0    "},
      {"5", "R5    "},
      {"  5", "R5    "},
      {"+5", "R5    "},
      {"$3", "R3    "},
      {"12a", "R0    "},
      {"", "R0    "},
      {"6", "failure 100: Runtime error 100 at LookupArea."},
      {"-1", "failure 100: Runtime error 100 at LookupArea."},
      {"65537", "failure 100: Runtime error 100 at LookupArea."},
      {"32768", "failure 100: Runtime error 100 at LookupArea."},
  };
  for (const auto& [number, area] : cases) EXPECT_EQ(Lookup(board, number), area) << number;
}

TEST(LookupArea, ReadsRecordsPastTheSixteenBitRange) {
  TempBoard board;
  // Puts FAR at byte 6356992, as record 32768, a number that would turn negative as a signed
  // 16-bit value.
  std::string directory(32768 * 194, '\0');
  directory += MessageDirectory({"FAR"});
  board.Write("system/DirMes.SYS", directory);
  EXPECT_EQ(Lookup(board, "32768"), "FAR   ");
  EXPECT_EQ(Lookup(board, "0"), "      ");
}

TEST(LookupArea, ALastRecordCutShortIsAReadFailure) {
  TempBoard board;
  // Record 1 has 100 of its 194 bytes, its whole area field among them, and still fails: a record
  // must be complete to be used.
  board.Write("system/DirMes.SYS", MessageDirectory({"R0"}) + std::string(100, 'x'));
  EXPECT_EQ(Lookup(board, "0"), "R0    ");
  EXPECT_EQ(Lookup(board, "1"), "failure 100: Runtime error 100 at LookupArea.");
}

TEST(LookupArea, WarnsWhenTheDirectoryIsMissing) {
  TempBoard board;
  std::string printed;
  EXPECT_EQ(Lookup(board, "0", &printed), "      ");
  EXPECT_BYTES("kan inte finna DIRMESS.SYS!!!\r\n", printed);
  board.MakeDirectory("system/DirMes.SYS");
  EXPECT_EQ(Lookup(board, "0", &printed), "      ");
  EXPECT_BYTES("kan inte finna DIRMESS.SYS!!!\r\n", printed);
}

TEST(ClassifyMessage, TheFirstMarkerLineDecides) {
  // Here .ERR starts at offset 260 of the line, too far along to count, so the kind stays N.
  const std::string longLine = " go_text. " + std::string(250, 'x') + ".ERR";
  // A marker must open its line after exactly one space and match in case. A bare LF starts no new
  // line, and Ctrl-Z ends the text. A go_text line decides only with .COR or .ERR in it, .COR
  // winning over .ERR, so readme.txt leaves the choice to a later line.
  const std::pair<std::string, char> cases[] = {
      {"", 'N'},
      {"Hello\r\nplain text\r\n", 'N'},
      {"text\r\n go_7+. part 1 of 3\r\n", 'P'},
      {" go_info. file.info\r\n", 'I'},
      {" go_text. FILE.COR\r\n", 'C'},
      {" go_text. FILE.ERR\r\n", 'E'},
      {" go_text. FILE.ERR.COR\r\n", 'C'},
      {" go_text. file.cor\r\n go_7+. x\r\n", 'P'},
      {" go_text. readme.txt\r\n go_text. A.ERR\r\n", 'E'},
      {" go_info. x\r\n go_7+. y\r\n", 'I'},
      {"  go_7+. indented\r\n", 'N'},
      {" go_7+.x\r\n", 'N'},
      {"go_7+. \r\n", 'N'},
      {" GO_7+. upper\r\n", 'N'},
      {"x .COR\r\n", 'N'},
      {longLine + "\r\n", 'N'},
      {"text\x1a go_7+. after the end\r\n", 'N'},
      {"text\r\n\x1a\r\n go_7+. after the end\r\n", 'N'},
      {" go_7+. first\n go_info. second\n", 'P'},
      {"first\n go_7+. LF only\n", 'N'},
      {" go_7+. ", 'P'},
  };
  for (const auto& [text, kind] : cases) {
    TempBoard board;
    board.Write("msg", text);
    EXPECT_EQ(ClassifyMessage({board.Path()}, "msg"), kind) << testing::Visible(text);
  }
}

}  // namespace
}  // namespace traffic
