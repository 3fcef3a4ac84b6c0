#include "nodehost/caller/terminal_probe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

namespace nodehost {
namespace {

// The caller's side of a pipe, with `typed` already sent.
class Caller {
 public:
  explicit Caller(const std::string& typed) {
    if (pipe(fds_) != 0) throw std::runtime_error("pipe failed");
    if (write(fds_[1], typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) {
      throw std::runtime_error("write failed");
    }
  }
  ~Caller() {
    close(fds_[0]);
    hang_up();
  }
  void hang_up() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }
  int keys_fd() const { return fds_[0]; }

 private:
  int fds_[2];
};

struct Answer {
  const char* typed;
  std::optional<bool> utf8;
  const char* keys_left;
};

const Answer kAnswers[] = {
    {"\x1b[12;2R", true, ""},                // moved one column: UTF-8
    {"\x1b[12;3R", false, ""},               // two: CP437
    {"", std::nullopt, ""},                  // no answer within the deadline
    {"y\x1b[1;2Rn", true, "yn"},             // keys typed around the answer stay keys
    {"\x1b[1;22R", false, ""},               // a wide column is no UTF-8 answer
    {"\x1b[2Rc", std::nullopt, "\x1b[2Rc"},  // not a cursor report: all keys
};

TEST(TerminalProbeTest, TheCursorAnswerChoosesAndLeavesTheOtherKeys) {
  for (const Answer& a : kAnswers) {
    Caller caller(a.typed);
    DescriptorKeys keys(caller.keys_fd());
    std::ostringstream screen;
    EXPECT_EQ(caller_shows_utf8(screen, keys, std::chrono::milliseconds(50)), a.utf8) << a.typed;
    EXPECT_EQ(screen.str(), "\r\xc3\xa9\x1b[6n\r  \r");
    caller.hang_up();
    std::string left;
    while (const auto key = keys.wait_for_key())
      left += *key;
    EXPECT_EQ(left, a.keys_left) << a.typed;
  }
}

// The caller's choice of character set, one key: keys that are not answers
// are passed over, the line end a line-mode client sends after the answer is
// dropped, and the keys after it stay for the table.
TEST(TerminalProbeTest, TheCallerChoosesTheCharacterSetWithOneKey) {
  struct Choice {
    std::string typed;
    OutputForm form;
    const char* echoed;
    const char* keys_left;
  };
  const Choice choices[] = {
      {"1", OutputForm::Utf8, "1", ""},
      {"2", OutputForm::Ansi, "2", ""},
      {"3", OutputForm::Ascii, "3", ""},
      {"\r", OutputForm::Ansi, "2", ""},
      {"x9 3\r\nyn", OutputForm::Ascii, "3", "yn"},
      {std::string("1\r\0\r\n", 5), OutputForm::Utf8, "1", ""},
      {"", OutputForm::Ansi, nullptr, ""},  // hung up: not asked
      {"xyz", OutputForm::Ansi, nullptr, ""},
  };
  for (const Choice& c : choices) {
    Caller caller(c.typed);
    caller.hang_up();
    DescriptorKeys keys(caller.keys_fd());
    std::ostringstream screen;
    EXPECT_EQ(ask_character_set(screen, keys), c.form) << testing::PrintToString(c.typed);
    const std::string asked = c.typed.empty()
                                  ? ""
                                  : std::string(kCharacterSetQuestion) +
                                        (c.echoed ? std::string(c.echoed) + "\r\n" : std::string());
    EXPECT_EQ(screen.str(), asked) << testing::PrintToString(c.typed);
    std::string left;
    while (const auto key = keys.wait_for_key())
      left += *key;
    EXPECT_EQ(left, c.keys_left) << testing::PrintToString(c.typed);
  }
}

}  // namespace
}  // namespace nodehost
