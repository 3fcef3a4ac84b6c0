// Whole runs of the viewer against caller logs, compared with golden
// transcripts in the cells form, and the run's other effects.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "nodehost/caller/cp437.h"
#include "nodehost/session/call.h"
#include "tests/golden.h"
#include "tests/held_open.h"
#include "tests/session_config.h"
#include "tests/temp_dir.h"
#include "tests/text_lines.h"
#include "tests/viewer_run.h"

namespace {

using calllog::CallRecord;
using testing_support::call_on;
using testing_support::read_file;
using testing_support::run_viewer;
using testing_support::TempDir;
using testing_support::ViewerRun;
using testing_support::write_log;

// One call in readable form: the date as year-month-day, the texts in UTF-8, the two amounts in
// KB. Download stands before upload, and both may be left out.
struct Call {
  uint16_t node;
  const char* date;
  const char* logon;
  uint16_t minutes;
  int32_t baud;
  const char* name;
  const char* location;
  int32_t download = 0;
  int32_t upload = 0;
};

// Records the calls through the recorder, as `nodehost call` does.
void record_calls(const TempDir& dir, const std::vector<Call>& calls) {
  // Each call is hung up before the next begins, so the order of the list is the order in which
  // the calls are recorded.
  for (const Call& c : calls) {
    nodehost::SessionConfig config = testing_support::session_config(dir.path());
    config.node = c.node;
    config.logon = nodehost::host_clock_at(c.date, c.logon);
    config.baud = c.baud;
    nodehost::CallerAtLogon caller;
    // The result is dereferenced without a test, so each name and location in the list must have a
    // form in code page 437, as ü and ö do.
    caller.name = *nodehost::utf8_to_cp437(c.name, nullptr);
    caller.location = *nodehost::utf8_to_cp437(c.location, nullptr);
    // A starting total above zero lets a call end with a lower one. A download of -10 ends at 5000
    // - 10 = 4990, because the unsigned sum below wraps back into range.
    caller.kb_down_total = 5000;
    nodehost::RecordedCall call(config, caller, CALLREC_MODULE, {"CALLREC"});
    // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on
    // with the calls recorded so far.
    ASSERT_TRUE(call.recorder_waiting());
    nodehost::CallAtHangUp end;
    end.minutes = c.minutes;
    end.kb_down_total = 5000 + static_cast<uint32_t>(c.download);
    end.kb_up_total = static_cast<uint32_t>(c.upload);
    call.hang_up(end);
  }
}

// The transcripts of several runs over one system folder, one after the other.
std::string transcripts(const TempDir& dir, const std::vector<std::vector<std::string>>& runs) {
  // Every run is headed by its arguments, so one golden file can hold several runs and a
  // difference can be traced to the run that made it.
  std::string all;
  for (const auto& args : runs) {
    ViewerRun run;
    run.args = args;
    all += "== CALLVIEW";
    for (const auto& arg : args)
      all += " " + arg;
    all += "\n" + run_viewer(dir.path(), run).screen;
  }
  return all;
}

// The runs take place on the 12th, so the calls of the 11th need ONE and that of the 10th needs
// TWO. The last call crosses midnight, one lasts 0 minutes, and one has a negative download.
const std::vector<Call> kTypicalDays = {
    {1, "2026-03-10", "21:00:00", 30, 9600, "Old Timer", "Zwolle", 10, 0},
    {2, "2026-03-11", "18:30:12", 25, 14400, "Yesterday Caller", "Gouda", 120, 4},
    {3, "2026-03-11", "19:00:00", 5, 0, "Sysop", "Console", 0, 0},
    {1, "2026-03-12", "08:02:11", 14, 28800, "Ann Example", "Utrecht", 420, 35},
    {2, "2026-03-12", "09:15:40", 41, 14400, "Bram van der Berg", "Amsterdam", 1200, 0},
    {3, "2026-03-12", "11:30:05", 3, 0, "Sysop", "Console", 0, 0},
    {4, "2026-03-12", "13:45:00", 62, 64000, "Claire Dubois", "Brussel", -10, 800},
    {2, "2026-03-12", "20:05:59", 0, 9600, "Dieter Müller", "Köln", 0, 0},
    {1, "2026-03-12", "23:50:07", 20, 2400, "Eve Night", "Leiden", 96, 0},
};

TEST(ViewerGoldenTest, TypicalDaysOnSeveralNodes) {
  TempDir dir;
  record_calls(dir, kTypicalDays);
  // The argument "2" picks the node when rows are shown, while "/N=1" filters when records are
  // loaded. The final "2" stands second and starts with a digit, so it is the record limit.
  testing_support::expect_golden("typical_days.cells", transcripts(dir, {{"0"},
                                                                         {"0", "L"},
                                                                         {"2"},
                                                                         {"0", "ONE"},
                                                                         {"0", "ONE", "L"},
                                                                         {"0", "TWO"},
                                                                         {"0", "/N=1"},
                                                                         {"0", "2"}}));
}

TEST(ViewerGoldenTest, EmptyLog) {
  TempDir dir;
  // The file exists but holds no record, so it is still the chosen log. Only a log that cannot be
  // opened gives the null buffer that ends a run before the table.
  write_log(dir / "BINLOG.WYX", {});
  testing_support::expect_golden("empty_log.cells", transcripts(dir, {{"0"}}));
}

TEST(ViewerGoldenTest, EverySpeed) {
  TempDir dir;
  std::vector<CallRecord> records;
  int minute = 0;
  for (int32_t baud : {0, 1, -5, 2400, 9600, 14400, 28800, 64000, 128000, 128001, 115200}) {
    // A new logon minute for each record tells the rows apart in the transcript. The run below
    // passes "L" so that local logons are kept as well.
    records.push_back(call_on(12, 10, static_cast<uint8_t>(minute++), 5, 1, baud, "Speed", "Test"));
  }
  write_log(dir / "BINLOG.WYX", records);
  testing_support::expect_golden("every_speed.cells", transcripts(dir, {{"0", "L"}}));
}

TEST(ViewerGoldenTest, CallsOverMidnightAndLongTexts) {
  TempDir dir;
  CallRecord wrapped = call_on(12, 23, 50, 20, 1, 2400, "Wrapped Hour", "Stored 00:10");
  // The helper stores the logout hour unwrapped, as 24 here. Setting it to 0 gives the other form,
  // and both records must show 20 minutes.
  wrapped.logout_hour = 0;  // as a host that wraps the hour stores it
  const CallRecord unwrapped = call_on(12, 23, 50, 20, 2, 2400, "Unwrapped Hour", "Stored 24:10");
  const CallRecord same_minute = call_on(12, 9, 5, 0, 7, 9600, "Same Minute", "Logon 9:05");
  // The texts have 25 and 20 characters, while the table's columns have room for 19 and 12, so
  // both must be cut for the walls to stay in line.
  const CallRecord long_texts =
      call_on(12, 14, 0, 15, 12, 28800, "Abcdefghijklmnopqrstuvwxy", "Brussel-Hoofdstad-No");
  write_log(dir / "BINLOG.WYX", {wrapped, unwrapped, same_minute, long_texts});
  testing_support::expect_golden("midnight_and_long_texts.cells", transcripts(dir, {{"0"}}));
}

TEST(ViewerGoldenTest, ValuesWiderThanTheirFields) {
  TempDir dir;
  // Node 123, 1000 minutes, speed 115200 and the KB values set below test what a row does when a
  // number needs more room than its column gives.
  CallRecord wide = call_on(12, 8, 0, 1000, 123, 115200, "Wide Values", "Everywhere");
  wide.kb_up.set(-1000);
  wide.kb_down.set(12345);
  CallRecord negative_up = call_on(12, 9, 0, 10, 5, 9600, "Negative Upload", "Minus");
  negative_up.kb_up.set(-5);
  negative_up.kb_down.set(-1);  // shown as 0
  write_log(dir / "BINLOG.WYX", {wide, negative_up});
  testing_support::expect_golden("wide_values.cells", transcripts(dir, {{"0"}}));
}

TEST(ViewerGoldenTest, TotalsThatWrapAndWiden) {
  TempDir dir;
  std::vector<CallRecord> records;
  for (int i = 0; i < 7; ++i) {
    // Each call lasts 1439 minutes, the longest that a wrapped logout hour can express. Seven of
    // them total 10073 minutes, which still fits the signed 16-bit total.
    CallRecord r = call_on(12, 0, static_cast<uint8_t>(i), 1439, 1, 28800, "Marathon", "Long");
    // Seven times 10000 is 70000, past the 16-bit total, so the footer's sum is 70000 - 65536 =
    // 4464.
    r.kb_down.set(10000);
    r.kb_up.set(i == 0 ? 100 : 0);
    records.push_back(r);
  }
  write_log(dir / "BINLOG.WYX", records);
  testing_support::expect_golden("big_totals.cells", transcripts(dir, {{"0"}}));
}

}  // namespace

namespace {

using testing_support::HeldOpen;

using testing_support::lines_of;

// The text lines of a cells transcript (every other line holds the colours).
std::vector<std::u32string> text_lines(const std::string& cells) {
  // Decodes to one char32_t per character, so an index into a line is its screen column less one.
  // In the UTF-8 bytes the box characters take three places each and would shift every column
  // after them.
  std::vector<std::u32string> out;
  const auto lines = lines_of(cells);
  for (size_t i = 0; i < lines.size(); i += 2) {
    std::u32string wide;
    for (size_t at = 0; at < lines[i].size();) {  // decode UTF-8
      const unsigned char lead = lines[i][at];
      const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      // The mask keeps the lead byte's payload bits. For ║, stored as E2 95 91, the length is 3
      // and the mask 0x0F: 2, then 0x95, then 0x2551. The input must be well-formed, as nothing
      // here checks it.
      char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
      for (int k = 1; k < length; ++k)
        c = c << 6 | (lines[i][at + k] & 0x3F);
      wide += c;
      at += length;
    }
    out.push_back(wide);
  }
  return out;
}

// Gives each test a folder whose log holds three calls of the 12th on nodes 1 to 3, all of which a
// plain run shows.
class ViewerRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_log(dir / "BINLOG.WYX", {call_on(12, 8, 0, 10, 1, 9600, "First", "A"),
                                   call_on(12, 9, 0, 15, 2, 9600, "Second", "B"),
                                   call_on(12, 10, 0, 20, 3, 9600, "Third", "C")});
  }
  testing_support::ViewerResult run(ViewerRun r) {
    // No arguments stands for the plain run, "0" for every node. The parameter is a copy, so the
    // caller's ViewerRun keeps its empty list.
    if (r.args.empty()) r.args = {"0"};
    return run_viewer(dir.path(), r);
  }
  static int rows_in(const std::string& cells) {
    int rows = 0;
    for (const auto& line : text_lines(cells)) {
      // A row is known by walls in columns 1 and 46; the totals line does not match. The size is
      // tested first so that index 45 exists.
      if (line.size() > 60 && line[0] == U'║' && line[45] == U'║') ++rows;
    }
    return rows;
  }
  // The footer's lines on the screen: 3 or, left out, 0; never a part of it.
  static int footer_lines(const std::string& cells) {
    int lines = 0;
    for (const auto& line : text_lines(cells)) {
      // Matches the separator, the bottom line and the totals line in turn. On an empty line,
      // index 0 reads the string's terminator, which matches none of them.
      if (line[0] == U'╟' || line[0] == U'╙' || line.find(U"CALLERS") != std::u32string::npos)
        ++lines;
    }
    return lines;
  }
  TempDir dir;
};

TEST_F(ViewerRunTest, RowsStandUnderTheColumnMarks) {
  const auto lines = text_lines(run({}).screen);
  // Four head lines, three rows and three footer lines; clearing the screen adds no line.
  ASSERT_EQ(lines.size(), 4u + 3u + 3u);
  const size_t walls[] = {1, 23, 38, 46, 53, 58, 63, 68, 72, 79};
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i].size(), 79u) << "line " << i;
  }
  for (size_t wall : walls) {
    const char32_t mark = lines[3][wall - 1];
    EXPECT_TRUE(mark == U'╓' || mark == U'╥' || mark == U'╖') << "head, column " << wall;
    for (size_t row = 4; row < 7; ++row)
      EXPECT_EQ(lines[row][wall - 1], U'║') << wall;
    const char32_t close = lines[7][wall - 1];
    EXPECT_TRUE(close == U'╟' || close == U'╨' || close == U'╢') << "footer, column " << wall;
  }
}

TEST_F(ViewerRunTest, StopAndPause) {
  struct Case {
    const char* what;
    int page_length;
    const char* keys;
    int rows;
    bool footer;
  };
  // In the key strings each dot lets one row pass before the stop key is seen. The page lengths
  // follow from the counts: the head takes 5 and each row 1, so 6 pauses after the first row, 9 at
  // the footer's first count and 10 at its second.
  const Case cases[] = {
      {"no keys", 0, "", 3, true},
      {"stop before the first row", 0, "s", 0, false},
      {"Ctrl-C after two rows", 0, "..\x03", 2, false},
      {"Ctrl-K after one row", 0, ".\x0b", 1, false},
      {"a key that is no stop key waits for the pause", 0, "x", 3, true},
      {"no at the pause after the first row", 6, "n", 1, false},
      {"yes at each pause", 6, "yyyy", 3, true},
      {"non-stop at the first pause", 6, "c", 3, true},
      {"no at the pause just before the footer", 9, "n", 3, false},
      {"yes at the pause just before the footer", 9, "y", 3, true},
      {"a pause within the footer comes before it", 10, "n", 3, false},
  };
  for (const Case& c : cases) {
    ViewerRun r;
    r.page_length = c.page_length;
    r.keys = c.keys;
    const auto result = run(r);
    EXPECT_EQ(rows_in(result.screen), c.rows) << c.what;
    // After a stop among the rows viewer_main still calls the footer, which asks the host again.
    // The stop must therefore still hold there, or a footer would appear under a broken-off table.
    EXPECT_EQ(footer_lines(result.screen), c.footer ? 3 : 0) << c.what;
    // Leaving the rows or the footer early must still reach the release of the record buffer at
    // the end of viewer_main.
    EXPECT_EQ(result.blocks_left, 0u) << c.what;
    EXPECT_EQ(result.handles_left, 0u) << c.what;
  }
}

// The services a run calls, runs of the same service taken as one.
std::vector<std::string> collapsed(const std::vector<std::string>& trace) {
  std::vector<std::string> out;
  for (const auto& service : trace) {
    // Drops only direct repeats, so the head's five prints become one entry, while alternating
    // calls such as the multitasker probes keep their number. A change in how often a service is
    // called in a row goes unnoticed.
    if (out.empty() || out.back() != service) out.push_back(service);
  }
  return out;
}

TEST(ViewerOrderTest, ARunCallsTheHostInTheOrderOfItsSteps) {
  TempDir dir;
  // One record keeps the list short: each further one would repeat the read and the row's group of
  // calls.
  write_log(dir / "BINLOG.WYX", {call_on(12, 8, 0, 10, 1, 9600, "Only", "A")});
  std::vector<std::string> trace;
  ViewerRun run;
  run.args = {"0"};
  run.service_trace = &trace;
  run_viewer(dir.path(), run);
  const std::vector<std::string> expected = {
      // the multitasker probes
      "dos_call", "interrupt", "dos_call", "interrupt", "dos_call", "interrupt",
      // the notice box: cursor, save buffer, box, pause, the screen back, cursor
      "mem_alloc", "interrupt", "pause", "interrupt", "mem_free", "interrupt",
      // the log's choice and the option scan
      "format_into", "file_exists", "decimal_value",
      // loading: open, buffer, length, one record, close
      "file_open", "mem_alloc", "file_length", "file_seek", "file_read", "file_close",
      // the activity file and the table head
      "prepare_stop_test", "prepare_line_count", "format_into", "file_create", "file_write",
      "file_close", "print", "count_line",
      // the row
      "stop_requested", "print", "set_colour", "print", "count_line",
      // the footer, and the buffer given back
      "stop_requested", "count_line", "print", "mem_free"};
  EXPECT_EQ(collapsed(trace), expected);
}

TEST_F(ViewerRunTest, WritesTheNodesActivityFile) {
  // Creating the file must empty an existing one. If it did not, 45 of the 64 old bytes would
  // remain after the 19 new ones and the comparison would fail.
  testing_support::write_file(dir / "USERDOES.12", std::string(64, 'o'));  // older, longer
  for (const uint16_t node : std::initializer_list<uint16_t>{1, 12}) {
    ViewerRun r;
    r.node = node;
    run(r);
    const std::string written = read_file(dir / ("USERDOES." + std::to_string(node)));
    // The explicit length keeps the closing NUL, which is part of the file; a string built from
    // the literal alone would end before it.
    EXPECT_EQ(written, std::string("Is Using ZUK VARN!\0", 19)) << node;
  }
}

TEST_F(ViewerRunTest, AnActivityFileThatCannotBeMadeIsPassedOverSilently) {
  // A directory of the same name makes the creation fail, so write_activity_file returns early and
  // the table must still come out whole.
  std::filesystem::create_directory(dir / "USERDOES.1");
  const auto result = run({});
  EXPECT_TRUE(std::filesystem::is_directory(dir / "USERDOES.1"));
  EXPECT_EQ(rows_in(result.screen), 3);
  EXPECT_EQ(footer_lines(result.screen), 3);
  EXPECT_EQ(result.host_log, "");
}

TEST_F(ViewerRunTest, NoMemoryForTheRecordsIsOneLineInTheHostsLogAndNothingElse) {
  ViewerRun r;
  // The default of 200 records at 200 bytes each asks for 40000 bytes.
  r.memory_limit = 1000;  // enough for the notice box, not for 200 records
  const auto result = run(r);
  // The buffer is allocated before the table head, so a failure leaves neither output for the
  // caller nor an activity file.
  EXPECT_EQ(result.screen, "");
  EXPECT_NE(result.host_log.find("node 1  joepie memory allokasie error bij zed-yoo-kay\n"),
            std::string::npos);
  EXPECT_EQ(lines_of(result.host_log).size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir / "USERDOES.1"));
  EXPECT_NE(result.local_screen.find("No Multitasker detected"), std::string::npos);
  // The log is already open when the allocation fails, so that path has to close it before the run
  // ends.
  EXPECT_EQ(result.handles_left, 0u);
}

// The viewer's largest buffer, 327 records of 200 bytes, with the notice box
// shown: the host's memory without a limit draws it, as a limit of exactly
// that does; a byte less is the viewer's allocation failure.
TEST_F(ViewerRunTest, TheLargestTableDrawsInTheHostsMemory) {
  std::vector<CallRecord> calls;
  // 400 calls are more than the buffer takes, so the limit and not the log decides the row count.
  // The remainder keeps the minute within 0 to 59.
  for (int i = 0; i < 400; ++i)
    calls.push_back(call_on(12, 8, static_cast<uint8_t>(i % 60), 10, 1, 9600, "Caller", "Town"));
  write_log(dir / "BINLOG.WYX", calls);
  struct Case {
    std::optional<uint32_t> limit;
    int rows;
  };
  // 327 records take 65400 bytes, within a 16-bit count, where 328 would need 65600. The exact
  // limit is enough because the notice box gives its memory back before the buffer is requested.
  const Case cases[] = {{std::nullopt, 327}, {327 * 200, 327}, {327 * 200 - 1, 0}};
  for (const Case& c : cases) {
    ViewerRun r;
    r.args = {"0", "327"};
    r.multitasker = nodehost::Multitasker::DesqView;
    r.memory_limit = c.limit;
    const auto result = run(r);
    EXPECT_EQ(rows_in(result.screen), c.rows) << c.limit.value_or(0);
    EXPECT_NE(result.local_screen.find("DesqView Multitasker detected"), std::string::npos)
        << c.limit.value_or(0);
    EXPECT_EQ(result.host_log.find("joepie memory allokasie error") != std::string::npos,
              c.rows == 0)
        << c.limit.value_or(0);
    EXPECT_EQ(result.blocks_left, 0u);
  }
}

TEST_F(ViewerRunTest, ALogThatCannotBeOpenedEndsTheRunInSilence) {
  write_log(dir / "BINLOG.PB", {call_on(12, 8, 0, 10, 1, 9600, "In The Hosts Log", "")});
  // Must stay in scope until the run is over, since the open handle is what keeps the viewer out.
  // choose_log asks only whether the file exists, so it still picks this log.
  HeldOpen other(dir.path(), "C:\\BBS\\BINLOG.WYX", 0x12);  // read/write, deny all
  ASSERT_TRUE(other.opened());
  const auto result = run({});
  EXPECT_EQ(result.screen, "");  // and BINLOG.PB is not read instead
  EXPECT_FALSE(std::filesystem::exists(dir / "USERDOES.1"));
  EXPECT_EQ(result.host_log, "");
  EXPECT_EQ(result.blocks_left, 0u);
}

TEST_F(ViewerRunTest, ReadsTheHostsLogWhenOursIsMissing) {
  std::filesystem::remove(dir / "BINLOG.WYX");
  CallRecord full = call_on(12, 8, 0, 10, 1, 9600, "", "");
  std::memset(full.name, 'N', sizeof full.name);  // the host's log may hold no NUL
  std::memset(full.location, 'L', sizeof full.location);
  // The lower-case name also shows that the host finds the file whatever its case.
  write_log(dir / "binlog.pb", {full});
  const auto lines = text_lines(run({}).screen);
  ASSERT_EQ(lines.size(), 8u);
  // 19 and 12 characters are what the columns show of fields filled to the end; the walls fall in
  // columns 1, 23 and 38.
  EXPECT_EQ(lines[4].substr(0, 38), U"║ NNNNNNNNNNNNNNNNNNN ║ LLLLLLLLLLLL ║");
}

TEST_F(ViewerRunTest, ALimitOfNothingShowsAnEmptyTable) {
  ViewerRun r;
  // The second "0" is the record limit. The run must still get a buffer that is not null, as
  // viewer_main would otherwise return before printing the head and the totals.
  r.args = {"0", "0"};
  const auto result = run(r);
  EXPECT_EQ(rows_in(result.screen), 0);
  EXPECT_NE(result.screen.find("CALLERS:= 0 "), std::string::npos);
}

TEST_F(ViewerRunTest, ASystemDirectoryTooLongForThePathsIsRefusedByTheHost) {
  ViewerRun r;
  // The directory has 74 characters, and with the 10 of BINLOG.WYX the path would need 84, more
  // than the 79 that log_path can hold.
  r.dos_dir = "C:\\" + std::string(70, 'D') + "\\";
  EXPECT_THROW(run(r), std::invalid_argument);
}

}  // namespace
