// The caller's line as its two ends meet: a screen the caller no longer
// takes closes the keys too, and a caller who takes nothing is gone at the
// send deadline.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "nodehost/caller/caller_stream.h"
#include "nodehost/caller/terminal.h"

namespace nodehost {
namespace {

class LineEnds {
 public:
  LineEnds() {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds_) != 0) throw std::runtime_error("socketpair");
  }
  ~LineEnds() {
    close(fds_[0]);
    close(fds_[1]);
  }
  int host() const { return fds_[0]; }

 private:
  int fds_[2];
};

TEST(CallerLineTest, AScreenGoneClosesTheKeys) {
  LineEnds line;
  DescriptorOutBuf screen(line.host());
  DescriptorKeys keys(line.host(), nullptr, &screen);
  bool told_goodbye = false;
  keys.set_idle_deadline(std::chrono::seconds(5), [&] { told_goodbye = true; });
  EXPECT_FALSE(keys.line_closed());
  screen.hang_up();
  EXPECT_TRUE(keys.line_closed());
  EXPECT_TRUE(keys.key_waiting());  // the stop test hears it
  EXPECT_EQ(keys.wait_for_key(), std::nullopt);
  EXPECT_FALSE(told_goodbye) << "a gone caller is not waited for";
}

TEST(CallerLineTest, ACallerWhoTakesNothingIsGoneAtTheSendDeadline) {
  LineEnds line;
  const int smallest = 1;
  setsockopt(line.host(), SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest);
  DescriptorOutBuf screen(line.host(), std::chrono::milliseconds(100));
  std::ostream out(&screen);
  out << std::string(1 << 20, 'x') << std::flush;
  EXPECT_TRUE(screen.gone());
  EXPECT_TRUE(out.good()) << "what a gone caller is sent is dropped, not a failure";
}

}  // namespace
}  // namespace nodehost
