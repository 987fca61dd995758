// The library units tallyset starts before its body and shuts down after it: the session
// list and the default session "Btrieve" exist without any engine started, COM is initialised
// by the application's Initialize, and the shut-down frees them all again.
#include <gtest/gtest.h>

#include "binding/BtrIntrf.h"
#include "classlib/ui/Forms.h"
#include "dataset/components/BseMain.h"
#include "dataset/components/BtrMain.h"
#include "invreset/ProgramUnits.h"

namespace {

TEST(ProgramUnitsTest, StartMakesTheDefaultSessionWithoutAnEngineAndShutdownFreesIt) {
  invreset::StartupProgramUnits();
  ASSERT_NE(QbSessionList(), nullptr);
  ASSERT_NE(QbDefaultSession(), nullptr);
  EXPECT_EQ(QbDefaultSession()->SessionName(), "Btrieve");
  EXPECT_FALSE(QbDefaultSession()->Active());
  EXPECT_EQ(QbEngine(), nullptr);
  EXPECT_FALSE(BtrieveLoaded());
  Application().Initialize();
  EXPECT_TRUE(BseComInitialized());

  invreset::ShutdownProgramUnits();
  EXPECT_EQ(QbSessionList(), nullptr);
  EXPECT_EQ(QbDefaultSession(), nullptr);
  EXPECT_FALSE(BseComInitialized());
  EXPECT_FALSE(BtrieveLoaded());
  Application().InitProc = nullptr;
}

}  // namespace
