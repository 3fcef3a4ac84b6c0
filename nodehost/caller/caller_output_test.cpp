#include "nodehost/caller/caller_output.h"

#include <gtest/gtest.h>

#include <numeric>
#include <sstream>
#include <vector>

#include "nodehost/caller/page_pause.h"

namespace nodehost {
namespace {

std::string shown(OutputForm form, std::string_view bytes) {
  std::ostringstream out;
  {
    CallerOutput output(form, out);
    output.write(bytes);
  }
  return out.str();
}

TEST(CallerOutputTest, ControlBytesInEveryForm) {
  // Colour 1 "A", colour 4 a wall, the line end; a form feed; 0x17 (no
  // column) between two characters; 0x09 at the end of the listing.
  const std::string bytes =
      "\x01"
      "A\x04\xba\x0a\x0c"
      "B\x17:\x09";
  EXPECT_EQ(shown(OutputForm::Cells, bytes), "A║\n14\nB:\n44\n");  // the colour goes on
  EXPECT_EQ(shown(OutputForm::Text, bytes), "A║\nB:\n");
  EXPECT_EQ(shown(OutputForm::Utf8, bytes), "\x1b[0;1;33mA\x1b[0;1;34m║\n\x1b[2J\x1b[HB:\x1b[0m\n");
  EXPECT_EQ(shown(OutputForm::Ansi, bytes),
            "\x1b[0;1;33mA\x1b[0;1;34m\xba\r\n\x1b[2J\x1b[HB:\x1b[0m\r\n");
}

// A record's text holds no codes: its line end, bell, tab and escape are
// characters in one column each, in the colour of the text around them.
TEST(CallerOutputTest, ARecordsTextIsDrawnNeverActedOn) {
  const auto drawn = [](OutputForm form) {
    std::ostringstream out;
    {
      CallerOutput output(form, out);
      output.write("\x02");
      output.write_text("A\x0a\x07\x09\x1b\x0c\x01\x17");
      output.write_cut_mark();
      output.write("\x0a");
    }
    return out.str();
  };
  EXPECT_EQ(drawn(OutputForm::Text), "A◙•○←♀☺↨…\n");
  EXPECT_EQ(drawn(OutputForm::Cells), "A◙•○←♀☺↨…\n222222222\n");
  EXPECT_EQ(drawn(OutputForm::Utf8), "\x1b[0;1;32mA◙•○←♀☺↨…\n\x1b[0m");
  EXPECT_EQ(drawn(OutputForm::Ansi), "\x1b[0;1;32mA???????~\r\n\x1b[0m");
  EXPECT_EQ(drawn(OutputForm::Ascii), "A???????~\r\n");
  EXPECT_NE(drawn(OutputForm::Html).find(">A◙•○←♀☺↨…\n"), std::string::npos);
}

TEST(CallerOutputTest, ColourSequencesOnlyWhenTheColourChanges) {
  EXPECT_EQ(shown(OutputForm::Utf8,
                  "\x03"
                  "ab\x03"
                  "c\x06\x03"
                  "d"),
            "\x1b[0;1;36mabcd\n\x1b[0m");
}

TEST(CallerOutputTest, SetColourAndColoursPastSeven) {
  std::ostringstream out;
  {
    CallerOutput output(OutputForm::Cells, out);
    output.write(
        "\x02"
        "a");
    output.set_colour(12);
    output.write("b");
    output.set_colour(123);  // low four bits
    output.write("c\x0a");
  }
  EXPECT_EQ(out.str(), "abc\n2cb\n");
}

TEST(CallerOutputTest, OtherBytesShowAsTheirCharacters) {
  EXPECT_EQ(shown(OutputForm::Text, "\x1b\x08\x10\x7f\xe1"), "←◘►⌂ß\n");
  // A terminal is never handed a byte it would act on.
  EXPECT_EQ(shown(OutputForm::Ansi, "a\x1b[2Jb"), "\x1b[0;37ma?[2Jb\r\n\x1b[0m");
}

TEST(CallerOutputTest, HtmlIsAStandalonePage) {
  const std::string page = shown(OutputForm::Html, "\x01<A&\x04\xba\x0a");
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(
      page.find("<pre><span class=\"c14\">&lt;A&amp;</span><span class=\"c9\">║\n</span></pre>"),
      std::string::npos);
  EXPECT_NE(page.find(".c14 { color: #ffff55; }"), std::string::npos);
  EXPECT_EQ(page.substr(page.size() - 23), "</pre>\n</body>\n</html>\n");
}

// The caller's line: what was sent, as the pieces each flush handed over.
class SentPieces : public std::streambuf {
 public:
  std::vector<std::string> pieces;
  std::string all() const { return std::accumulate(pieces.begin(), pieces.end(), std::string()); }

 protected:
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    open_.append(bytes, static_cast<size_t>(count));
    return count;
  }
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) open_ += traits_type::to_char_type(c);
    return traits_type::not_eof(c);
  }
  int sync() override {
    if (!open_.empty()) pieces.push_back(open_);
    open_.clear();
    return 0;
  }

 private:
  std::string open_;
};

// Scripted keys that note what the caller had been sent whenever the host
// took a stop key or waited for one.
class WatchingKeys : public ScriptedKeys {
 public:
  WatchingKeys(const std::string& keys, const SentPieces& line) : ScriptedKeys(keys), line_(line) {}
  std::optional<char> take_stop_key() override {
    seen_at_stop.push_back(line_.all());
    return ScriptedKeys::take_stop_key();
  }
  std::optional<char> wait_for_key() override {
    seen_at_wait.push_back(line_.all());
    return ScriptedKeys::wait_for_key();
  }
  std::vector<std::string> seen_at_stop, seen_at_wait;

 private:
  const SentPieces& line_;
};

std::string numbered_line(int number) {
  return "line " + std::to_string(number) + "\x0a";
}

TEST(CallerOutputTest, EachPageIsSentWithItsPromptBeforeThePauseWaits) {
  SentPieces line;
  std::ostream out(&line);
  CallerOutput output(OutputForm::Ansi, out);
  WatchingKeys keys("yyyyyy", line);
  PagePause pause(4, keys, output);
  for (int number = 1; number <= 20; ++number) {
    output.write(numbered_line(number));
    ASSERT_TRUE(pause.count_line());
  }
  ASSERT_EQ(keys.seen_at_wait.size(), 5u);
  for (size_t page = 0; page < keys.seen_at_wait.size(); ++page) {
    const std::string& seen = keys.seen_at_wait[page];
    EXPECT_TRUE(seen.ends_with(std::string("line ") + std::to_string(page * 4 + 4) + "\r\n" +
                               "\x1b[0m" + kPausePrompt))
        << seen;
  }
  EXPECT_EQ(line.pieces.size(), keys.seen_at_wait.size());  // nothing between the pauses
}

TEST(CallerOutputTest, AStopTestSendsWhatCameBeforeOnlyWhenAKeyIsWaiting) {
  SentPieces line;
  std::ostream out(&line);
  CallerOutput output(OutputForm::Text, out);
  WatchingKeys keys("", line);
  PagePause pause(0, keys, output);
  output.write(numbered_line(1));
  EXPECT_FALSE(pause.stop_requested());
  EXPECT_TRUE(line.pieces.empty());

  WatchingKeys stop("s", line);
  PagePause stopping(0, stop, output);
  output.write(numbered_line(2));
  EXPECT_TRUE(stopping.stop_requested());
  ASSERT_EQ(stop.seen_at_stop.size(), 1u);
  EXPECT_EQ(stop.seen_at_stop[0], "line 1\nline 2\n");
}

TEST(CallerOutputTest, ALongListingGoesOutInLargePieces) {
  SentPieces line;
  std::ostream out(&line);
  std::string expected;
  {
    CallerOutput output(OutputForm::Text, out);
    for (int number = 0; number < 5000; ++number) {
      output.write(numbered_line(number));
      expected += "line " + std::to_string(number) + "\n";
    }
  }
  EXPECT_EQ(line.all(), expected);
  ASSERT_GT(line.pieces.size(), 1u);
  for (size_t i = 0; i + 1 < line.pieces.size(); ++i)
    EXPECT_GE(line.pieces[i].size(), 16u * 1024) << "piece " << i;
}

TEST(PagePauseTest, ScriptedKeysAtStopTestsAndPauses) {
  std::ostringstream out;
  CallerOutput output(OutputForm::Utf8, out);
  ScriptedKeys keys("x.Ys");
  PagePause pause(2, keys, output);
  EXPECT_FALSE(pause.stop_requested());  // 'x' is left for the pause
  EXPECT_TRUE(pause.count_line());
  EXPECT_TRUE(pause.count_line());  // the page is full: 'x' is no answer, '.' no key, 'Y' goes on
  EXPECT_NE(out.str().find(kPausePrompt), std::string::npos);
  EXPECT_TRUE(pause.stop_requested());  // 's'
  EXPECT_TRUE(pause.stop_requested());  // and stays stopped
  EXPECT_FALSE(pause.count_line());
  pause.prepare_stop_test();
  EXPECT_FALSE(pause.stop_requested());
}

TEST(PagePauseTest, ADotIsNoKeyAtOneStopTest) {
  std::ostringstream out;
  CallerOutput output(OutputForm::Text, out);
  ScriptedKeys keys("..s");
  PagePause pause(0, keys, output);
  EXPECT_FALSE(pause.stop_requested());
  EXPECT_FALSE(pause.stop_requested());
  EXPECT_TRUE(pause.stop_requested());
}

TEST(PagePauseTest, Answers) {
  struct Case {
    char key;
    std::optional<PauseAnswer> answer;
  };
  const Case cases[] = {
      {'y', PauseAnswer::Continue}, {'\r', PauseAnswer::Continue}, {' ', PauseAnswer::Continue},
      {'n', PauseAnswer::Stop},     {'S', PauseAnswer::Stop},      {'\x03', PauseAnswer::Stop},
      {'\x0b', PauseAnswer::Stop},  {'C', PauseAnswer::NonStop},   {'x', std::nullopt}};
  for (const Case& c : cases)
    EXPECT_EQ(pause_answer(c.key), c.answer) << int{c.key};
}

}  // namespace
}  // namespace nodehost
