// What the services answer at the edges of their arguments, and what the
// host says of a call whose log was opened but never written.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "host/abi/services.h"
#include "nodehost/session/file_report.h"
#include "nodehost/session/services.h"
#include "nodehost/session/session.h"
#include "tests/session_config.h"
#include "tests/temp_dir.h"
#include "tests/text_lines.h"

namespace nodehost {
namespace {

TEST(ServicesAnswersTest, FormatIntoABufferOfNoBytesWritesNothing) {
  testing_support::TempDir dir;
  Session session(testing_support::session_config(dir.path()));
  char buffer[4] = "abc";
  EXPECT_EQ(services_table().format_into(buffer, 0, "x", nullptr, 0), -1);
  EXPECT_STREQ(buffer, "abc");
}

TEST(ServicesAnswersTest, ComparesAndDigitsAnswerInTheirRange) {
  testing_support::TempDir dir;
  Session session(testing_support::session_config(dir.path()));
  const HostServices& s = services_table();
  struct Case {
    const char* what;
    int16_t answer;
    int16_t expected;
  };
  const Case cases[] = {
      {"a before z", s.str_compare("a", "z"), -1},
      {"z after a", s.str_compare("z", "a"), 1},
      {"Abc before abc", s.str_compare("Abc", "abc"), -1},
      {"equal", s.str_compare("abc", "abc"), 0},
      {"'0' a digit", s.is_digit('0'), 1},
      {"'9' a digit", s.is_digit('9'), 1},
      {"'/' no digit", s.is_digit('/'), 0},
      {"':' no digit", s.is_digit(':'), 0},
      {"\"9\"", s.decimal_value("9"), 9},
      {"\"90\"", s.decimal_value("90"), 90},
      {"\"9:\"", s.decimal_value("9:"), 9},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.answer, c.expected) << c.what;
}

TEST(ServicesAnswersTest, PrintWithoutAFormatPrintsNothing) {
  testing_support::TempDir dir;
  std::ostringstream caller;
  SessionConfig config = testing_support::session_config(dir.path());
  config.caller_out = &caller;
  Session session(config);
  services_table().print(nullptr, nullptr, 0);
  services_table().print("a\x0a", nullptr, 0);
  session.output().flush();
  EXPECT_EQ(caller.str(), "a\n");
}

// The log opened and closed with nothing written: no failure to tell, so the
// host says that the recorder wrote nothing.
TEST(ServicesAnswersTest, ALogOpenedButNotWrittenIsAnUnrecordedCall) {
  testing_support::TempDir dir;
  Session session(testing_support::session_config(dir.path()));
  const HostServices& s = services_table();
  const int16_t log =
      s.file_open_or_create("C:\\BBS\\BINLOG.WYX", kOpenWriteDenyWrite, kCreateWritable);
  ASSERT_GE(log, 0);
  ASSERT_EQ(s.file_close(log), 0);
  const CallOutcome outcome = recorded_call(session);
  EXPECT_EQ(outcome.recorded, Recorded::NotKept);
  EXPECT_EQ(outcome.why, "node 1: no call recorded: " + (dir / "BINLOG.WYX").string() +
                             ": the recorder wrote nothing");
}

// One text is one line of the host's log: a line end, an escape and the other
// control bytes of a plug-in's text are shown as their CP437 glyphs, and the
// lines before it stay as they were.
TEST(ServicesAnswersTest, EachLogTextIsOneLineOfTheHostsLog) {
  testing_support::TempDir dir;
  const std::string kept = "2026-03-12 10:00:00 node 3  an earlier line\n";
  testing_support::write_file(dir / "NODEHOST.LOG", kept);
  Session session(testing_support::session_config(dir.path()));
  services_table().log(0, "one\r\ntwo \x1b[2J\x07three\x7f");
  const std::string log = testing_support::read_file(dir / "NODEHOST.LOG");
  ASSERT_EQ(log.substr(0, kept.size()), kept);
  const std::string line = log.substr(kept.size());
  EXPECT_EQ(testing_support::lines_of(line).size(), 1u) << line;
  EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
  EXPECT_EQ(line.find('\r'), std::string::npos) << line;
  EXPECT_EQ(line.find('\x07'), std::string::npos) << line;
  EXPECT_NE(line.find("one\u266a\u25d9two \u2190[2J\u2022three\u2302\n"), std::string::npos)
      << line;
}

}  // namespace
}  // namespace nodehost
