/*
 * Checks the reading of drop files on fixtures as a board writes them and on altered copies in a
 * temporary directory. Sound fixtures mostly go through read_fixture, where the file's name
 * settles the type as it would for a caller who gives none. Broken files are made from a fixture's
 * lines, joined again and handed to error_of, which turns the HostError into text so that the file
 * and line it names can be compared. Line numbers count from 1, as in the errors, while the
 * vectors of lines count from 0.
 */
#include "nodehost/board/drop_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <vector>

#include "nodehost/session/host_error.h"
#include "tests/temp_dir.h"
#include "tests/text_lines.h"

namespace nodehost {
namespace {

using testing_support::TempDir;

const std::filesystem::path kFixtures = DROP_FILES_DIR;

DropFile read_fixture(const char* name) {
  const std::filesystem::path file = kFixtures / name;
  return read_drop_file(file, drop_type_of(file, std::nullopt));
}

using testing_support::lines_of;

// Every line gets an LF, the last one included.
std::string joined(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines)
    bytes += line + "\n";
  return bytes;
}

// The error of reading `bytes` as a file named `name`; empty when it reads.
std::string error_of(const TempDir& dir, const std::string& name, const std::string& bytes) {
  // `name` does two jobs: it gives the type, and it is the file name the error is expected to
  // show. A name that gives no type would return drop_type_of's error instead of one from reading.
  const std::filesystem::path file = dir / name;
  testing_support::write_file(file, bytes);
  try {
    read_drop_file(file, drop_type_of(file, std::nullopt));
  } catch (const HostError& e) {
    return e.what();
  }
  return "";
}

TEST(DropFileTest, DoorSysAsTheBoardWritesIt) {
  // CRLF, blanks around numbers and after the name, no last line end
  const DropFile drop = read_fixture("DOOR.SYS");
  EXPECT_FALSE(drop.local);
  EXPECT_EQ(drop.baud, 38400);
  EXPECT_EQ(drop.node, 2);
  EXPECT_EQ(drop.name, "Ann Example");
  EXPECT_EQ(drop.location, "Utrecht, NL");
  EXPECT_FALSE(drop.ascii);
  EXPECT_EQ(drop.screen_length, 24);
  EXPECT_EQ(drop.alias, "Annie");
  // The file says HH:MM; the seconds are added by the reader.
  EXPECT_EQ(drop.logon, "10:02:00");
  EXPECT_EQ(drop.kb_up_total, 1200u);
  EXPECT_EQ(drop.kb_down_total, 34567u);
  // Only a DOOR32.SYS gives a socket, so here it has to stay empty.
  EXPECT_FALSE(drop.socket);
}

TEST(DropFileTest, Door32SysNamesTheTelnetSocket) {
  const DropFile drop = read_fixture("DOOR32.SYS");
  EXPECT_EQ(drop.socket, 5);
  EXPECT_EQ(drop.baud, 57600);
  EXPECT_EQ(drop.name, "Ann Example");
  EXPECT_EQ(drop.alias, "Annie");
  EXPECT_FALSE(drop.ascii);
  EXPECT_EQ(drop.node, 2);
  // This layout has no totals, and they must show as not given rather than as 0.
  EXPECT_FALSE(drop.kb_up_total);
}

TEST(DropFileTest, DorinfoTakesItsNodeFromItsName) {
  const DropFile drop = read_fixture("DORINFO1.DEF");
  EXPECT_FALSE(drop.local);
  EXPECT_EQ(drop.baud, 19200);
  EXPECT_EQ(drop.name, "BOB SMITH");
  EXPECT_EQ(drop.location, "Rotterdam");
  EXPECT_FALSE(drop.ascii);
  EXPECT_EQ(drop.node, 1);

  TempDir dir;
  // The same bytes are written under two more names, so any difference in the node comes from the
  // name. "dorinfo12.def" also shows that lower case and two digits are taken.
  const std::string bytes = testing_support::read_file(kFixtures / "DORINFO1.DEF");
  testing_support::write_file(dir / "dorinfo12.def", bytes);
  EXPECT_EQ(read_drop_file(dir / "dorinfo12.def", drop_type_of(dir / "dorinfo12.def", {})).node,
            12);
  testing_support::write_file(dir / "NODE7.DEF", bytes);
  // The type has to be given here, since drop_type_of would throw for this name.
  const DropFile renamed = read_drop_file(dir / "NODE7.DEF", DropType::DorInfo);
  EXPECT_FALSE(renamed.node);  // the name gives none: the command line's --node must
}

// None of these files needs to exist, as drop_type_of looks at the path's last part and never
// opens it. The fifth case shows a given type winning over a name that says otherwise, and the
// last one that DORINFO without a number is no type.
TEST(DropFileTest, TheTypeComesFromTheNameInAnyCaseOrFromTheOption) {
  EXPECT_EQ(drop_type_of("x/door32.sys", std::nullopt), DropType::Door32);
  EXPECT_EQ(drop_type_of("x/Door.Sys", std::nullopt), DropType::DoorSys);
  EXPECT_EQ(drop_type_of("x/DORINFO3.DEF", std::nullopt), DropType::DorInfo);
  EXPECT_EQ(drop_type_of("x/CALLER.TXT", DropType::DoorSys), DropType::DoorSys);
  EXPECT_EQ(drop_type_of("x/DOOR.SYS", DropType::Door32), DropType::Door32);
  EXPECT_THROW(drop_type_of("x/CALLER.TXT", std::nullopt), HostError);
  EXPECT_THROW(drop_type_of("x/DORINFO.DEF", std::nullopt), HostError);
}

TEST(DropFileTest, LocalLogonsAndAsciiCallers) {
  TempDir dir;
  auto doorsys = lines_of(testing_support::read_file(kFixtures / "DOOR.SYS"));
  // The fixture's lines end in CRLF; the CR is taken off so that joined() writes plain LF endings
  // throughout.
  for (auto& line : doorsys)
    if (!line.empty() && line.back() == '\r') line.pop_back();
  doorsys[0] = "COM0:";
  doorsys[19] = "ng";
  testing_support::write_file(dir / "DOOR.SYS", joined(doorsys));
  const DropFile local = read_drop_file(dir / "DOOR.SYS", DropType::DoorSys);
  EXPECT_TRUE(local.local);
  EXPECT_TRUE(local.ascii);

  auto dorinfo = lines_of(testing_support::read_file(kFixtures / "DORINFO1.DEF"));
  dorinfo[3] = "COM0";
  dorinfo[4] = "0 BAUD,N,8,1";
  dorinfo[9] = "0";
  testing_support::write_file(dir / "DORINFO2.DEF", joined(dorinfo));
  const DropFile ascii = read_drop_file(dir / "DORINFO2.DEF", DropType::DorInfo);
  EXPECT_TRUE(ascii.local);
  EXPECT_EQ(ascii.baud, 0);
  EXPECT_TRUE(ascii.ascii);
}

// A board writes its texts in UTF-8 or in CP437: either reads to the same
// CP437 names, without the blanks around them; a given charset wins.
TEST(DropFileTest, TextsInEitherCharacterSetReadTheSame) {
  struct Case {
    const char* file;
    DropCharset charset;
    const char* name;
    const char* alias;
    const char* location;
  };
  // The expected texts are CP437 bytes, such as \x81 for a small u with two dots. The street is
  // split into two literals because a hex escape takes every hex digit after it, and the "e" would
  // become part of \xe1. The rows with a charset that does not fit the file show that a given one
  // is obeyed: UTF-8 read as CP437 keeps both bytes, \xc3\x9c, and CP437 read as UTF-8 gives '?'.
  const Case cases[] = {
      {"utf8/DOOR.SYS", DropCharset::Auto, "Dieter M\x81ller", "Didi M\x81ller",
       "K\x94ln, Stra\xe1"
       "e 5"},
      {"cp437/DOOR.SYS", DropCharset::Auto, "Dieter M\x81ller", "Didi M\x81ller",
       "K\x94ln, Stra\xe1"
       "e 5"},
      {"utf8/DORINFO1.DEF", DropCharset::Auto, "DIETER M\x9aLLER", "", "K\x94ln"},
      {"cp437/DORINFO1.DEF", DropCharset::Auto, "DIETER M\x9aLLER", "", "K\x94ln"},
      {"utf8/DORINFO1.DEF", DropCharset::Utf8, "DIETER M\x9aLLER", "", "K\x94ln"},
      {"utf8/DORINFO1.DEF", DropCharset::Cp437, "DIETER M\xc3\x9cLLER", "", "K\xc3\xb6ln"},
      {"cp437/DORINFO1.DEF", DropCharset::Utf8, "DIETER M?LLER", "", "K?ln"},
      {"DOOR.SYS", DropCharset::Auto, "Ann Example", "Annie", "Utrecht, NL"},
  };
  for (const Case& c : cases) {
    const std::filesystem::path file = kFixtures / c.file;
    // The type comes from the last part of the path, so the utf8 and cp437 directories do not
    // disturb it.
    const DropFile drop = read_drop_file(file, drop_type_of(file, std::nullopt), c.charset);
    EXPECT_EQ(drop.name, c.name) << c.file;
    EXPECT_EQ(drop.alias, c.alias) << c.file;
    EXPECT_EQ(drop.location, c.location) << c.file;
  }
}

TEST(DropFileTest, LinesTheHostDoesNotTakeNeverRefuseTheFile) {
  TempDir dir;
  EXPECT_EQ(error_of(dir, "DOOR32.SYS", "1\n-1\n9600\n\nnone\nA\nB\nx\ny\n1\n3\n"), "");
  // A local logon with "abc" as its handle, which is read for telnet only; the last line has no
  // line end.
  EXPECT_EQ(error_of(dir, "DOOR32.SYS", "0\nabc\n0\nBBS\n1\nA\nB\n1\n1\n0\n3"), "");
  // On telnet the handle must be an integer, but reading does not judge its value, so -1 passes.
  EXPECT_EQ(error_of(dir, "DOOR32.SYS", "2\n-1\n0\nBBS\n1\nA\nB\n1\n1\n0\n3"), "");
}

// One fault put into an otherwise sound fixture, so that the error can only be about that line.
struct Malformed {
  const char* fixture;
  size_t line;              // the line changed, counted from 1
  const char* replacement;  // nullptr: the file ends before this line
};

const Malformed kMalformed[] = {
    {"DOOR.SYS", 1, "LPT1:"},     {"DOOR.SYS", 2, "fast"},       {"DOOR.SYS", 4, "0"},
    {"DOOR.SYS", 20, "COLOUR"},   {"DOOR.SYS", 21, "-3"},        {"DOOR.SYS", 44, "25:00"},
    {"DOOR.SYS", 44, "10.02"},    {"DOOR.SYS", 48, "-5"},        {"DOOR.SYS", 49, ""},
    {"DOOR.SYS", 49, nullptr},    {"DOOR32.SYS", 1, "3"},        {"DOOR32.SYS", 2, "five"},
    {"DOOR32.SYS", 3, "-9600"},   {"DOOR32.SYS", 10, "5"},       {"DOOR32.SYS", 11, "65536"},
    {"DOOR32.SYS", 11, nullptr},  {"DORINFO1.DEF", 4, "PORT"},   {"DORINFO1.DEF", 5, "2400,N,8,1"},
    {"DORINFO1.DEF", 10, "ANSI"}, {"DORINFO1.DEF", 10, nullptr},
};

TEST(DropFileTest, AMissingOrMalformedLineIsNamed) {
  TempDir dir;
  for (const Malformed& c : kMalformed) {
    auto lines = lines_of(testing_support::read_file(kFixtures / c.fixture));
    if (c.replacement) {
      lines[c.line - 1] = c.replacement;
    } else {
      lines.resize(c.line - 1);
    }
    const std::string error = error_of(dir, c.fixture, joined(lines));
    // A position of 0 means that the error starts with the file and the line. An empty error, from
    // a file that was read after all, gives npos and fails as well.
    EXPECT_EQ(error.find((dir / c.fixture).string() + " line " + std::to_string(c.line) + ": "), 0u)
        << c.fixture << " line " << c.line << ": " << error;
    // The error must stay on one line, whatever the field it echoes.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST(DropFileTest, OnlyABoundedRegularFileIsRead) {
  TempDir dir;
  // 8192 digits and the line end make 8193 bytes, one more than kMostDropFileBytes.
  const std::string big = std::string(kMostDropFileBytes, '1') + "\n";
  EXPECT_NE(error_of(dir, "DOOR32.SYS", big).find("longer than 8192 bytes"), std::string::npos);
  // Opening a FIFO for reading normally blocks until someone writes, so a reader that did so would
  // hang the test here instead of failing it.
  ASSERT_EQ(mkfifo((dir / "DOOR.SYS").c_str(), 0600), 0);  // a FIFO nobody writes: no wait
  EXPECT_THROW(read_drop_file(dir / "DOOR.SYS", DropType::DoorSys), HostError);
  EXPECT_THROW(read_drop_file(dir / "DORINFO9.DEF", DropType::DorInfo), HostError);  // missing
}

}  // namespace
}  // namespace nodehost
