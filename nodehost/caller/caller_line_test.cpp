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
  int caller() const { return fds_[1]; }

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

// The end of the call holds however the caller types: keys that are not
// answers are taken, and the wait for one ends at the end of the call with
// the time-up goodbye, not the idle one; no wait to send goes past it either.
TEST(CallerLineTest, NoWaitGoesPastTheEndOfTheCall) {
  using std::chrono::milliseconds;
  LineEnds line;
  const int caller = line.caller();
  DescriptorOutBuf screen(line.host(), std::chrono::seconds(10));
  DescriptorKeys keys(line.host(), nullptr, &screen);
  const SteadyTime end = std::chrono::steady_clock::now() + milliseconds(300);
  bool idle_goodbye = false;
  bool time_up = false;
  keys.set_idle_deadline(std::chrono::seconds(60), [&] { idle_goodbye = true; });
  keys.set_end_of_call(end, [&] { time_up = true; });
  screen.set_end_of_call(end);
  keys.begin_answer();
  ASSERT_EQ(write(caller, "xyz", 3), 3);
  int keys_taken = 0;
  while (keys_taken < 10 && keys.wait_for_key())
    ++keys_taken;
  EXPECT_EQ(keys_taken, 3);
  EXPECT_TRUE(time_up);
  EXPECT_FALSE(idle_goodbye);
  EXPECT_TRUE(keys.line_closed());
  EXPECT_GE(std::chrono::steady_clock::now(), end);
  EXPECT_LT(std::chrono::steady_clock::now(), end + milliseconds(2000));

  const int smallest = 1;
  setsockopt(line.host(), SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest);
  std::ostream out(&screen);
  const SteadyTime sent = std::chrono::steady_clock::now();
  out << std::string(1 << 20, 'x') << std::flush;
  EXPECT_TRUE(screen.gone());
  EXPECT_LT(std::chrono::steady_clock::now() - sent, milliseconds(2000)) << "the send deadline";
}

}  // namespace
}  // namespace nodehost
