#include "e2e/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace e2e {
namespace {

// Not a test of its own: the child that the time-out test starts (from this very program).
TEST(ChildProcess, DISABLED_Sleeper) {
  std::fputs("sleeping\n", stdout);
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::minutes(1));
}

TEST(ChildProcess, KillsAChildThatOutlivesItsTimeOut) {
  const auto start = std::chrono::steady_clock::now();
  const ChildResult r = RunChild(
      BuildPath("tests/e2e_tests.exe"),
      {"--gtest_also_run_disabled_tests", "--gtest_filter=ChildProcess.DISABLED_Sleeper"}, {},
      std::chrono::seconds(3));
  EXPECT_TRUE(r.timedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_NE(r.out.find("sleeping"), std::string::npos) << r.out;  // written before the kill
}

TEST(ChildProcess, QuotesArgumentsTheWayTheRuntimeSplitsThem) {
  struct Case {
    std::string arg;
    std::string quoted;
  } const cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir\\", "C:\\dir\\"},              // no space: left alone
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},  // trailing backslash doubled before the quote
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(QuoteArgument(c.arg), c.quoted);
  }
}

}  // namespace
}  // namespace e2e
