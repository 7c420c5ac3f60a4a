// A termination signal is only noted, and a process that does not get to its
// orderly end within the grace period ends anyway, without leaving what it
// created in the shared-memory directory.
#include "platform/termination.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/forked_child.h"
#include "platform/shared_memory.h"
#include "platform/shm_directory.h"

namespace {

TEST(Termination, SignalIsNotedAndAStuckProcessEndsAfterTheGraceWithoutItsSegment) {
  const std::string name = "quorrel-termination-test." + std::to_string(getpid());
  const std::string path = std::string(kSharedMemoryDirectory) + name;
  const pid_t child = start_child([&] {
    const SharedSegment segment = platform_shared_segment_open(name.c_str(), 4096);
    if (segment.outcome != SharedSegmentOutcome::Created) return 10;
    platform_termination_signals_install(1, 3);
    if (platform_termination_signal() != 0) return 11;
    raise(SIGTERM);
    raise(SIGHUP);  // the first one counts
    if (platform_termination_signal() != SIGTERM) return 12;
    for (;;) pause();  // never gets to its end in order
  });
  EXPECT_EQ(wait_child(child, std::chrono::seconds(10)), 3);
  EXPECT_FALSE(std::filesystem::exists(path));
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace
