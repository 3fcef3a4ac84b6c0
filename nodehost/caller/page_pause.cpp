/*
 * Counts a listing's lines, asks the caller whether to go on when a page fills, and hears stop
 * keys between lines. count_line() measures the page by plain counts or by the screen lines the
 * output reports. A stop from the prompt or from a stop test sets the same stopped_, which both
 * then answer with until prepare_stop_test().
 */
#include "nodehost/caller/page_pause.h"

#include <algorithm>

namespace nodehost {
namespace {

constexpr char kNoKey = '.';
constexpr char kCtrlC = 0x03;
constexpr char kCtrlK = 0x0B;

}  // namespace

bool is_stop_key(char key) {
  return key == 'S' || key == 's' || key == kCtrlC || key == kCtrlK;
}

std::optional<PauseAnswer> pause_answer(char key) {
  switch (key) {
    case 'Y':
    case 'y':
    case '\r':
    case '\n':
    case ' ':
      return PauseAnswer::Continue;
    case 'C':
    case 'c':
      return PauseAnswer::NonStop;
    default:
      if (key == 'N' || key == 'n' || is_stop_key(key)) return PauseAnswer::Stop;
      return std::nullopt;
  }
}

std::optional<char> ScriptedKeys::take_stop_key() {
  if (next_ < keys_.size() && keys_[next_] == kNoKey) {
    ++next_;
  } else if (next_ < keys_.size() && is_stop_key(keys_[next_])) {
    return keys_[next_++];
  }
  return std::nullopt;
}

std::optional<char> ScriptedKeys::wait_for_key() {
  while (next_ < keys_.size() && keys_[next_] == kNoKey)
    ++next_;
  if (next_ == keys_.size()) return std::nullopt;
  return keys_[next_++];
}

// True for '.' as well, so that stop_requested() goes on to take_stop_key(), which uses it up;
// left there, it would hide later stop keys.
bool ScriptedKeys::key_waiting() {
  return next_ < keys_.size() && (keys_[next_] == kNoKey || is_stop_key(keys_[next_]));
}

bool PagePause::stop_requested() {
  if (!stopped_ && keys_.key_waiting()) {
    output_.flush();
    // A caller whose line closed has stopped the listing: nobody is left to read it.
    stopped_ = keys_.take_stop_key().has_value() || keys_.line_closed();
  }
  return stopped_;
}

// Leaves stopped_ and non_stop_ as they are: after a non-stop answer, later listings do not pause
// either.
void PagePause::prepare_line_count() {
  lines_ = 0;
  screen_lines_ = 0;
  to_come_ = 0;
  output_.take_shown_lines();
  begin_page();
}

void PagePause::begin_page() {
  page_ = page_length_.at_page_start();
  output_.set_window_columns(page_.columns);
  page_begun_ = true;
}

bool PagePause::count_line() {
  if (stopped_) return false;
  if (non_stop_) return true;
  if (!page_begun_) begin_page();
  if (!page_full()) return true;
  const PauseAnswer answer = ask();
  lines_ = 0;
  screen_lines_ = 0;
  begin_page();
  switch (answer) {
    case PauseAnswer::Continue:
      return true;
    case PauseAnswer::NonStop:
      non_stop_ = true;
      return true;
    case PauseAnswer::Stop:
      stopped_ = true;
      return false;
  }
  return true;
}

bool PagePause::page_full() {
  if (page_length_.of_window()) return window_page_full();
  // With 23 lines a page, the 23rd count pauses.
  return page_.lines > 0 && ++lines_ >= page_.lines;
}

bool PagePause::window_page_full() {
  const ShownLines shown = output_.take_shown_lines();
  if (shown.cleared) screen_lines_ = 0;
  screen_lines_ += shown.screen_lines;
  to_come_ = shown.lines > 0 ? 0 : to_come_ + 1;
  // With 22 of 23 lines filled by one-line rows, the count that takes them and the next need 1 and
  // fit; a third with nothing shown needs 2 and pauses.
  const int next = std::max(to_come_, 1) * shown.last_height;
  // A page shows something: a line taller than the window does not pause
  // again before another is shown.
  return page_.lines > 0 && screen_lines_ > 0 && screen_lines_ + next > page_.lines;
}

PauseAnswer PagePause::ask() {
  output_.show_prompt(kPausePrompt);
  output_.flush();
  keys_.begin_answer();
  std::optional<PauseAnswer> answer;
  while (!answer) {
    const std::optional<char> key = keys_.wait_for_key();
    // No key ends the loop: a closed line stops, a script that ran out goes on. A key that is no
    // answer waits again.
    answer = key                   ? pause_answer(*key)
             : keys_.line_closed() ? PauseAnswer::Stop
                                   : PauseAnswer::Continue;
  }
  output_.erase_prompt();
  return *answer;
}

}  // namespace nodehost
