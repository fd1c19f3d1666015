/*
 * Checks two parts that depend on the running system: listing network hardware addresses, and
 * writing a backtrace when the process dies from a fatal signal.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>

#include "frame/crash.h"
#include "frame/log.h"
#include "frame/netif.h"
#include "support/test_env.h"

namespace {

TEST(Netif, HardwareAddressesAreRealAndStable) {
  auto first = netif_hw_addresses();
  // A machine may have no suitable device, in which case the loop does not run and the test still
  // passes.
  for (const auto& addr : first) {
    EXPECT_FALSE(addr.empty());
    bool all_zero = true;
    for (uint8_t b : addr) all_zero = all_zero && b == 0;
    EXPECT_FALSE(all_zero);  // the loopback device and address-less links are left out
  }
  EXPECT_EQ(netif_hw_addresses(), first);
}

TEST(CrashDeathTest, FatalSignalWritesBacktraceToTheLog) {
  // The fast style forks at the statement, while the threadsafe style would run the test again
  // from its start and create another folder.
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must log into this test's folder
  qh_test::TempAppData app;
  std::string log_path = app.path("quillqx.log");
  EXPECT_EXIT(
      {
        log_open();
        if (crash_install({"Quillhaven", "1", "Quillhaven Error Report", "x@example.invalid"}) != 0) _exit(3);
        raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "fatal signal SIGSEGV");
  std::ifstream in(log_path);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_NE(ss.str().find("Quillhaven 1: Quillhaven Error Report"), std::string::npos) << ss.str();
  EXPECT_NE(ss.str().find(" !! fatal signal SIGSEGV, backtrace:"), std::string::npos);
  EXPECT_TRUE(crash_last_error().empty());
}

}  // namespace
