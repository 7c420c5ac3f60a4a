/*
 * Checks a lock that separate processes open by name: the test process opens it first and creates
 * it, and forked children open the same name and compete for it. The fixture puts the process id
 * into the name, and TearDown removes the lock however the test ends. The tests check four things:
 * only one holder at a time, a killed holder gives the lock up, a release hands it to a waiting
 * process, and after removal the next open creates the lock anew.
 */
#include "platform/named_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "support/forked_child.h"

namespace {

class NamedLockTest : public ::testing::Test {
 protected:
  // The process id keeps test processes running side by side from sharing one lock.
  void SetUp() override { name_ = "quorrel-lock-test." + std::to_string(getpid()); }
  void TearDown() override { platform_named_lock_remove(name_.c_str()); }
  bool listed() const {
    // The name must appear exactly among the names returned for it, not merely be matched.
    const auto names = platform_named_lock_names(name_);
    return std::find(names.begin(), names.end(), name_) != names.end();
  }
  std::string name_;
};

TEST_F(NamedLockTest, OneHolderAtATimeAndAKilledHolderLetsGo) {
  bool created = false;
  const int handle = platform_named_lock_open(name_.c_str(), &created);
  ASSERT_GE(handle, 0);
  EXPECT_TRUE(created);
  EXPECT_TRUE(listed());

  Signal holding;
  const pid_t child = start_child([&] {
    // It starts true, so the check below passes only if open reports that it found an existing
    // lock.
    bool child_created = true;
    const int own = platform_named_lock_open(name_.c_str(), &child_created);
    // Each failing step returns its own code, so the exit status tells which step went wrong.
    if (own < 0 || child_created) return 1;
    if (platform_named_lock_acquire(own, 1000) != NamedLockWait::Acquired) return 2;
    holding.notify();
    pause();  // killed while it holds the lock
    return 3;
  });
  // The parent tries only after the child holds the lock, so the timeout below cannot come from an
  // unheld lock.
  ASSERT_TRUE(holding.wait());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform_named_lock_acquire(handle, 100), NamedLockWait::TimedOut);
  // The timed-out wait must last the full 100 ms and not return early.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));

  kill(child, SIGKILL);
  EXPECT_EQ(wait_child(child), 128 + SIGKILL);
  // The generous 5 s allows time for the holder's death to free the lock.
  EXPECT_EQ(platform_named_lock_acquire(handle, 5000), NamedLockWait::Acquired);
  EXPECT_TRUE(platform_named_lock_release(handle));
  EXPECT_TRUE(platform_named_lock_close(handle));
}

TEST_F(NamedLockTest, ReleasedLockIsTakenByTheWaiter) {
  bool created = false;
  const int handle = platform_named_lock_open(name_.c_str(), &created);
  ASSERT_EQ(platform_named_lock_acquire(handle, 1000), NamedLockWait::Acquired);
  Signal trying;
  const pid_t child = start_child([&] {
    bool ignored = false;
    const int own = platform_named_lock_open(name_.c_str(), &ignored);
    // The signal comes before the acquire, so the release may land before or after the child
    // starts waiting; either way its 10 s wait must end in Acquired.
    trying.notify();
    return platform_named_lock_acquire(own, 10000) == NamedLockWait::Acquired ? 0 : 1;
  });
  ASSERT_TRUE(trying.wait());
  EXPECT_TRUE(platform_named_lock_release(handle));
  EXPECT_EQ(wait_child(child), 0);
  platform_named_lock_close(handle);
}

TEST_F(NamedLockTest, RemovedLockIsGoneAndOpensAsNew) {
  bool created = false;
  int handle = platform_named_lock_open(name_.c_str(), &created);
  platform_named_lock_close(handle);
  EXPECT_TRUE(platform_named_lock_remove(name_.c_str()));
  EXPECT_FALSE(listed());
  handle = platform_named_lock_open(name_.c_str(), &created);
  EXPECT_TRUE(created);
  platform_named_lock_close(handle);
}

TEST(NamedLock, LockThatCannotBeOpenedHasNoHandle) {
  bool created = true;
  // The directory separators keep the name from being opened; created started as true, so the
  // check shows it is reset on failure.
  EXPECT_EQ(platform_named_lock_open("no/such/directory", &created), -1);
  EXPECT_FALSE(created);
}

}  // namespace
