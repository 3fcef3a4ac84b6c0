/*
 * Settles the caller's character set through DescriptorKeys, either by a cursor probe that
 * measures how far a two-byte character moved the cursor, or by a question answered with one key.
 */
#include "nodehost/caller/terminal_probe.h"

#include <string>

namespace nodehost {
namespace {

std::optional<OutputForm> character_set_answer(char key) {
  switch (key) {
    case '1':
      return OutputForm::Utf8;
    case '2':
    case '\r':
    case '\n':
      return OutputForm::Ansi;
    case '3':
      return OutputForm::Ascii;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<bool> caller_shows_utf8(std::ostream& out, DescriptorKeys& keys,
                                      std::chrono::milliseconds most) {
  out << "\r\xc3\xa9\x1b[6n" << std::flush;
  const std::optional<std::string> report = keys.take_cursor_report(most);
  out << "\r  \r" << std::flush;
  if (!report) return std::nullopt;
  // In ESC [ 12 ; 2 R the column starts after the semicolon and the final R is left off, giving
  // "2". The whole text is compared, so column 22 does not pass.
  const size_t column = report->find(';') + 1;
  return report->substr(column, report->size() - column - 1) == "2";
}

OutputForm ask_character_set(std::ostream& out, DescriptorKeys& keys) {
  keys.key_waiting();  // reads what has come: a caller who hung up is not asked
  if (keys.line_closed()) return OutputForm::Ansi;
  out << kCharacterSetQuestion << std::flush;
  keys.begin_answer();
  std::optional<OutputForm> form;
  char answer = 0;
  for (std::optional<char> key; !form && (key = keys.wait_for_key());) {
    form = character_set_answer(*key);
    answer = *key;
  }
  if (!form) return OutputForm::Ansi;
  keys.drop_line_ends();
  // Enter is echoed as 2, the choice it stands for.
  out << (answer == '\r' || answer == '\n' ? '2' : answer) << "\r\n" << std::flush;
  return *form;
}

}  // namespace nodehost
