/*
 * Checks the help layout with tables of cases: the rows go through fitted, edit_distance or
 * nearest_name, and each failure names its row or input. The checks are EXPECTs, so one wrong row
 * does not hide those after it. Besides the exact texts, one test wraps a long list row at several
 * widths and puts it together again to show that nothing was lost.
 */
#include "nodehost/commands/help_layout.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace nodehost {
namespace {

TEST(HelpLayoutTest, TextsAreFittedToTheColumns) {
  struct Case {
    const char* what;
    const char* text;
    size_t columns;
    const char* fitted;
  };
  // The break is searched for from index `columns` backwards, so in "aaaa bbbb cccc" at 9 the
  // blank at index 9 counts and the line is filled exactly. In the "auto" rows the meaning starts
  // at index 10, which is the indent of the lines that go on. "terminal-and-colour" has no blank
  // after that index; breaking in the gap before it would make no progress, so the row stays too
  // long.
  const Case cases[] = {
      {"a text that fits", "Run one call\n", 20, "Run one call\n"},
      {"a long text, under its first letter", "The quick brown fox jumps", 10,
       "The quick\nbrown fox\njumps"},
      {"breaking at the last blank that fits", "aaaa bbbb cccc", 9, "aaaa bbbb\ncccc"},
      {"a blank run at the break is dropped", "aaaa    bbbb", 6, "aaaa\nbbbb"},
      {"an indented text, under its first letter", "    one two three four", 14,
       "    one two\n    three four"},
      {"a row of a list, under its meaning", "  auto    on a terminal, in colour", 23,
       "  auto    on a\n          terminal, in\n          colour"},
      {"a list written to fit stays as written", "  auto    on a\n          terminal", 20,
       "  auto    on a\n          terminal"},
      {"a list that does not fit is wrapped anew", "  auto    on a\n          terminal, in colour",
       22, "  auto    on a\n          terminal, in\n          colour"},
      {"rows apart are fitted apart", "one two\nthree four", 5, "one\ntwo\nthree\nfour"},
      {"a word longer than a line stays whole", "see /usr/share/doc/nodehost/README", 10,
       "see\n/usr/share/doc/nodehost/README"},
      {"a word past a list's gap stays whole", "  auto    terminal-and-colour", 16,
       "  auto    terminal-and-colour"},
      {"blank lines stay", "one\n\ntwo three", 5, "one\n\ntwo\nthree"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fitted(c.text, c.columns), c.fitted) << c.what;
  }
}

// A long help text in a list: every line fits, no word is lost or split.
TEST(HelpLayoutTest, EveryLineFitsAndEveryWordStays) {
  // No word here is longer than nine letters and the meaning starts at index 12, so even at 30
  // columns every word fits on a line.
  const std::string words =
      "Hang up the node's call on line (a board's logoff event); exits 0 when the record was "
      "appended, also when the logoff's drop file could not be used";
  for (size_t columns = 30; columns <= 80; columns += 7) {
    const std::string text = fitted("  hangup    " + words, columns);
    std::istringstream lines(text);
    std::string joined;
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), columns) << line;
      // Only leading blanks are dropped, so the first line keeps the gap after "hangup" and the
      // joined text can equal the whole row.
      joined += (joined.empty() ? "" : " ") + line.substr(line.find_first_not_of(' '));
    }
    EXPECT_EQ(joined, "hangup    " + words) << columns;
  }
}

TEST(HelpLayoutTest, TheEditDistanceCountsInsertsDeletesAndReplaces) {
  struct Case {
    const char* a;
    const char* b;
    size_t edits;
  };
  // Two swapped letters cost two edits, as in "lgo" and "log", since a swap is not an edit of its
  // own.
  const Case cases[] = {
      {"", "", 0},       {"", "log", 3},           {"log", "", 3},     {"log", "log", 0},
      {"lgo", "log", 2}, {"kitten", "sitting", 3}, {"view", "vew", 1}, {"stat", "stats", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(edit_distance(c.a, c.b), c.edits) << c.a << " " << c.b;
  }
}

TEST(HelpLayoutTest, TheNearestNameIsOneNearEnoughToBeWhatWasMeant) {
  const std::vector<std::string> subcommands = {"call", "log", "view", "demo", "hangup", "stats"};
  const std::vector<std::string> options = {"--sysdir", "--date", "--node", "--dos-dir"};
  struct Case {
    const char* typed;
    const std::vector<std::string>* names;
    std::optional<std::string> nearest;
  };
  // The limit is the larger of two and a third of the typed length, rounded down.
  // "--colour-of-the-table" has 21 letters and so may be seven edits away, but the longest option
  // has nine letters, which takes at least twelve.
  const Case cases[] = {
      {"lgo", &subcommands, "log"},
      {"vew", &subcommands, "view"},
      {"hnagup", &subcommands, "hangup"},
      {"stat", &subcommands, "stats"},
      {"xyzzy", &subcommands, std::nullopt},
      {"c", &subcommands, std::nullopt},  // three edits from "call" is too far for one letter
      {"--sysdri", &options, "--sysdir"},
      {"--nod", &options, "--node"},
      {"--colour-of-the-table", &options, std::nullopt},
      {"dmeo", &subcommands, "demo"},
      {"hangupxyz", &subcommands, "hangup"},       // a third of nine letters is three edits
      {"hangupxyzw", &subcommands, std::nullopt},  // and four edits too many for ten
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nearest_name(c.typed, *c.names), c.nearest) << c.typed;
  }
  // Both names are one edit away; a later name wins only when it is strictly nearer.
  EXPECT_EQ(nearest_name("dog", {"log", "dot"}), "log");  // the first of equally near ones
  EXPECT_EQ(nearest_name("log", {}), std::nullopt);
}

}  // namespace
}  // namespace nodehost
