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
  bool utf8;
  const char* keys_left;
};

const Answer kAnswers[] = {
    {"\x1b[12;2R", true, ""},         // moved one column: UTF-8
    {"\x1b[12;3R", false, ""},        // two: CP437
    {"", false, ""},                  // no answer within the deadline
    {"y\x1b[1;2Rn", true, "yn"},      // keys typed around the answer stay keys
    {"\x1b[1;22R", false, ""},        // a wide column is no UTF-8 answer
    {"\x1b[2Rc", false, "\x1b[2Rc"},  // not a cursor report: all keys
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

}  // namespace
}  // namespace nodehost
