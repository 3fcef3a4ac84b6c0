// The page pause and the caller's stop keys. The host counts the lines of a
// listing; when a page is full it asks the caller whether to go on: continue,
// stop, or non-stop (no more pauses). A stop key heard between lines (S,
// Ctrl-C or Ctrl-K) stops the output; once stopped, the listing stays stopped
// until the next one is prepared.
//
// Keys come from a KeySource: the caller's keystrokes as a script (--keys) in
// tests and batch runs, or the terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "nodehost/caller/caller_output.h"

namespace nodehost {

class KeySource {
 public:
  virtual ~KeySource() = default;
  // A stop key the caller pressed while output went out, if any; not waited
  // for. Other keys pressed meanwhile stay for the next pause.
  virtual std::optional<char> take_stop_key() = 0;
  // The caller's answer at a pause: waits for a key; nullopt when none will come.
  virtual std::optional<char> wait_for_key() = 0;
  // A question to the caller begins: its idle deadline counts from here, and
  // keys that are not answers to it do not move the deadline.
  virtual void begin_answer() {}
  // Whether take_stop_key could take a key now; not waited for.
  virtual bool key_waiting() = 0;
  // Whether the caller's line has closed (the caller hung up), so that no key
  // will ever come; a script that ran out is no closed line.
  virtual bool line_closed() const { return false; }
};

// Keystrokes given in advance, taken in order. At a stop test the next key is
// taken when it is a stop key or '.', which stands for "no key at this test";
// any other key is left for the next pause. A pause takes the next key that is
// not '.'. When the script runs out, stop tests hear nothing and pauses go on.
class ScriptedKeys : public KeySource {
 public:
  explicit ScriptedKeys(std::string keys) : keys_(std::move(keys)) {}
  std::optional<char> take_stop_key() override;
  std::optional<char> wait_for_key() override;
  bool key_waiting() override;

 private:
  std::string keys_;
  size_t next_ = 0;
};

// The pause's answers: Y, y, Enter or space go on; N, n, S, s, Ctrl-C and
// Ctrl-K stop; C or c goes non-stop. Any other key is asked again.
enum class PauseAnswer { Continue, Stop, NonStop };
std::optional<PauseAnswer> pause_answer(char key);
bool is_stop_key(char key);

inline constexpr char kPausePrompt[] = "More? [Y]es, [N]o, [C]ontinuous ";

// A window's size for its pages: the lines a page holds (its height less the
// prompt's line), and its width, which long lines wrap at (0: unknown, no line
// wraps).
struct PageSize {
  int lines = 0;
  int columns = 0;
};

// Lines per page, 0 never pauses: a fixed count of the listing's counted
// lines, or a window as it is when each page begins (a window that changes
// during a listing is taken at the next page). A window's page holds what
// fits on its screen: the lines shown, each as the screen lines it takes
// wrapped, from the first page on.
class PageLength {
 public:
  PageLength(int lines = 0) : lines_(lines) {}  // NOLINT(google-explicit-constructor)
  explicit PageLength(std::function<PageSize()> window_now) : window_now_(std::move(window_now)) {}
  bool of_window() const { return static_cast<bool>(window_now_); }
  PageSize at_page_start() const { return window_now_ ? window_now_() : PageSize{lines_, 0}; }

 private:
  int lines_ = 0;
  std::function<PageSize()> window_now_;
};

// The caller's output is sent before the pause waits for a key, and at a
// stop test when a key is waiting, so the caller has seen what came before it.
//
// On a window, a count is due a pause when the screen could not take one
// more line as tall as the last: lines shown since the page began, and as
// many lines to come as were counted without one shown (the footer's three
// counts go before its lines), each as tall as the last.
class PagePause {
 public:
  PagePause(PageLength page_length, KeySource& keys, CallerOutput& output)
      : page_length_(std::move(page_length)), keys_(keys), output_(output) {}

  void prepare_stop_test() { stopped_ = false; }
  void prepare_line_count();
  bool count_line();  // false when the caller chose not to go on
  bool stop_requested();

 private:
  PauseAnswer ask();
  bool page_full();
  bool window_page_full();
  void begin_page();

  PageLength page_length_;
  KeySource& keys_;
  CallerOutput& output_;
  PageSize page_;  // of the page under way
  bool page_begun_ = false;
  bool non_stop_ = false;
  int lines_ = 0;         // counted on the page under way
  int screen_lines_ = 0;  // shown on the page under way, of a window
  int to_come_ = 0;       // lines counted since the last one shown
  bool stopped_ = false;
};

}  // namespace nodehost
