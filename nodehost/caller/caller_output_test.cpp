#include "nodehost/caller/caller_output.h"

#include <gtest/gtest.h>

#include <sstream>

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
