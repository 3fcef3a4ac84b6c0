// How a call came in: found from the logon's clues, written as a line beside
// its record and read back joined to that record only.
#include "nodehost/session/connection_line.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "calllog/call_record.h"
#include "nodehost/dos/beneath.h"
#include "nodehost/session/session.h"
#include "tests/temp_dir.h"

namespace nodehost {
namespace {

// One logon's clues and the whole connection they must give, so a field filled from the wrong
// source fails as surely as one left empty.
struct DetectCase {
  const char* what;
  ConnectionClues clues;
  Connection expected;
};

// Clues of a process with a controlling terminal. The window is fixed at 100 by 30, so a case that
// expects it shows that the terminal was asked.
ConnectionClues on_terminal(std::string term, std::string locale, bool ssh) {
  ConnectionClues c;
  c.tty = true;
  c.tty_window = Window{100, 30};
  c.term = std::move(term);
  c.locale = std::move(locale);
  c.ssh_session = ssh;
  return c;
}

// TERM and the locale are set here on purpose: without a controlling terminal detection must leave
// them unused, and the expected fields other than the protocol are empty.
ConnectionClues ssh_without_terminal() {
  ConnectionClues c;
  c.ssh_session = true;
  c.term = "xterm";
  c.locale = "C.UTF-8";
  return c;
}

// Takes the clues by value and returns them, so this and with_drop can be nested around
// on_terminal without touching another case.
ConnectionClues with_given(ConnectionClues c, Connection given) {
  c.given = std::move(given);
  return c;
}

ConnectionClues with_drop(ConnectionClues c, std::string protocol, bool ascii) {
  c.drop_protocol = std::move(protocol);
  c.drop_ascii = ascii;
  return c;
}

TEST(ConnectionLineTest, DetectionTakesTheSurestClueForEachField) {
  // Differs from the terminal's 100 by 30, so the result shows which of the two sources won.
  const Window given_window{60, 20};
  const std::vector<DetectCase> cases = {
      {"nothing at all", {}, {"stdio", "", std::nullopt, ""}},
      {"a local terminal, UTF-8",
       on_terminal("xterm-256color", "en_GB.UTF-8", false),
       {"local", "utf8", Window{100, 30}, "xterm-256color"}},
      {"a local terminal, C locale",
       on_terminal("linux", "C", false),
       {"local", "ascii", Window{100, 30}, "linux"}},
      {"ssh with a terminal, utf8 spelt small",
       on_terminal("screen", "pl_PL.utf8", true),
       {"ssh", "utf8", Window{100, 30}, "screen"}},
      {"ssh without a terminal", ssh_without_terminal(), {"ssh", "", std::nullopt, ""}},
      {"a telnet drop file: the host's own terminal is not the caller's",
       with_drop(on_terminal("xterm", "en_US.UTF-8", false), "telnet", false),
       {"telnet", "", std::nullopt, ""}},
      {"a serial drop file for an ASCII caller",
       with_drop(on_terminal("xterm", "en_US.UTF-8", true), "serial", true),
       {"serial", "ascii", std::nullopt, ""}},
      {"a local drop file on a terminal",
       with_drop(on_terminal("xterm", "C.UTF-8", false), "local", false),
       {"local", "utf8", Window{100, 30}, "xterm"}},
      {"options over the drop file and the terminal",
       with_given(with_drop(on_terminal("xterm", "C", false), "local", true),
                  {"telnet", "cp437", given_window, "ansi"}),
       {"telnet", "cp437", given_window, "ansi"}},
      {"an option for the protocol only: ssh takes the terminal's rest",
       with_given(on_terminal("vt100", "", false), {"ssh", "", std::nullopt, ""}),
       {"ssh", "", Window{100, 30}, "vt100"}},
  };
  // The case's text goes with a failure, since the loop alone would not tell which row it was.
  for (const DetectCase& c : cases) {
    EXPECT_EQ(detect_connection(c.clues), c.expected) << c.what;
  }
}

// Covers the full, the nearly empty and the extreme connection: unknown fields must come back
// empty, not as "-", and a side of 65535 must survive.
TEST(ConnectionLineTest, ALineReadsBackAsWritten) {
  const std::vector<Connection> connections = {
      {"telnet", "utf8", Window{80, 25}, "xterm-256color"},
      {"stdio", "", std::nullopt, ""},
      {"ssh", "ascii", Window{65535, 1}, "vt100"},
  };
  for (const Connection& c : connections) {
    // An index past the signed 32-bit range and a sum with leading zeros: it must be written as
    // 0000abcd, since the parser takes exactly eight digits.
    const std::string line = connection_line(4000000000u, 0x0000abcdu, c);
    ASSERT_EQ(line.back(), '\n');
    // The parser wants the line without its line feed, as getline hands it over.
    const auto entry = parse_connection_line(std::string_view(line).substr(0, line.size() - 1));
    ASSERT_TRUE(entry) << line;
    EXPECT_EQ(entry->index, 4000000000u);
    EXPECT_EQ(entry->sum, 0x0000abcdu);
    EXPECT_EQ(entry->connection, c) << line;
  }
  // Reading back would still pass if writer and parser changed together; the literal text pins the
  // layout of files already on disk.
  EXPECT_EQ(connection_line(7, 0x1a2b3c4d, connections[0]),
            "7 1a2b3c4d telnet utf8 80x25 xterm-256color\n");
}

TEST(ConnectionLineTest, HostileFieldsStayOnOneLineOfSixFields) {
  // The terminal text is 106 bytes: seven up to the delete byte, then 99 letters. The first 40 are
  // kept, and the escape and delete bytes in them become '?'.
  const Connection hostile{"tel net", "x\ny", std::nullopt, "a\x1b[2Jb\x7f" + std::string(99, 'z')};
  const std::string line = connection_line(1, 2, hostile);
  // The first line feed found must be the last character, so the one inside the charset did not
  // split the line.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_EQ(line.find('\x1b'), std::string::npos);
  const auto entry = parse_connection_line(std::string_view(line).substr(0, line.size() - 1));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->connection.protocol, "tel?net");
  EXPECT_EQ(entry->connection.charset, "x?y");
  EXPECT_EQ(entry->connection.terminal.substr(0, 8), "a?[2Jb?z");
  EXPECT_EQ(entry->connection.terminal.size(), 40u);
}

// Each text breaks one rule: too few or too many fields, an index or sum that is no number, a sum
// of seven digits, a window with a zero side, no 'x' or a side past 65535, or an empty field
// between two blanks.
TEST(ConnectionLineTest, WhatIsNotALineIsNone) {
  for (const char* line :
       {"", "1 1a2b3c4d telnet utf8 80x25", "1 1a2b3c4d telnet utf8 80x25 xterm extra",
        "x 1a2b3c4d telnet utf8 80x25 xterm", "1 1a2b3c4 telnet utf8 80x25 xterm",
        "1 1a2b3c4g telnet utf8 80x25 xterm", "1 1a2b3c4d telnet utf8 80x0 xterm",
        "1 1a2b3c4d telnet utf8 80 xterm", "1 1a2b3c4d telnet  80x25 xterm",
        "-1 1a2b3c4d telnet utf8 80x25 xterm", "1 1a2b3c4d telnet utf8 99999x25 xterm"}) {
    EXPECT_FALSE(parse_connection_line(line)) << line;
  }
}

TEST(ConnectionLineTest, TheReaderJoinsOnlyLinesWholeAndOfTheirRecord) {
  testing_support::TempDir dir;
  EXPECT_EQ(ConnectionLog(dir.path()).find(0, 0), nullptr) << "no file is no line";
  const Connection a{"telnet", "utf8", Window{80, 25}, "xterm"};
  const Connection b{"ssh", "cp437", std::nullopt, ""};
  // Index 1 appears twice with different sums, as after a log was begun anew; both must be kept,
  // each under its own sum.
  std::string text = connection_line(0, 0x11, a) + "garbage\x01 line\n" +
                     connection_line(1, 0x22, a) + connection_line(1, 0x23, b);
  text += connection_line(2, 0x33, b);
  text.pop_back();  // the last line cut short by a writer that died
  const Folder folder(dir.path());
  // The writer passes its text on unchecked, so one write can lay down the whole file, garbage and
  // torn end included.
  ConnectionLineWriter writer(folder, false);
  ASSERT_EQ(writer.write(text), "");
  ASSERT_EQ(writer.settle(), "");
  const ConnectionLog log(dir.path());
  ASSERT_NE(log.find(0, 0x11), nullptr);
  EXPECT_EQ(*log.find(0, 0x11), a);
  EXPECT_EQ(log.find(0, 0x12), nullptr) << "another record at the same place";
  ASSERT_NE(log.find(1, 0x22), nullptr);
  EXPECT_EQ(*log.find(1, 0x22), a);
  ASSERT_NE(log.find(1, 0x23), nullptr);
  EXPECT_EQ(*log.find(1, 0x23), b);
  EXPECT_EQ(log.find(2, 0x33), nullptr) << "a torn last line";
}

// The folder is removed after the Folder object is made, so the failure shows up when the log is
// opened in it. In the background that failure has to wait in the future until write collects it.
TEST(ConnectionLineTest, AWriterWhoseFolderIsGoneSaysWhy) {
  testing_support::TempDir dir;
  std::filesystem::create_directory(dir / "gone");
  const Folder gone(dir / "gone");
  std::filesystem::remove(dir / "gone");
  for (const bool in_background : {false, true}) {
    ConnectionLineWriter writer(gone, in_background);
    writer.open();
    const std::string why = writer.write("0 00000000 - - - -\n");
    // The file's name is put before the system's reason, so the message says what could not be
    // opened.
    EXPECT_NE(why.find("BINLOG.CON"), std::string::npos) << why;
    EXPECT_EQ(writer.settle(), "") << "nothing written, nothing to flush";
  }
}

// The line is in the file once written, before it is made durable (the
// recorder's claim still holds then); the background open gives the same.
TEST(ConnectionLineTest, TheWritersLineIsThereBeforeItIsSettled) {
  for (const bool in_background : {false, true}) {
    testing_support::TempDir dir;
    // Declared before the writer, which holds a reference to it and is destroyed first.
    const Folder folder(dir.path());
    ConnectionLineWriter writer(folder, in_background);
    writer.open();
    EXPECT_EQ(writer.write("0 00000000 telnet - - -\n"), "") << in_background;
    // Read before settle: the line must already be visible to other readers while the claim is
    // held.
    EXPECT_EQ(testing_support::read_file(dir / "BINLOG.CON"), "0 00000000 telnet - - -\n")
        << in_background;
    EXPECT_EQ(writer.settle(), "") << in_background;
    // No open() comes before this write, so it opens the file itself, and the line must land after
    // the first one.
    EXPECT_EQ(writer.write("1 00000000 ssh - - -\n"), "") << "a writer opens again after settling";
    EXPECT_EQ(writer.settle(), "");
    EXPECT_EQ(testing_support::read_file(dir / "BINLOG.CON"),
              "0 00000000 telnet - - -\n1 00000000 ssh - - -\n");
  }
}

TEST(ConnectionLineTest, TheSumTellsRecordsApart) {
  std::array<uint8_t, calllog::kRecordSize> record{};
  const uint32_t blank = record_sum(record);
  // The last of the 200 bytes is changed, so a sum that stopped short of the record's end would
  // fail.
  record[199] = 1;
  EXPECT_NE(record_sum(record), blank);
  // No bytes leave the starting value untouched; the next line is one full step, (2166136261 ^
  // 0x61) * 16777619 modulo 2^32.
  EXPECT_EQ(record_sum(std::array<uint8_t, 0>{}), 2166136261u);
  EXPECT_EQ(record_sum(std::array<uint8_t, 1>{'a'}), 0xe40c292cu);
}

TEST(ConnectionLineTest, WindowsParse) {
  EXPECT_EQ(parse_window("80x25"), (Window{80, 25}));
  // "0x25" is a window of zero columns here, not a hex number, and the capital in "80X25" is not
  // taken as the separator.
  for (const char* text : {"", "x", "80x", "x25", "0x25", "80x0", "80X25", "-1x25", "80x25x1"}) {
    EXPECT_FALSE(parse_window(text)) << text;
  }
}

// The session tells when an open of the caller log that denies others
// writing goes to take its claim, of each record written whole at a
// record's place through it, and when it was closed.
struct WriteCase {
  const char* what;
  const char* file;
  uint16_t mode;
  // What the file holds before the open; its length decides whether the write falls at a record's
  // place.
  std::string before;
  uint16_t count;
  std::vector<std::string> expected;  // what the session told, in order
};

TEST(ConnectionLineTest, TheSessionTellsOfTheCallerLogsClaimAndEachRecordAppendedUnderIt) {
  // The low digit asks for writing; the high one is the DOS sharing mode, 2 to deny others writing
  // and 4 to deny nothing.
  constexpr uint16_t kWriteDenyWrite = 0x21;
  constexpr uint16_t kWriteDenyNone = 0x41;
  // 400 bytes, so a record appended after them starts at 400 / 200, index 2.
  const std::string two(size_t{2} * calllog::kRecordSize, 'r');
  const std::vector<WriteCase> cases = {
      {"the first record", "BINLOG.WYX", kWriteDenyWrite, "", 200, {"opening", "0", "released"}},
      {"the third record", "binlog.wyx", kWriteDenyWrite, two, 200, {"opening", "2", "released"}},
      {"an open that lets others write", "BINLOG.WYX", kWriteDenyNone, "", 200, {}},
      {"another file", "BINLOG.PB", kWriteDenyWrite, "", 200, {}},
      {"less than a record", "BINLOG.WYX", kWriteDenyWrite, "", 199, {"opening", "released"}},
      {"not at a record's place", "BINLOG.WYX", kWriteDenyWrite, "x", 200, {"opening", "released"}},
  };
  for (const WriteCase& c : cases) {
    testing_support::TempDir dir;
    {
      // The inner block closes the file, so its bytes are written out before the session opens it.
      std::ofstream out(dir / c.file, std::ios::binary);
      out << c.before;
    }
    SessionConfig config;
    config.sysdir = dir.path();
    config.host_log = dir / "HOST.LOG";
    Session session(config);
    std::vector<std::string> told;
    std::array<uint8_t, calllog::kRecordSize> record{};
    // A byte other than zero, so that the sum compared below is not that of a blank buffer.
    record[0] = 7;
    session.on_caller_log_opening([&] { told.push_back("opening"); });
    session.on_record_appended([&](uint32_t index, std::span<const uint8_t> bytes) {
      told.push_back(std::to_string(index));
      EXPECT_EQ(record_sum(bytes), record_sum(record)) << c.what;
    });
    session.on_caller_log_released([&] { told.push_back("released"); });
    const HostServices* s = session.services();
    const int16_t handle = s->file_open((std::string("C:\\BBS\\") + c.file).c_str(), c.mode);
    ASSERT_GE(handle, 0) << c.what;
    // Seeking 0 from the end gives the file's size, which shows that the DOS path reached the file
    // made above, and leaves the handle where the recorder would append.
    ASSERT_EQ(s->file_seek(handle, 0, 2), static_cast<int32_t>(c.before.size())) << c.what;
    EXPECT_EQ(s->file_write(handle, record.data(), c.count), c.count) << c.what;
    EXPECT_EQ(s->file_close(handle), 0) << c.what;
    // Compared after the close, so "released" is among what was told; the order counts as well as
    // the words.
    EXPECT_EQ(told, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace nodehost
