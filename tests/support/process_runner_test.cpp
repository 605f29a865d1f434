// The process runner's time limit: a child that outlives it is killed with
// everything it started, and the test that waited fails, showing what the
// child had printed.
#include "process_runner.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace traffic {
namespace {

// The processes of a group that are still alive (not zombies), from /proc.
int LiveMembers(pid_t group) {
  int live = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(entry.path() / "stat");
    std::string stat;
    std::getline(file, stat);
    // pid (comm) state ppid pgrp ...; the command name may hold anything.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    long pgrp = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &parent, &pgrp) != 3) continue;
    if (pgrp == group && state != 'Z' && state != 'X') ++live;
  }
  return live;
}

TEST(ProcessRunner, AChildPastItsLimitIsKilledWithItsGroupAndFailsTheTest) {
  using std::chrono::milliseconds;
  testing::ChildStart start;
  start.executable = "/bin/sh";
  // Prints, starts a second sleeper of its own in the background, sleeps.
  start.argv = {"sh", "-c", "echo started; sleep 300 & exec sleep 300"};
  start.limit = milliseconds(500);
  pid_t group = 0;
  testing::Ending ending;
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_NONFATAL_FAILURE(
      {
        testing::Child child(start);
        group = child.Pid();
        ending = child.Wait();
      },
      "did not end within 500 ms; killed with its process group.\nstandard output: started");
  const auto took = std::chrono::steady_clock::now() - begun;
  EXPECT_TRUE(ending.timedOut);
  EXPECT_FALSE(ending.exited);
  // Far short of the 300 s the child would sleep: the limit and the kill's
  // clean-up, on a slow machine.
  EXPECT_LT(took, std::chrono::seconds(30));
  // The killed background sleeper is reaped by whoever adopts it; it may
  // take a moment to go.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (LiveMembers(group) > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(10));
  EXPECT_EQ(LiveMembers(group), 0) << "processes of group " << group << " still running";
}

TEST(ProcessRunner, FeedsInputAndKeepsOutputAndExitCode) {
  testing::ChildStart start;
  start.executable = "/bin/sh";
  start.argv = {"sh", "-c", "cat; echo oops >&2; exit 3"};
  start.in = testing::Stream::Text(std::string(200000, 'x') + "\r\n");
  testing::ChildRun run = testing::RunChild(start);
  EXPECT_TRUE(run.ending.exited);
  EXPECT_EQ(run.ending.exitCode, 3);
  EXPECT_EQ(run.out, std::string(200000, 'x') + "\r\n");
  EXPECT_EQ(run.err, "oops\n");
}

TEST(ProcessRunner, AChildHoldsNoDescriptorOfTheTestButItsStandardThree) {
  // Held by the test without close-on-exec, as a library or the test
  // runner may hold one.
  int held = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(held, 3);
  testing::ChildStart start;
  start.executable = "/bin/sh";
  start.argv = {"sh", "-c",
                "for n in 0 1 2 " + std::to_string(held) + "; do [ -e /proc/$$/fd/$n ] && echo $n; done; :"};
  testing::ChildRun run = testing::RunChild(start);
  ::close(held);
  EXPECT_TRUE(run.ending.exited);
  EXPECT_EQ(run.out, "0\n1\n2\n");
}

}  // namespace
}  // namespace traffic
