// The dataset component unit's start-up and shut-down: in a program, COM is initialised by the
// application's start-up chain after what was hooked there before; in a library nothing is
// hooked; the shut-down ends an hourglass timer whose delay passed and undoes COM.
// Process-wide state, so a program of its own.
#include <gtest/gtest.h>

#include "classlib/ui/Forms.h"
#include "dataset/components/BseHourglass.h"
#include "dataset/components/BseMain.h"
#include "platform/TickCount.h"

namespace {

class BseMainTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetTickSource([this] { return now; }); }
  void TearDown() override {
    while (BseComInitialized()) ShutdownBseMain();
    Application().InitProc = nullptr;
    if (Hourglass().TimerId) Application().KillTimer(Hourglass().TimerId);
    Hourglass() = THourglassState{};
    platform::SetTickSource({});
  }
  uint32_t now = 1000;
};

TEST_F(BseMainTest, ProgramInitialisesComAfterTheEarlierStartupChain) {
  std::vector<std::string> calls;
  Application().InitProc = [&] {
    calls.push_back(BseComInitialized() ? "earlier after COM" : "earlier");
  };
  StartupBseMain(TModuleKind::Program);
  StartupBseMain(TModuleKind::Program);  // counted: hooks once
  EXPECT_FALSE(BseComInitialized()) << "COM waits for the application's Initialize";
  Application().Initialize();
  EXPECT_EQ(calls, std::vector<std::string>{"earlier"});
  EXPECT_TRUE(BseComInitialized());
  ShutdownBseMain();
  EXPECT_TRUE(BseComInitialized()) << "only the last shut-down acts";
  ShutdownBseMain();
  EXPECT_FALSE(BseComInitialized());
}

TEST_F(BseMainTest, LibraryLeavesTheStartupChainAndComAlone) {
  int earlier = 0;
  Application().InitProc = [&] { ++earlier; };
  StartupBseMain(TModuleKind::Library);
  Application().Initialize();
  EXPECT_EQ(earlier, 1);
  EXPECT_FALSE(BseComInitialized());
  ShutdownBseMain();
}

TEST_F(BseMainTest, ShutdownReleasesAnHourglassTimerWhoseDelayPassed) {
  StartupBseMain(TModuleKind::Program);
  Application().Initialize();
  StartHourglass();
  const uint32_t timer = Hourglass().TimerId;
  ASSERT_NE(timer, 0u);
  now += 51;
  ShutdownBseMain();
  EXPECT_EQ(Hourglass().TimerId, 0u);
  EXPECT_FALSE(Application().TimerActive(timer));
  EXPECT_FALSE(BseComInitialized());
}

}  // namespace
