// The bulletin and the page as their users see them: the .ANS drawn by
// ansilove, the page by headless Chromium. Each check runs where its program
// is installed (CI installs both) and is skipped elsewhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "nodehost/caller/cp437.h"
#include "tests/process.h"
#include "tests/temp_dir.h"
#include "tests/viewer_run.h"

namespace {

using testing_support::Finished;
using testing_support::run_process;
using testing_support::TempDir;

// Both stay zero when the bytes are not a PNG.
struct PngSize {
  uint32_t width = 0, height = 0;
};

// The size in a PNG's header chunk.
PngSize png_size(const std::string& png) {
  // Each byte goes through unsigned char, since a signed one from 0x80 up would spread its sign
  // over the higher bits. A width of 640 is stored as 00 00 02 80: 2 * 256 + 128.
  const auto be32 = [&](size_t at) {
    return static_cast<uint32_t>(
        static_cast<unsigned char>(png[at]) << 24 | static_cast<unsigned char>(png[at + 1]) << 16 |
        static_cast<unsigned char>(png[at + 2]) << 8 | static_cast<unsigned char>(png[at + 3]));
  };
  // The signature takes 8 bytes, the chunk's length and type 4 each, then width and height follow
  // at 16 and 20. The size test must come first, as the reads index up to byte 23.
  if (png.size() < 24 || png.compare(1, 3, "PNG") != 0 || png.compare(12, 4, "IHDR") != 0)
    return {};
  return {be32(16), be32(20)};
}

// The first folder with an executable of that name wins; an empty string means neither has one,
// and the tests then skip.
std::string found(const char* program) {
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/"}) {
    std::string path = std::string(dir) + program;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

// SetUp runs the demo command on a fresh folder, and view then reads that same folder for the same
// date. The fixed date and time keep the output from depending on the day the tests run.
class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Finished demo =
        run_process({NODEHOST_PROGRAM, "demo", "--sysdir", (dir / "bbs").string(), "--date",
                     "2026-03-12", "--time", "21:00", "--output", "text"});
    ASSERT_EQ(demo.exit_code, 0) << demo.err;
  }
  Finished view(const std::vector<std::string>& options) {
    std::vector<std::string> command{NODEHOST_PROGRAM,       "view",   "--sysdir",
                                     (dir / "bbs").string(), "--date", "2026-03-12",
                                     "--pause-unit-ms",      "0"};
    // The caller's options go in before the double dash, which ends the options; what follows it
    // is passed as plain arguments.
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), {"--", "0", "L"});
    return run_process(command);
  }
  TempDir dir;
};

TEST_F(RenderTest, AnsiloveDrawsTheBulletinEightyColumnsWide) {
  const std::string ansilove = found("ansilove");
  if (ansilove.empty()) GTEST_SKIP() << "ansilove is not installed";
  const Finished bulletin = view({"--output", "ansi", "--sauce"});
  ASSERT_EQ(bulletin.exit_code, 0) << bulletin.err;
  testing_support::write_file(dir / "TODAY.ANS", bulletin.out);
  const Finished drawn =
      run_process({ansilove, "-o", (dir / "today.png").string(), (dir / "TODAY.ANS").string()});
  ASSERT_EQ(drawn.exit_code, 0) << drawn.out << drawn.err;
  EXPECT_NE(drawn.out.find("Tinfo1: 80"), std::string::npos) << drawn.out;  // read our SAUCE
  const PngSize size = png_size(testing_support::read_file(dir / "today.png"));
  EXPECT_EQ(size.width, 640u);  // 80 columns of 8 pixels
  // A text row is 16 pixels high, so a remainder would mean a row drawn in part.
  EXPECT_EQ(size.height % 16, 0u);
  EXPECT_GE(size.height, 16u * 20u);  // the head, a day of rows and the footer
}

// A bulletin whose 115200 rows fill all 80 columns: its SAUCE record's
// lines, and the lines each program draws.
class FullRowBulletinTest : public ::testing::Test {
 protected:
  // In the log the 2400 call stands between the two 115200 ones, so a full row is followed by a
  // shorter one as well as by the end of the table.
  void SetUp() override {
    testing_support::write_log(
        dir / "BINLOG.WYX", {testing_support::call_on(12, 9, 0, 5, 1, 115200, "Fast One", "Town"),
                             testing_support::call_on(12, 9, 1, 5, 1, 2400, "Slow", "Town"),
                             testing_support::call_on(12, 9, 2, 5, 1, 115200, "Fast Two", "Town")});
    const Finished run =
        run_process({NODEHOST_PROGRAM, "view", "--sysdir", dir.path().string(), "--date",
                     "2026-03-12", "--output", "ansi", "--sauce", "--", "0"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The SAUCE record is the last 128 bytes, with one end-of-file byte before it. Without this
    // check, the subtraction below could wrap around on short output.
    ASSERT_GT(run.out.size(), 129u);
    bulletin = run.out;
    const std::string record = bulletin.substr(bulletin.size() - 128);
    // The line count is a little-endian 16-bit field at offset 98 of the record: bytes 10 and 0
    // give 10 lines.
    sauce_lines = static_cast<unsigned char>(record[98]) | static_cast<unsigned char>(record[99])
                                                               << 8;
    testing_support::write_file(dir / "TODAY.ANS", bulletin);
  }
  TempDir dir;
  std::string bulletin;
  unsigned sauce_lines = 0;
  static constexpr unsigned kTableLines = 10;  // the head's 4, 3 rows, 3 of the footer
};

TEST_F(FullRowBulletinTest, AnsiloveDrawsItAtItsSauceHeight) {
  const std::string ansilove = found("ansilove");
  if (ansilove.empty()) GTEST_SKIP() << "ansilove is not installed";
  const Finished drawn =
      run_process({ansilove, "-o", (dir / "today.png").string(), (dir / "TODAY.ANS").string()});
  ASSERT_EQ(drawn.exit_code, 0) << drawn.out << drawn.err;
  const PngSize size = png_size(testing_support::read_file(dir / "today.png"));
  // Ten lines make 160 pixels. If each full row wrapped and then also took its line end, the two
  // would add two lines and the picture would be 192 high.
  EXPECT_EQ(size.height, 16u * sauce_lines);
  EXPECT_EQ(sauce_lines, kTableLines);
}

// An 80-column terminal draws the same lines: each full row on one line.
TEST_F(FullRowBulletinTest, Tmux80ColumnsWideDrawsItsSauceLines) {
  const std::string tmux = found("tmux");
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  // The SAUCE record and the byte before it are left off, as cat would print them on the screen.
  // The rest becomes UTF-8 for the terminal.
  const std::string text = nodehost::cp437_to_utf8(bulletin.substr(0, bulletin.size() - 129));
  // END marks where the bulletin stops: it tells the loop below that all is drawn, and the lines
  // above it are the ones counted.
  testing_support::write_file(dir / "today.txt", text + "\x1b[0mEND");
  const std::string socket = (dir / "tmux.socket").string();
  // The socket in the temporary folder keeps this server apart from a user's own, and /dev/null
  // stands in for their configuration. Thirty rows hold the ten lines without scrolling. The sleep
  // keeps the pane open after cat ends, so it can still be captured.
  const Finished started =
      run_process({tmux, "-S", socket, "-f", "/dev/null", "new-session", "-d", "-x", "80", "-y",
                   "30", "cat '" + (dir / "today.txt").string() + "'; sleep 60"},
                  std::chrono::seconds(10));
  ASSERT_EQ(started.exit_code, 0) << started.err;
  std::string screen;
  // Up to 100 captures with 50 ms before each, so about 5 seconds plus the time the captures take.
  for (int tries = 0; tries < 100 && screen.find("END") == std::string::npos; ++tries) {
    usleep(50'000);
    screen = run_process({tmux, "-S", socket, "capture-pane", "-p"}, std::chrono::seconds(5)).out;
  }
  // Stopped before the assertions, since a failed ASSERT leaves the test at once and the server
  // would run on.
  run_process({tmux, "-S", socket, "kill-server"}, std::chrono::seconds(5));
  const size_t end = screen.find("END");
  ASSERT_NE(end, std::string::npos) << screen;
  // The capture has one newline per screen row, so END on the eleventh row gives 10.
  const auto lines = static_cast<unsigned>(std::count(screen.begin(), screen.begin() + end, '\n'));
  EXPECT_EQ(lines, sauce_lines) << screen;
  EXPECT_EQ(sauce_lines, kTableLines);
}

TEST_F(RenderTest, ChromiumShowsThePage) {
  const std::string chromium = found("chromium");
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";
  const Finished page = view({"--output", "html"});
  ASSERT_EQ(page.exit_code, 0) << page.err;
  testing_support::write_file(dir / "today.html", page.out);
  // The profile lies in the temporary folder, so no user's profile is touched. The window size is
  // also the size expected of the picture.
  std::vector<std::string> command{chromium,
                                   "--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--hide-scrollbars",
                                   "--user-data-dir=" + (dir / "profile").string(),
                                   "--window-size=820,460",
                                   "--screenshot=" + (dir / "today.png").string(),
                                   "file://" + (dir / "today.html").string()};
  // Chromium refuses to run as root with its sandbox on. The option goes right after the program's
  // name, before the page's address.
  if (geteuid() == 0) command.insert(command.begin() + 1, "--no-sandbox");
  const Finished shot = run_process(command);
  ASSERT_EQ(shot.exit_code, 0) << shot.err;
  const std::string png = testing_support::read_file(dir / "today.png");
  const PngSize size = png_size(png);
  EXPECT_EQ(size.width, 820u);
  EXPECT_EQ(size.height, 460u);
  EXPECT_GT(png.size(), 20000u);  // a drawn table, not an empty page
}

// The columns a line of the ansi form takes: its bytes less the colour and
// screen sequences.
size_t ansi_columns(const std::string& line) {
  // Counts bytes, which works because a CP437 character is one byte and one column.
  size_t columns = 0;
  for (size_t at = 0; at < line.size(); ++at) {
    if (line[at] != '\x1b') {
      ++columns;
      continue;
    }
    // Jumps to the letter that ends the sequence, and the loop's own step passes it: ESC [1;33m
    // followed by AB counts 2. Only m, H and J are known as endings; after another one, text up to
    // the next of these letters would go uncounted. An unfinished sequence ends the count.
    at = line.find_first_of("mHJ", at);
    if (at == std::string::npos) break;
  }
  return columns;
}

// A CRLF at the very end adds no empty line, but bytes after the last CRLF form a line of their
// own: "a\r\nb" gives two.
std::vector<std::string> crlf_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Rows whose texts hold every letter with a form longer than one column
// (½ 1/2, ß ss, æ ae, ₧ Pts, ∞ oo, ± +-, ...): each 7-bit row is as wide as
// the same row in CP437, with a field's blanks taken where they are.
TEST(SevenBitTableTest, EveryRowIsAsWideAsInCp437) {
  const std::string every_long = "\xab\xac\xae\xaf\x91\x92\x9e\xe1\xec\xf1\xf2\xf3";
  // The first name is split into two literals because a hex escape takes every hex digit after it:
  // the e that follows would become part of the character.
  const std::vector<calllog::CallRecord> calls = {
      testing_support::call_on(12, 9, 0, 5, 1, 2400,
                               "Hans Gro\xe1stra\xe1"
                               "e Mei\xe1ner",
                               "K\x94ln"),
      testing_support::call_on(12, 9, 1, 5, 1, 2400, every_long.c_str(), every_long.c_str()),
      testing_support::call_on(12, 9, 2, 5, 1, 2400, "\xab \xe1", "\x91 \xf1"),
  };
  TempDir dir;
  testing_support::write_log(dir / "BINLOG.WYX", calls);
  // One run serves both forms and only its form changes, so row n of one output is the same call
  // as row n of the other.
  testing_support::ViewerRun run;
  run.args = {"0"};
  run.form = nodehost::OutputForm::Ascii;
  const std::string ascii = testing_support::run_viewer(dir.path(), run).screen;
  run.form = nodehost::OutputForm::Ansi;
  std::vector<std::string> ansi = crlf_lines(testing_support::run_viewer(dir.path(), run).screen);
  ansi.pop_back();  // the colours given back after the last line
  const std::vector<std::string> seven_bit = crlf_lines(ascii);
  // Must hold before the loop, which indexes both lists with one row number.
  ASSERT_EQ(seven_bit.size(), ansi.size()) << ascii;
  for (size_t row = 0; row < ansi.size(); ++row) {
    const std::string& line = seven_bit[row];
    const auto columns = static_cast<size_t>(std::count_if(
        line.begin(), line.end(), [](char c) { return c != '\x0c'; }));  // the screen clear
    EXPECT_EQ(columns, ansi_columns(ansi[row])) << line;
  }
  // The three characters of the third call's name become six here. The field has blanks left over,
  // so the text stands in full and the row keeps its width.
  EXPECT_NE(ascii.find("| 1/2 ss "), std::string::npos) << ascii;  // blanks to spare
  EXPECT_NE(ascii.find("| ae +- "), std::string::npos) << ascii;
}

}  // namespace
