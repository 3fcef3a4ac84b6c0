#include "nodehost/caller/page_pause.h"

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

bool PagePause::count_line() {
  if (stopped_) return false;
  if (non_stop_) return true;
  if (lines_ == 0) page_lines_ = page_length_.at_page_start();
  if (page_lines_ <= 0 || ++lines_ < page_lines_) return true;
  lines_ = 0;
  switch (ask()) {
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

PauseAnswer PagePause::ask() {
  output_.show_prompt(kPausePrompt);
  output_.flush();
  keys_.begin_answer();
  std::optional<PauseAnswer> answer;
  while (!answer) {
    const std::optional<char> key = keys_.wait_for_key();
    answer = key                   ? pause_answer(*key)
             : keys_.line_closed() ? PauseAnswer::Stop
                                   : PauseAnswer::Continue;
  }
  output_.erase_prompt();
  return *answer;
}

}  // namespace nodehost
