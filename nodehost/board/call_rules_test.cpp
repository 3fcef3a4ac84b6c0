/*
 * Checks the call rules against fixed inputs, mostly as tables of cases run through one loop, with
 * the row's text or input printed when it fails. Times are built around one constant moment, so
 * the results do not depend on the day of the run. The rows sit on the edges of the rules: equal
 * times, a value of 0, one character too many, and sources that disagree so that the winner shows.
 */
#include "nodehost/board/call_rules.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "nodehost/session/host_error.h"

namespace nodehost {
namespace {

using namespace std::chrono;

// The odd 30 seconds leave room to test a logon one second ahead of now and one at exactly now
// within the same minute.
const Clock kNow = host_clock_at("2026-03-12", "10:00:30");

TEST(CallRulesTest, TheMinutesOnLineAreTheAskedTheGivenOrThoseSinceTheLogon) {
  struct Case {
    const char* what;
    std::optional<uint16_t> asked;
    std::optional<uint16_t> given;
    Clock logon;
    uint16_t minutes;
  };
  // In the first row the three sources would give 17, 5 and 30, so the result tells which one was
  // used. A given 0 must win over the 30 minutes since the logon, and 1859 seconds must round down
  // to 30 minutes.
  const Case cases[] = {
      {"asked by the hang-up", 17, 5, kNow - minutes(30), 17},
      {"the most a record holds, asked", kMostMinutesOnLine, std::nullopt, kNow, 1439},
      {"given on the command line", std::nullopt, 5, kNow - minutes(30), 5},
      {"none asked or given: 0 given", std::nullopt, 0, kNow - minutes(30), 0},
      {"whole minutes since the logon", std::nullopt, std::nullopt, kNow - seconds(30 * 60 + 59),
       30},
      {"a logon a few seconds ago", std::nullopt, std::nullopt, kNow - seconds(59), 0},
      {"a logon still to come", std::nullopt, std::nullopt, kNow + minutes(5), 0},
      {"a day and more on line", std::nullopt, std::nullopt, kNow - days(2), 1439},
      {"exactly a day less a minute", std::nullopt, std::nullopt, kNow - minutes(1439), 1439},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(minutes_on_line(c.asked, c.given, c.logon, kNow), c.minutes) << c.what;
  }
}

TEST(CallRulesTest, ALogonTimeStillToComeTodayWasYesterdays) {
  EXPECT_EQ(date_of_logon("10:00:31", kNow), "2026-03-11");
  EXPECT_EQ(date_of_logon("23:59:59", kNow), "2026-03-11");
  EXPECT_EQ(date_of_logon("10:00:30", kNow), std::nullopt);
  EXPECT_EQ(date_of_logon("00:00:00", kNow), std::nullopt);
  // Ten minutes past midnight on the first of March, the day before falls in another month, and
  // 2026 has no 29 February.
  EXPECT_EQ(date_of_logon("23:59:59", host_clock_at("2026-03-01", "00:10:00")), "2026-02-28");
}

TEST(CallRulesTest, ADropFilesTextLosesItsControlBytesAndMayNotBeTooLong) {
  DropFile drop;
  drop.file = "NODE2/DOOR.SYS";
  // Only the escape, 0x01 and 0x7f bytes go; the "[2J" that followed the escape is printable and
  // stays as text.
  EXPECT_EQ(drop_text(drop, DropType::DoorSys, "name", "Ann\x1b[2J\x01\x7f Example", 35),
            "Ann[2J Example");
  // Byte 0x81 is ü in CP437, and comes back as two bytes of UTF-8.
  EXPECT_EQ(drop_text(drop, DropType::DoorSys, "name", "Dieter M\x81ller", 35), "Dieter Müller");
  // The control bytes do not count towards the length.
  EXPECT_EQ(drop_text(drop, DropType::Door32, "alias", std::string(35, 'a') + "\x07", 35),
            std::string(35, 'a'));
  struct TooLong {
    DropType type;
    const char* what;
    const char* says;
  };
  // The file is called DOOR.SYS in every row, which shows that the line number follows from the
  // type passed in and not from the file's name. The last row has no entry in the table of lines
  // and gets the fallback wording.
  const TooLong cases[] = {
      {DropType::Door32, "name", "NODE2/DOOR.SYS: line 6: the name"},
      {DropType::Door32, "alias", "NODE2/DOOR.SYS: line 7: the alias"},
      {DropType::DoorSys, "name", "NODE2/DOOR.SYS: line 10: the name"},
      {DropType::DoorSys, "location", "NODE2/DOOR.SYS: line 11: the location"},
      {DropType::DoorSys, "alias", "NODE2/DOOR.SYS: line 36: the alias"},
      {DropType::DorInfo, "name", "NODE2/DOOR.SYS: lines 7 and 8: the name"},
      {DropType::DorInfo, "location", "NODE2/DOOR.SYS: line 9: the location"},
      {DropType::DorInfo, "alias", "NODE2/DOOR.SYS: its alias: the alias"},
  };
  for (const TooLong& c : cases) {
    try {
      // 36 characters are one more than the 35 allowed, the shortest text that must be refused.
      drop_text(drop, c.type, c.what, std::string(36, 'x'), 35);
      ADD_FAILURE() << c.says << ": taken";
    } catch (const HostError& e) {
      const std::string said = e.what();
      // rfind from position 0 can match only at the start, so the message has to begin with the
      // file and line.
      EXPECT_EQ(said.rfind(c.says, 0), 0u) << said;
      EXPECT_NE(said.find("is longer than 35 characters"), std::string::npos) << said;
    }
  }
}

TEST(CallRulesTest, TheLogoffsDropFileTypeIsTheGivenTheNamedOrTheLogons) {
  // All three sources differ here: the argument says Door32, the name DOOR.SYS, the logon DorInfo.
  // The cases below take away one source after another until none is left and the call throws.
  EXPECT_EQ(logoff_drop_type("DOOR.SYS", DropType::Door32, DropType::DorInfo), DropType::Door32);
  EXPECT_EQ(logoff_drop_type("door32.sys", std::nullopt, DropType::DoorSys), DropType::Door32);
  EXPECT_EQ(logoff_drop_type("LOGOFF.TXT", std::nullopt, DropType::DorInfo), DropType::DorInfo);
  EXPECT_EQ(logoff_drop_type("DORINFO3.DEF", std::nullopt, std::nullopt), DropType::DorInfo);
  EXPECT_THROW(logoff_drop_type("LOGOFF.TXT", std::nullopt, std::nullopt), HostError);
}

TEST(CallRulesTest, TheLogoffsTotalsAreTakenWhereTheDropFileGivesThem) {
  const CallAtHangUp end{
      .minutes = 7, .kb_down_total = 100, .kb_up_total = 10, .yells = 1, .guarded = 3};
  DropFile drop;
  CallAtHangUp taken = with_totals_of(drop, end);
  // Comparing both totals as one array shows a swap of up and down at once. The extra parentheses
  // keep the macro from splitting its arguments at the commas inside the braces.
  EXPECT_EQ((std::array{taken.kb_down_total, taken.kb_up_total}), (std::array{100u, 10u}));
  drop.kb_down_total = 250;
  taken = with_totals_of(drop, end);
  EXPECT_EQ((std::array{taken.kb_down_total, taken.kb_up_total}), (std::array{250u, 10u}));
  // A total of 0 is still a total given, so it must replace the 10 of the call.
  drop.kb_up_total = 0;
  taken = with_totals_of(drop, end);
  EXPECT_EQ((std::array{taken.kb_down_total, taken.kb_up_total}), (std::array{250u, 0u}));
  EXPECT_EQ(taken.minutes, 7);
  EXPECT_EQ(taken.yells, 1);
  EXPECT_EQ(taken.guarded, 3);
}

TEST(CallRulesTest, AHostLogLineIsCp437OrElseItsPrintableAscii) {
  struct Case {
    const char* utf8;
    const char* logged;
  };
  // The third row has characters CP437 lacks, so the whole line falls back to ASCII: both are
  // dropped, the space after them stays, and the control bytes go too.
  const Case cases[] = {
      {"node 2: cannot read DOOR.SYS", "node 2: cannot read DOOR.SYS"},
      {"Dieter Müller", "Dieter M\x81ller"},
      {"名前 Ann\x1b[2J\x7f", " Ann[2J"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host_log_text(c.utf8), c.logged) << c.utf8;
  }
}

TEST(CallRulesTest, AShellWordIsQuotedWhereTheShellWouldReadItOtherwise) {
  struct Case {
    const char* text;
    const char* word;
  };
  // The first row holds each punctuation mark that may go unquoted, so taking one off the list in
  // shell_word fails here.
  const Case cases[] = {
      {"/srv/bbs-1/node_2.x,y:z@h%=+", "/srv/bbs-1/node_2.x,y:z@h%=+"},
      {"/srv/my bbs", "'/srv/my bbs'"},
      {"/srv/sysop's", "'/srv/sysop'\\''s'"},
      {"$HOME;rm", "'$HOME;rm'"},
      {"", "''"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell_word(c.text), c.word) << c.text;
  }
}

}  // namespace
}  // namespace nodehost
