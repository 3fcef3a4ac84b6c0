#include "nodehost/dos/bounded_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "tests/temp_dir.h"

namespace nodehost {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing_support::TempDir;

struct flock byte_lock(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 1000;
  lock.l_len = 1;
  return lock;
}

// Two open descriptions of one file: what one holds, the other waits for.
class BoundedLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::write_file(dir_ / "LOG", "");
    holder_ = ::open((dir_ / "LOG").c_str(), O_RDWR);
    waiter_ = ::open((dir_ / "LOG").c_str(), O_RDWR);
    ASSERT_GE(holder_, 0);
    ASSERT_GE(waiter_, 0);
    struct flock held = byte_lock(F_WRLCK);
    ASSERT_EQ(::fcntl(holder_, F_OFD_SETLK, &held), 0);
  }
  void TearDown() override {
    ::close(holder_);
    ::close(waiter_);
  }
  void let_go() const {
    struct flock gone = byte_lock(F_UNLCK);
    ::fcntl(holder_, F_OFD_SETLK, &gone);
  }
  TempDir dir_;
  int holder_ = -1;
  int waiter_ = -1;
};

// A lock that is never given back ends the wait at its bound, whatever the
// bound: one already past, one too short for the timer to come before the
// wait begins, and longer ones.
TEST_F(BoundedLockTest, ALockNeverGivenBackEndsTheWaitAtItsBound) {
  for (const auto bound :
       {milliseconds(-5), milliseconds(0), milliseconds(1), milliseconds(60), milliseconds(300)}) {
    struct flock lock = byte_lock(F_WRLCK);
    const auto started = steady_clock::now();
    EXPECT_EQ(lock_by(waiter_, lock, started + bound), ETIMEDOUT) << bound.count();
    const auto waited = steady_clock::now() - started;
    EXPECT_GE(waited, bound) << bound.count();
    EXPECT_LT(waited, bound + milliseconds(2000)) << bound.count();
  }
}

// A bound so short that the timer may come before the wait begins still
// ends the wait soon after it.
TEST_F(BoundedLockTest, ABoundOfMicrosecondsEndsTheWaitToo) {
  for (int micros = 0; micros < 400; micros += 2) {
    struct flock lock = byte_lock(F_WRLCK);
    const auto started = steady_clock::now();
    EXPECT_EQ(lock_by(waiter_, lock, started + std::chrono::microseconds(micros)), ETIMEDOUT);
    EXPECT_LT(steady_clock::now() - started, milliseconds(2000)) << micros;
  }
}

// A holder that lets go within the bound lets the waiter in, and the waiter
// then holds the lock against the holder.
TEST_F(BoundedLockTest, AHolderThatLetsGoLetsTheWaiterIn) {
  std::thread other_node([this] {
    std::this_thread::sleep_for(milliseconds(50));
    let_go();
  });
  struct flock lock = byte_lock(F_WRLCK);
  EXPECT_EQ(lock_by(waiter_, lock, steady_clock::now() + std::chrono::seconds(20)), 0);
  other_node.join();
  struct flock again = byte_lock(F_WRLCK);
  EXPECT_NE(::fcntl(holder_, F_OFD_SETLK, &again), 0);
}

// The wait's signal is let through only while it waits: a thread that
// blocked it finds it blocked again, and no signal of an ended wait is
// left to interrupt a later system call.
TEST_F(BoundedLockTest, TheSignalMaskIsAsItWasAndNoWakeOutlivesTheWait) {
  sigset_t real_time, before, after;
  sigemptyset(&real_time);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
    sigaddset(&real_time, s);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &real_time, &before), 0);
  struct flock lock = byte_lock(F_WRLCK);
  EXPECT_EQ(lock_by(waiter_, lock, steady_clock::now() + milliseconds(20)), ETIMEDOUT);
  std::this_thread::sleep_for(milliseconds(50));  // ten times the timer's interval
  sigset_t pending;
  ASSERT_EQ(sigpending(&pending), 0);
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &before, &after), 0);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) {
    EXPECT_TRUE(sigismember(&after, s)) << s;
    EXPECT_FALSE(sigismember(&pending, s)) << s;
  }
}

// A failure that is not a conflict is said at once, by its errno.
TEST(BoundedLockErrorsTest, AFailureThatIsNoConflictIsSaidAtOnce) {
  struct flock lock = byte_lock(F_WRLCK);
  EXPECT_EQ(lock_by(-1, lock, steady_clock::now() + std::chrono::seconds(20)), EBADF);
}

}  // namespace
}  // namespace nodehost
