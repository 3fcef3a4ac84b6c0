// `nodehost log` over a small log: the one-line table, the filters, and the
// JSON and CSV forms, the CSV read back by Python's CSV reader.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/process.h"
#include "tests/pty_process.h"
#include "tests/temp_dir.h"
#include "tests/text_lines.h"
#include "tests/viewer_run.h"

namespace {

using testing_support::call_on;
using testing_support::Finished;
using testing_support::PtyProcess;
using testing_support::run_process;
using testing_support::TempDir;

// Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so "ü" and the three-byte "…"
// count one each. This equals the width on screen as long as each character takes a single cell,
// which holds for the texts here.
size_t columns(const std::string& utf8) {
  return static_cast<size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

using testing_support::lines_of;

// Each test runs the real program on a folder of its own with the same six-record BINLOG.WYX,
// since googletest builds a new fixture for each test. Tests may therefore overwrite, extend or
// resize the log without disturbing one another.
class LogCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Takes the record by value and hands back the changed copy, so it can wrap a call_on() right
    // in the list below. The records not wrapped are expected to show zero for these three fields.
    auto with_totals = [](calllog::CallRecord r, int32_t up, int32_t down, uint16_t yells) {
      r.kb_up.set(up);
      r.kb_down.set(down);
      r.yells.set(yells);
      return r;
    };
    // The tests rely on this order and count: a record's place here is its index in JSON, and its
    // table row is one further down because of the heading. Night Owl stands before the earlier
    // Sysop call of the same day, so output sorted by time would fail. The names and places are
    // CP437: \x81 is "ü" and \x94 is "ö".
    const std::vector<calllog::CallRecord> records = {
        with_totals(call_on(10, 9, 0, 5, 2, 2400, "Old Timer", "Delft"), 0, 7, 0),
        call_on(11, 23, 50, 20, 1, 9600, "Night Owl", "Over \"midnight\", late"),
        call_on(11, 12, 0, 3, 2, 0, "Sysop", "Console"),
        with_totals(call_on(12, 8, 2, 14, 1, 28800, "Ann Example", "Utrecht"), 35, 420, 2),
        call_on(12, 9, 15, 41, 3, 115200, "Eleanor Rigby-Fotheringham", "Brussel-Hoofdstad-Noord"),
        call_on(12, 10, 0, 1, 2, 14400, "Dieter M\x81ller", "K\x94ln"),
    };
    testing_support::write_log(dir / "BINLOG.WYX", records);
  }
  // The program, the command and the folder go in front of the options, which is the order the
  // command line needs. The vector is a copy, so the caller's options stay as they were.
  Finished log(std::vector<std::string> options) {
    options.insert(options.begin(), {NODEHOST_PROGRAM, "log", "--sysdir", dir.path().string()});
    return run_process(options);
  }
  // The names of the records the options keep, oldest first.
  std::vector<std::string> names_kept(std::vector<std::string> options) {
    options.push_back("--json");
    const Finished run = log(options);
    // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and so do
    // not compile in a function that returns one.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> names;
    for (const std::string& line : lines_of(run.out)) {
      names.push_back(nlohmann::json::parse(line)["name"]);
    }
    return names;
  }
  TempDir dir;
};

TEST_F(LogCommandTest, OneCallALineInAHundredColumns) {
  const Finished run = log({});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> lines = lines_of(run.out);
  // The heading and six calls, so lines[n] shows record n - 1 in the checks below.
  ASSERT_EQ(lines.size(), 7u);
  for (const std::string& line : lines) {
    EXPECT_LE(columns(line), 100u) << line;
    EXPECT_NE(line.back(), ' ') << line;
  }
  EXPECT_EQ(lines[0],
            "Date       Logon Logout  Min  Node  Speed Name                Location            "
            "KbUp  KbDown Yells");
  // A logout stored as hour 24 is shown as it stands, 24:10. The location has 16 columns: 15
  // characters of the text and the "…" that marks the cut.
  EXPECT_EQ(lines[2],
            "2026-03-11 23:50 24:10    20     1   9600 Night Owl           Over \"midnight\"…  "
            "     0       0     0");
  EXPECT_EQ(lines[4],
            "2026-03-12 08:02 08:16    14     1  28800 Ann Example         Utrecht            "
            "   35     420     2");
  // The name column is 19 wide, so 18 characters of the name stay before the "…". The spaces in
  // the pattern also check that the cut texts fill their columns exactly.
  EXPECT_NE(lines[5].find(" Eleanor Rigby-Foth… Brussel-Hoofdst… "), std::string::npos);
  EXPECT_NE(lines[6].find(" Dieter Müller       Köln             "), std::string::npos);
}

// The host's own log wraps a logout past midnight to the small hours.
TEST_F(LogCommandTest, MinutesCountOnPastMidnight) {
  // The call starts with no minutes, so its logout is 23:50 until the next two lines set it to
  // 00:10. The difference is 10 - 1430 = -1420 minutes, and a day of 1440 added to it gives the 20
  // expected below. Night Owl's 24:10 reaches the same 20 without that step.
  calllog::CallRecord late = call_on(11, 23, 50, 0, 4, 2400, "Late", "L");
  late.logout_hour = 0;
  late.logout_minute = 10;
  testing_support::write_log(dir / "BINLOG.PB", {late});
  const std::vector<std::string> lines = lines_of(log({"--file", "BINLOG.PB"}).out);
  ASSERT_EQ(lines.size(), 2u);
  // The first 34 characters run from the date to the node, so the check does not depend on the
  // columns after them.
  EXPECT_EQ(lines[1].substr(0, 34), "2026-03-11 23:50 00:10    20     4");
}

// A logout in the minute of the logon is a call of no minutes, not of a day.
TEST_F(LogCommandTest, ACallEndingInItsFirstMinuteTookNone) {
  // Logon and logout are both 10:00, a difference of 0. Only a negative difference may gain a day;
  // a rule that added one whenever the logout is not later would show 1440 here.
  testing_support::write_log(dir / "BINLOG.PB", {call_on(12, 10, 0, 0, 4, 2400, "Quick", "Q")});
  const std::vector<std::string> lines = lines_of(log({"--file", "BINLOG.PB"}).out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].substr(0, 34), "2026-03-12 10:00 10:00     0     4");
}

TEST_F(LogCommandTest, EveryFieldWithWideAndNoTrailingBlanks) {
  const Finished run = log({"--wide"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 7u);
  // The same record is cut to "Eleanor Rigby-Foth…" in the plain table; the wide one has to show
  // it whole.
  EXPECT_NE(lines[5].find("Eleanor Rigby-Fotheringham"), std::string::npos);
  EXPECT_NE(lines[5].find("0x00000000"), std::string::npos);  // the user flags
  for (const std::string& line : lines)
    EXPECT_NE(line.back(), ' ') << line;
}

TEST_F(LogCommandTest, FiltersKeepTheCallsTheyName) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> names;
  };
  // Both --from and --to include the day they name, so giving the same day twice equals --date.
  // --last counts after the other filters: node 2 has records 0, 2 and 5, of which the last two
  // are Sysop and Dieter Müller. Taken first, it would leave records 4 and 5, and then Dieter
  // Müller alone. A day without calls gives no lines and still exits with 0.
  const Case cases[] = {
      {{},
       {"Old Timer", "Night Owl", "Sysop", "Ann Example", "Eleanor Rigby-Fotheringham",
        "Dieter Müller"}},
      {{"--date", "2026-03-11"}, {"Night Owl", "Sysop"}},
      {{"--from", "2026-03-11"},
       {"Night Owl", "Sysop", "Ann Example", "Eleanor Rigby-Fotheringham", "Dieter Müller"}},
      {{"--to", "2026-03-11"}, {"Old Timer", "Night Owl", "Sysop"}},
      {{"--from", "2026-03-11", "--to", "2026-03-11"}, {"Night Owl", "Sysop"}},
      {{"--node", "2"}, {"Old Timer", "Sysop", "Dieter Müller"}},
      {{"--last", "2"}, {"Eleanor Rigby-Fotheringham", "Dieter Müller"}},
      {{"--node", "2", "--last", "2"}, {"Sysop", "Dieter Müller"}},
      {{"--date", "2026-03-12", "--node", "1"}, {"Ann Example"}},
      {{"--date", "2026-03-13"}, {}},
  };
  for (const Case& c : cases) {
    // The first case has no options, so options[0] may be read only after the test for empty.
    EXPECT_EQ(names_kept(c.options), c.names) << (c.options.empty() ? "" : c.options[0]);
  }
}

TEST_F(LogCommandTest, JsonLinesHoldTheDateBesideTheRawFields) {
  const Finished run = log({"--json", "--last", "1"});
  ASSERT_EQ(run.exit_code, 0);
  // The whole output can be parsed as one value only because --last 1 leaves a single line.
  const auto record = nlohmann::json::parse(run.out);
  // The index is the record's place in the file, counted from 0, not its place among the records
  // listed. The raw year counts from 1900, so 126 belongs to 2026.
  EXPECT_EQ(record["index"], 5);
  EXPECT_EQ(record["date"], "2026-03-12");
  EXPECT_EQ(record["year"], 126);
  EXPECT_EQ(record["location"], "Köln");
}

TEST_F(LogCommandTest, CsvReadBackByACsvReaderHoldsWhatJsonHolds) {
  if (run_process({"/bin/sh", "-c", "command -v python3"}).exit_code != 0) {
    GTEST_SKIP() << "no python3";
  }
  const Finished csv = log({"--csv"});
  ASSERT_EQ(csv.exit_code, 0);
  // The output goes through a file so that Python can open it with newline='', which leaves line
  // ends inside quoted fields to the CSV reader.
  testing_support::write_file(dir / "log.csv", csv.out);
  // Python's reader, strict about quoting, gives each row back as a JSON list.
  const char* const rows_as_json =
      "import csv, json, sys\n"
      "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
      "    for row in csv.reader(f, strict=True): print(json.dumps(row))\n";
  const Finished read =
      run_process({"/usr/bin/env", "python3", "-c", rows_as_json, (dir / "log.csv").string()});
  ASSERT_EQ(read.exit_code, 0) << read.err;
  const std::vector<std::string> rows = lines_of(read.out);
  const std::vector<std::string> records = lines_of(log({"--json"}).out);
  // The CSV has a heading row and JSON has none, so rows[i + 1] belongs to records[i].
  ASSERT_EQ(rows.size(), records.size() + 1);
  const auto header = nlohmann::json::parse(rows[0]);
  for (size_t i = 0; i < records.size(); ++i) {
    const auto row = nlohmann::json::parse(rows[i + 1]);
    auto record = nlohmann::json::parse(records[i]);
    record.erase("connection");  // the record's fields only: CSV holds no connection
    // Equal sizes, together with the lookup by heading below, show that neither form has a field
    // the other lacks.
    ASSERT_EQ(row.size(), record.size());
    for (size_t f = 0; f < row.size(); ++f) {
      const auto& value = record[header[f].get<std::string>()];
      // The CSV reader gives back text for every field, so a number is compared by its JSON form:
      // 126 with "126". Strings are taken without dump(), which would put quotes around them.
      EXPECT_EQ(row[f], value.is_string() ? value.get<std::string>() : value.dump()) << header[f];
    }
  }
  // Row 2 is record 1, whose location holds both quotes and a comma, the characters CSV must
  // quote. The fixed 12 also pins the location to the thirteenth column.
  EXPECT_EQ(nlohmann::json::parse(rows[2])[12], "Over \"midnight\", late");
}

TEST_F(LogCommandTest, AnIncompleteTailIsSaidApartFromTheData) {
  { std::ofstream(dir / "BINLOG.WYX", std::ios::app) << std::string(50, 'x'); }
  // Records are 200 bytes, so the six whole ones take 1200 and the 50 bytes appended are too few
  // for a seventh.
  const std::string said =
      "BINLOG.WYX ends in an incomplete record: 50 bytes after 6 whole records\n";
  const Finished table = log({"--last", "1"});
  // The heading, the one call and the message: the table form says it on standard output, below
  // the calls. The data forms say it on standard error, so a program reading their output never
  // meets it.
  EXPECT_EQ(lines_of(table.out).size(), 3u);
  EXPECT_NE(table.out.find(said), std::string::npos);
  for (const char* form : {"--json", "--csv"}) {
    const Finished data = log({form});
    EXPECT_EQ(data.exit_code, 0);
    EXPECT_EQ(data.err, said) << form;
    EXPECT_EQ(data.out.find("incomplete"), std::string::npos) << form;
  }
}

// A record of zero bytes (what a power cut leaves) is said with its place,
// never listed as a call of 1900; the data forms keep it out of the data.
TEST_F(LogCommandTest, ARecordOfZeroBytesIsSaidWithItsPlace) {
  { std::ofstream(dir / "BINLOG.WYX", std::ios::app) << std::string(200, '\0'); }
  // Record 6 starts at 6 * 200 = 1200, and the range includes its last byte, 1399. Unlike the 50
  // bytes of the test above, these fill a whole record, so the length of the file does not give
  // them away.
  const std::string said =
      "BINLOG.WYX: record 6 (bytes 1200 to 1399) is all zero bytes, as a power cut leaves\n";
  const Finished table = log({});
  EXPECT_EQ(table.exit_code, 0) << table.err;
  EXPECT_NE(table.out.find(said), std::string::npos) << table.out;
  // The stored year counts from 1900, so a zero record taken for a call would be dated 1900.
  EXPECT_EQ(table.out.find("1900"), std::string::npos) << table.out;
  for (const char* form : {"--json", "--csv"}) {
    const Finished data = log({form});
    EXPECT_EQ(data.err, said) << form;
    EXPECT_EQ(data.out.find("1900"), std::string::npos) << form;
  }
}

// --check lists every damaged record of the caller log and every torn line of
// the host's log, and fails when there is any.
TEST_F(LogCommandTest, CheckListsEveryDamagedRecordAndTornLine) {
  const std::string whole = testing_support::read_file(dir / "BINLOG.WYX");
  const std::string line = "2026-03-12 10:00:00 node 2  Wyx's Binlog Patch #13 - Activated\n";
  struct Case {
    std::string log;
    std::string host_log;
    int exit_code;
    std::vector<std::string> said;
  };
  // Built by length, because a string literal would end at its first zero byte.
  const std::string zeros(200, '\0');
  const std::string host_log = (dir / "NODEHOST.LOG").string();
  // Records count from 0 and lines of the host's log from 1. In the second case a good record
  // follows the zero one, and in the third both ends are damaged, giving records 0 and 7, so the
  // check must go on past the first damage. The last two cases tell a line spoilt by zero bytes
  // from one that stops before its line end.
  const Case cases[] = {
      {whole,
       line + line,
       0,
       {"BINLOG.WYX: 6 records, none damaged; the host's log: no torn line"}},
      {whole + zeros + whole.substr(0, 200),
       line,
       1,
       {"BINLOG.WYX: record 6 (bytes 1200 to 1399) is all zero bytes, as a power cut leaves"}},
      {zeros + whole + zeros,
       line,
       1,
       {"BINLOG.WYX: record 0 (bytes 0 to 199) is all zero bytes, as a power cut leaves",
        "BINLOG.WYX: record 7 (bytes 1400 to 1599) is all zero bytes, as a power cut leaves"}},
      {whole + "xx",
       "",
       1,
       {"BINLOG.WYX ends in an incomplete record: 2 bytes after 6 whole records"}},
      {whole, line + std::string(40, '\0') + "\n" + line, 1, {host_log + ": line 2 is torn"}},
      {whole, line + "2026-03-12 10:0", 1, {host_log + ": line 2 ends without its line end"}},
  };
  for (const Case& c : cases) {
    // Both files are written anew for each case, so no damage carries over to the next.
    testing_support::write_file(dir / "BINLOG.WYX", c.log);
    testing_support::write_file(dir / "NODEHOST.LOG", c.host_log);
    const Finished run = log({"--check"});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    // The whole output is compared, so a damaged log must not also get the line that says none is
    // damaged.
    EXPECT_EQ(lines_of(run.out), c.said) << run.out;
  }
}

// --repair says each record it moved and fails as --check would; a second
// repair finds nothing; the host's own log is not the recorder's to repair.
TEST_F(LogCommandTest, RepairSaysWhatItMovedAndExitsAsCheckDoes) {
  const std::string whole = testing_support::read_file(dir / "BINLOG.WYX");
  const std::string zeros(200, '\0');
  // The file is one good record, a zero one, six good ones and two stray bytes: 1602 bytes, or 8
  // whole records and 2 bytes over. Seven good records are left once the damage is moved.
  testing_support::write_file(dir / "BINLOG.WYX", whole.substr(0, 200) + zeros + whole + "xy");
  struct Case {
    std::vector<std::string> options;
    int exit_code;
    std::vector<std::string> said;
  };
  // The cases run in this order on the same files: the second and third find nothing only because
  // the first has repaired the log. The last three are refused with nothing on standard output,
  // with exit code 2 where the options do not go together.
  const Case cases[] = {
      {{"--repair"},
       1,
       {"BINLOG.WYX: moved record 1 (bytes 200 to 399), all zero bytes, to BINLOG.BAD",
        "BINLOG.WYX: moved the incomplete record at its end (2 bytes after 8 whole records) to "
        "BINLOG.BAD",
        "BINLOG.WYX: 7 records kept"}},
      {{"--repair"}, 0, {"BINLOG.WYX: 7 records, none damaged; nothing moved"}},
      {{"--check"}, 0, {"BINLOG.WYX: 7 records, none damaged; the host's log: no torn line"}},
      {{"--repair", "--file", "BINLOG.PB"}, 1, {}},
      {{"--repair", "--json"}, 2, {}},
      {{"--repair", "--check"}, 2, {}},
  };
  for (const Case& c : cases) {
    const Finished run = log(c.options);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.options[0] << run.out << run.err;
    EXPECT_EQ(lines_of(run.out), c.said) << run.out;
  }
  // The kept records stay in order with their bytes unchanged, and the moved pieces lie in
  // BINLOG.BAD in the order they were found. Read after all the cases, this also shows that the
  // later runs altered neither file.
  EXPECT_EQ(testing_support::read_file(dir / "BINLOG.WYX"), whole.substr(0, 200) + whole);
  EXPECT_EQ(testing_support::read_file(dir / "BINLOG.BAD"), zeros + "xy");
}

// On a terminal no line is wider than it: the columns that do not fit are
// left out, names and locations cut; under a 7-bit locale it is all ASCII.
TEST_F(LogCommandTest, OnATerminalTheTableFitsItsWidthAndItsLocale) {
  struct Case {
    const char* locale;
    int width;
    const char* heading;
    const char* cut_name;  // Eleanor's row
  };
  // The full table takes 100 columns. Up to the location it takes 78, which fits in 80, while KbUp
  // would end at column 86. At 40 the date, logon, name and location share the line as 10 + 5 + 17
  // + 5 and three blanks, so even the heading "Location" is cut. At 120 the name is still cut to
  // 19, as the columns do not grow.
  const Case cases[] = {
      {"LC_ALL=C.UTF-8", 80,
       "Date       Logon Logout  Min  Node  Speed Name                Location",
       "Eleanor Rigby-Foth…"},
      {"LC_ALL=C.UTF-8", 40, "Date       Logon Name              Loca…", "Eleanor Rigby-Fo…"},
      {"LC_ALL=C", 80, "Date       Logon Logout  Min  Node  Speed Name                Location",
       "Eleanor Rigby-Foth~"},
      {"LC_ALL=C.UTF-8", 120,
       "Date       Logon Logout  Min  Node  Speed Name                Location            "
       "KbUp  KbDown Yells",
       "Eleanor Rigby-Foth…"},
  };
  for (const Case& c : cases) {
    PtyProcess pty(
        {"/usr/bin/env", c.locale, NODEHOST_PROGRAM, "log", "--sysdir", dir.path().string()}, 25,
        c.width);
    ASSERT_EQ(pty.wait(), 0) << c.locale << c.width;
    std::string out = pty.output();
    // The terminal turns each line feed into CR LF; a CR left in would count as a column and stand
    // last on the line.
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    const std::vector<std::string> lines = lines_of(out);
    ASSERT_EQ(lines.size(), 7u) << out;
    EXPECT_EQ(lines[0], c.heading) << c.width;
    EXPECT_NE(lines[5].find(c.cut_name), std::string::npos) << lines[5];
    for (const std::string& line : lines) {
      EXPECT_LE(columns(line), static_cast<size_t>(c.width)) << line;
      EXPECT_NE(line.back(), ' ') << line;
    }
    // Checked both ways: under C no byte may have its high bit set, so the cut mark is "~", while
    // under UTF-8 the "…" has to be there.
    const bool ascii =
        std::all_of(out.begin(), out.end(), [](char ch) { return (ch & 0x80) == 0; });
    EXPECT_EQ(ascii, std::string(c.locale) == "LC_ALL=C") << c.locale;
  }
}

// --file takes a name or a DOS path in the system folder or a path of this
// machine's, and an error names the file as it was given.
TEST_F(LogCommandTest, TheFileIsANameADosPathOrAPlainPath) {
  const std::string absolute = (dir / "BINLOG.WYX").string();
  // The lower-case name has to find BINLOG.WYX, and C:\BBS stands for the system folder, although
  // that folder has no BBS in it.
  for (const std::string& file : {std::string("binlog.wyx"), std::string("C:\\BBS\\BINLOG.WYX"),
                                  std::string("\\BBS\\BINLOG.WYX"), absolute}) {
    const Finished run = log({"--file", file, "--json"});
    EXPECT_EQ(run.exit_code, 0) << file << run.err;
    EXPECT_EQ(lines_of(run.out).size(), 6u) << file;
  }
  for (const std::string& file :
       {std::string("C:\\BBS\\NONE.WYX"), absolute + ".none", std::string("./NONE.WYX")}) {
    for (const char* command : {"log", "stats"}) {
      // Run directly, because the fixture's log() can start only `log`.
      const Finished run =
          run_process({NODEHOST_PROGRAM, command, "--sysdir", dir.path().string(), "--file", file});
      EXPECT_EQ(run.exit_code, 1) << command << file;
      EXPECT_NE(run.err.find("cannot read caller log " + file + ": "), std::string::npos)
          << run.err;
    }
  }
}

// A log a DOS length cannot say is refused before a byte of it is read, by the
// listing and the statistics alike, as the plug-ins refuse it.
TEST_F(LogCommandTest, ALogOfTwoGibibytesIsRefusedUnread) {
  // This is 2147483648 bytes, one more than a signed 32-bit length can hold. The six good records
  // stay at the front, so a program that listed before looking at the size would print them and
  // fail the check for empty output.
  std::filesystem::resize_file(dir / "BINLOG.WYX", std::uintmax_t{1} << 31);  // sparse
  for (const char* command : {"log", "stats"}) {
    // The short limit keeps a program that reads through the whole 2 GiB from holding up the
    // tests.
    const Finished run = run_process({NODEHOST_PROGRAM, command, "--sysdir", dir.path().string()},
                                     std::chrono::seconds(5));
    EXPECT_EQ(run.exit_code, 1) << command;
    EXPECT_NE(run.err.find("BINLOG.WYX: 2 GiB or more"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << command;
  }
}

}  // namespace
