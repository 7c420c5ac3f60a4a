/*
 * Checks how shared-memory names are built and read back. An executable name comes from a path:
 * the directory and the last extension are dropped, and the remaining dots become '-'. It is
 * joined by dots to a job id and a host name whose dots, slashes and spaces also become '-'.
 * Segment names add a prefix and a "_key" suffix, and lock names add a prefix before the job.
 * Reading a name back gives its job id only when the executable part matches exactly and the id is
 * all digits; otherwise the result is -1.
 */
#include "sharing/segment_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "base/ybwc_manager.h"

namespace {

TEST(SegmentNames, ExecutableHostAndJobMakeTheName) {
  EXPECT_EQ(SharedMemory_ExecutableName("/usr/local/bin/quorrel"), "quorrel");
  EXPECT_EQ(SharedMemory_ExecutableName("C:/engines/Quorrel.exe"), "Quorrel");
  // "build.x/quorrel.v1.2" loses the directory and ".2", and the dot left in "quorrel.v1" becomes
  // '-'.
  EXPECT_EQ(SharedMemory_ExecutableName("./build.x/quorrel.v1.2"), "quorrel-v1");
  EXPECT_EQ(SharedMemory_ExecutableName(".hidden"), "-hidden");
  EXPECT_EQ(SharedMemory_ComposeJobName("/opt/quorrel", 4711, "hosta"), "quorrel.4711.hosta");
  // Dots and separators of host names cannot be confused with the parts.
  EXPECT_EQ(SharedMemory_ComposeJobName("quorrel", 4711, "node1.cluster/x y"), "quorrel.4711.node1-cluster-x-y");
  // An empty host becomes "-", so the name keeps all three parts.
  EXPECT_EQ(SharedMemory_ComposeJobName("quorrel", 4711, ""), "quorrel.4711.-");

  YBWCManager* manager = YBWCManager_GetInstance();
  SharedMemory_SetJobName("quorrel.4711.hosta");
  EXPECT_EQ(SharedMemory_SegmentName(manager, 5997), "SharedMemory_Id_quorrel.4711.hosta_5997");
  EXPECT_EQ(SharedMemory_SegmentName(manager, 5998), "SharedMemory_Id_quorrel.4711.hosta_5998");
  EXPECT_EQ(SharedMemory_LockName(manager, "CriticalSectionHistoryTable"),
            "CriticalSectionHistoryTable_quorrel.4711.hosta");
  // Clearing the job name lets later tests compose their own.
  SharedMemory_SetJobName("");
}

TEST(SegmentNames, JobIdIsReadBackOnlyFromNamesOfTheSameExecutable) {
  EXPECT_EQ(SharedMemory_JobIdOfName("SharedMemory_Id_quorrel.4711.hosta_5997", "SharedMemory_Id_", "quorrel"), 4711);
  // Underscores and dots in the host part do not disturb it: the id is read from the field right
  // after the executable.
  EXPECT_EQ(SharedMemory_JobIdOfName("SharedMemory_Id_quorrel.4711.a_b.c_5998", "SharedMemory_Id_", "quorrel"), 4711);
  // "quorrel2" is another executable, even though it starts with "quorrel".
  EXPECT_EQ(SharedMemory_JobIdOfName("SharedMemory_Id_quorrel2.4711.hosta_5997", "SharedMemory_Id_", "quorrel"), -1);
  EXPECT_EQ(SharedMemory_JobIdOfName("SharedMemory_Id_quorrel-x.4711.h_5997", "SharedMemory_Id_", "quorrel"), -1);
  EXPECT_EQ(SharedMemory_JobIdOfName("SharedMemory_Id_quorrel_5997", "SharedMemory_Id_", "quorrel"), -1);
  EXPECT_EQ(SharedMemory_JobIdOfName("SharedMemory_Id_quorrel.47x.h_5997", "SharedMemory_Id_", "quorrel"), -1);
  // An empty id field gives -1.
  EXPECT_EQ(SharedMemory_JobIdOfName("SharedMemory_Id_quorrel..h_5997", "SharedMemory_Id_", "quorrel"), -1);
  // Lock names have no key suffix and are read back all the same.
  EXPECT_EQ(SharedMemory_JobIdOfName("CriticalSectionHistoryTable_quorrel.12.h", "CriticalSectionHistoryTable_",
                                     "quorrel"),
            12);
}

TEST(SegmentNames, AProcessIsItsOwnJobUntilItsRanksAgreeOnOne) {
  YBWCManager* manager = YBWCManager_GetInstance();
  std::snprintf(manager->sLocalProcessorName, sizeof manager->sLocalProcessorName, "hostb");
  SharedMemory_SetJobId(0);
  // With job id 0, the process's own id stands in the job name.
  EXPECT_EQ(std::string(SharedMemory_JobName(manager)), "quorrel_unit_tests." + std::to_string(getpid()) + ".hostb");
  SharedMemory_SetJobId(4321);
  EXPECT_EQ(std::string(SharedMemory_JobName(manager)), "quorrel_unit_tests.4321.hostb");
  SharedMemory_SetJobId(0);
  // Puts back the shared state changed above so other tests start from it.
  manager->sLocalProcessorName[0] = '\0';
}

}  // namespace
