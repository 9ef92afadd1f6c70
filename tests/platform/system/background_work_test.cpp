// The thread of a background piece of work: it runs the work once, gives
// back its exception, keeps the asynchronous signals away from it and
// computes in the starter's floating-point environment.
#include "platform/system/background_work.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cfenv>
#include <csignal>
#include <stdexcept>

#include "platform/system/fp_controls.h"

namespace halvorne {
namespace {

TEST(BackgroundWork, RunsOnAnotherThreadUntilWaitedFor) {
  pthread_t starter = pthread_self();
  bool elsewhere = false;
  background_work work;
  ASSERT_TRUE(work.start([&] { elsewhere = !pthread_equal(pthread_self(), starter); }));
  EXPECT_TRUE(work.running());
  EXPECT_FALSE(work.start([] {})) << "a second start while the first runs";
  work.wait();
  EXPECT_FALSE(work.running());
  EXPECT_TRUE(elsewhere);
  work.wait();  // nothing left to wait for
}

TEST(BackgroundWork, TheWorksExceptionComesBackFromWait) {
  background_work work;
  ASSERT_TRUE(work.start([] { throw std::runtime_error("from the thread"); }));
  EXPECT_THROW(work.wait(), std::runtime_error);
  ASSERT_TRUE(work.start([] {})) << "usable again";
  EXPECT_NO_THROW(work.wait());
}

TEST(BackgroundWork, BlocksTheSignalsThatBelongToTheMainThread) {
  sigset_t seen;
  sigemptyset(&seen);
  background_work work;
  ASSERT_TRUE(work.start([&] { pthread_sigmask(SIG_BLOCK, nullptr, &seen); }));
  work.wait();
  for (int blocked : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGPIPE, SIGCHLD, SIGWINCH})
    EXPECT_EQ(sigismember(&seen, blocked), 1) << "signal " << blocked;
  for (int own : {SIGFPE, SIGSEGV, SIGBUS, SIGILL}) EXPECT_EQ(sigismember(&seen, own), 0) << own;
}

TEST(BackgroundWork, ComputesInTheStartersControls) {
  int saved = std::fegetround();
  std::fesetround(FE_TOWARDZERO);
  fp_controls starter = current_fp_controls();
  fp_controls seen{};
  background_work work;
  bool started = work.start([&] { seen = current_fp_controls(); });
  std::fesetround(saved);
  ASSERT_TRUE(started);
  work.wait();
  EXPECT_TRUE(seen == starter);
}

}  // namespace
}  // namespace halvorne
