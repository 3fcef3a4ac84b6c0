// Records whose texts hold what a terminal would act on (escape sequences,
// an OSC title, CR, LF, BEL, TAB, NUL, DEL) or bytes above 0x7F, run through
// every output form of `view`, `log` and `stats`: no raw control byte reaches
// the output but the form's own line ends and colour codes, and every line is
// as wide as it is for a plain text of the same length. JSON and CSV keep the
// text exact; the CSV, read back by Python's reader, puts a text a
// spreadsheet would take for a formula behind a "'". On a terminal the CSV
// too shows each control byte as a glyph.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <regex>

#include "tests/process.h"
#include "tests/pty_process.h"
#include "tests/temp_dir.h"
#include "tests/text_lines.h"
#include "tests/viewer_run.h"

namespace {

using testing_support::call_on;
using testing_support::Finished;
using testing_support::lines_of;
using testing_support::run_process;
using testing_support::TempDir;

struct Hostile {
  std::string text;  // CP437, at most 25 bytes
  std::string utf8;  // as JSON and CSV give it back; empty: the same bytes
};

const std::vector<Hostile> kHostile = {
    {"Evil \x1b[2J\x1b]0;OWNED\x07", ""},
    {"Split\r\nrow", ""},
    {"Tab\there\x0b\x0c", ""},
    {std::string("Nul\0hidden", 10), "Nul"},
    {"Del\x7f\x08\x1b", ""},
    {"Codes \x01\x02\x06\x09\x0a\x17", ""},
    {"High \x81\x94\xdb\xff", "High \xc3\xbc\xc3\xb6\xe2\x96\x88\xc2\xa0"},
    {"=cmd|\" /C calc\"!A0", ""},
    {"@SUM(1+1)", ""},
    {"+1", ""},
    {"-2", ""},
    {"\tTab first", ""},
    {"\rCR first", ""},
    // every control byte but NUL, which ends a text
    {"Low \x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10", ""},
    {"High \x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x7f", ""},
};

template <size_t N>
void put_bytes(char (&field)[N], const std::string& bytes) {
  std::memset(field, 0, N);
  std::memcpy(field, bytes.data(), std::min(bytes.size(), N - 1));
}

// One call a text, dated the viewer's today, with the text as name and location.
void write_log(const std::filesystem::path& file, bool plain) {
  std::vector<calllog::CallRecord> records;
  for (size_t i = 0; i < kHostile.size(); ++i) {
    calllog::CallRecord r = call_on(12, 8, static_cast<uint8_t>(i), 5, 1, 9600, "", "");
    const std::string& text = kHostile[i].text;
    // a plain text of the same length, each another caller
    const std::string shown = plain ? std::string(text.size(), static_cast<char>('a' + i)) : text;
    put_bytes(r.name, shown);
    put_bytes(r.location, shown);
    records.push_back(r);
  }
  testing_support::write_log(file, records);
}

struct Form {
  std::vector<std::string> command;
  bool utf8;    // columns are code points, else bytes
  bool crlf;    // lines end in CR LF
  bool widths;  // every line's width is checked
};

const std::vector<Form> kForms = {
    {{"view", "--output", "utf8"}, true, false, true},
    {{"view", "--output", "ansi"}, false, true, true},
    {{"view", "--output", "text"}, true, false, true},
    {{"view", "--output", "cells"}, true, false, true},
    {{"view", "--output", "html"}, true, false, false},
    {{"view", "--output", "ascii"}, false, true, true},
    {{"view", "--output", "mono"}, true, false, true},
    {{"view", "--output", "ansi", "--sauce"}, false, true, false},
    {{"log"}, true, false, true},
    {{"log", "--wide"}, true, false, true},
    {{"stats", "--all", "--output", "utf8"}, true, false, true},
    {{"stats", "--all", "--output", "ansi", "--sauce"}, false, true, false},
    {{"stats", "--all", "--output", "text"}, true, false, true},
    {{"stats", "--all", "--output", "cells"}, true, false, true},
    {{"stats", "--all", "--output", "mono"}, true, false, true},
    {{"stats", "--all", "--output", "html"}, true, false, false},
    {{"stats", "--all", "--output", "ascii"}, false, true, true},
};

// The output without the form's own codes: colour sequences, the screen
// clear, the ascii form's form feed, the SAUCE record.
std::string without_own_codes(const std::string& out, const Form& form) {
  std::string text = std::regex_replace(out, std::regex("\x1b\\[[0-9;]*[mJH]"), "");
  if (form.crlf) text = std::regex_replace(text, std::regex("\r\n"), "\n");
  if (form.command[0] == "view" && form.command.back() == "ascii" && !text.empty() &&
      text[0] == '\x0c') {
    text.erase(0, 1);
  }
  const size_t sauce = text.rfind(
      "\x1a"
      "SAUCE");
  if (sauce != std::string::npos) text.erase(sauce);
  return text;
}

size_t columns(const std::string& line, bool utf8) {
  if (!utf8) return line.size();
  return static_cast<size_t>(
      std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

class HostileTextTest : public ::testing::Test {
 protected:
  Finished run(const std::filesystem::path& sysdir, const std::vector<std::string>& command) {
    std::vector<std::string> argv = {NODEHOST_PROGRAM};
    argv.insert(argv.end(), command.begin(), command.end());
    argv.insert(argv.end(), {"--sysdir", sysdir.string()});
    if (command[0] == "view") argv.insert(argv.end(), {"--date", "2026-03-12"});
    return run_process(argv, std::chrono::seconds(30));
  }
  void SetUp() override {
    std::filesystem::create_directories(hostile / "bbs");
    std::filesystem::create_directories(plain / "bbs");
    write_log(hostile / "bbs" / "BINLOG.WYX", false);
    write_log(plain / "bbs" / "BINLOG.WYX", true);
  }
  TempDir hostile;
  TempDir plain;
};

TEST_F(HostileTextTest, NoControlByteReachesTheOutputAndEveryLineKeepsItsWidth) {
  for (const Form& form : kForms) {
    const std::string name = form.command[0] + " " + form.command.back();
    const Finished bad = run(hostile / "bbs", form.command);
    const Finished good = run(plain / "bbs", form.command);
    ASSERT_EQ(bad.exit_code, 0) << name << bad.err;
    ASSERT_EQ(good.exit_code, 0) << name << good.err;
    const std::string text = without_own_codes(bad.out, form);
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      EXPECT_TRUE((byte >= 0x20 && byte != 0x7F) || byte == '\n') << name << ": byte " << int{byte};
    }
    EXPECT_EQ(bad.err.find_first_of("\x1b\x07\r"), std::string::npos) << name;
    const std::vector<std::string> bad_lines = lines_of(text);
    const std::vector<std::string> good_lines = lines_of(without_own_codes(good.out, form));
    ASSERT_EQ(bad_lines.size(), good_lines.size()) << name;
    if (!form.widths) continue;
    for (size_t i = 0; i < bad_lines.size(); ++i) {
      EXPECT_EQ(columns(bad_lines[i], form.utf8), columns(good_lines[i], form.utf8))
          << name << " line " << i << ": " << bad_lines[i];
    }
  }
}

// JSON keeps DEL as it is, which terminals ignore, and escapes every other control byte.
TEST_F(HostileTextTest, JsonKeepsTheTextExactAndEscaped) {
  const Finished json = run(hostile / "bbs", {"log", "--json"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  const std::vector<std::string> lines = lines_of(json.out);
  ASSERT_EQ(lines.size(), kHostile.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].find_first_of("\x1b\x07\r\n\t\x08"), std::string::npos) << lines[i];
    const std::string exact = kHostile[i].utf8.empty() ? kHostile[i].text : kHostile[i].utf8;
    EXPECT_EQ(nlohmann::json::parse(lines[i])["name"], exact) << i;
  }
}

TEST_F(HostileTextTest, CsvReadBackHoldsTheTextsWithFormulasBehindAQuote) {
  if (run_process({"/bin/sh", "-c", "command -v python3"}).exit_code != 0) {
    GTEST_SKIP() << "no python3";
  }
  const Finished csv = run(hostile / "bbs", {"log", "--csv"});
  ASSERT_EQ(csv.exit_code, 0) << csv.err;
  testing_support::write_file(hostile / "log.csv", csv.out);
  const char* const rows_as_json =
      "import csv, json, sys\n"
      "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
      "    for row in csv.reader(f, strict=True): print(json.dumps(row))\n";
  const Finished read =
      run_process({"/usr/bin/env", "python3", "-c", rows_as_json, (hostile / "log.csv").string()});
  ASSERT_EQ(read.exit_code, 0) << read.err;
  const std::vector<std::string> rows = lines_of(read.out);
  ASSERT_EQ(rows.size(), kHostile.size() + 1);
  const auto header = nlohmann::json::parse(rows[0]);
  const auto column = std::find(header.begin(), header.end(), "name") - header.begin();
  for (size_t i = 0; i < kHostile.size(); ++i) {
    const std::string exact = kHostile[i].utf8.empty() ? kHostile[i].text : kHostile[i].utf8;
    const bool formula = std::string_view("=+-@\t\r").find(exact[0]) != std::string_view::npos;
    const auto row = nlohmann::json::parse(rows[i + 1]);
    ASSERT_EQ(row.size(), header.size()) << i;
    EXPECT_EQ(row[static_cast<size_t>(column)], (formula ? "'" : "") + exact) << i;
  }
}

}  // namespace

namespace {

// On a terminal, which would obey them, the CSV shows the texts' control
// bytes as glyphs, one row a line; JSON escapes them there as anywhere.
TEST_F(HostileTextTest, OnATerminalCsvAndJsonSendNoControlByte) {
  for (const char* form : {"--csv", "--json"}) {
    testing_support::PtyProcess pty({"/usr/bin/env", "LC_ALL=C.UTF-8", NODEHOST_PROGRAM, "log",
                                     form, "--sysdir", (hostile / "bbs").string()},
                                    25, 80);
    ASSERT_EQ(pty.wait(), 0) << form;
    std::string out = pty.output();
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    for (const char c : out) {
      const auto byte = static_cast<unsigned char>(c);
      const bool kept =
          byte == 0x7F && std::string(form) == "--json";  // DEL, which terminals ignore
      EXPECT_TRUE((byte >= 0x20 && byte != 0x7F) || byte == '\n' || kept)
          << form << ": byte " << int{byte};
    }
    const size_t heading = std::string(form) == "--csv" ? 1 : 0;
    EXPECT_EQ(lines_of(out).size(), kHostile.size() + heading) << form << ":\n" << out;
  }
}

}  // namespace
