/*
 * Tests the engine loader against a fake engine module: loading binds the entry points and starts
 * the engine, repeated loads count users, and only the last unload stops the engine and clears the
 * entry points. The fixture unloads until nothing is loaded, so each test starts from scratch.
 * Stops are counted through an environment variable, because the fake's own memory goes away when
 * it is released.
 */
#include "binding/BtrIntrf.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Resolves one of the fake module's own exports; the result is valid only while the module is
// loaded.
template <typename T>
T Lookup(const char* name) {
  return reinterpret_cast<T>(platform::GetProcAddress(BtrieveModule, name));
}

class BtrIntrfTest : public ::testing::Test {
 protected:
  // Every hold a test left goes, so the next test starts with nothing loaded.
  void TearDown() override {
    while (BtrieveLoaded()) UnloadBtrieveEngine();
  }
};

TEST_F(BtrIntrfTest, LoadsModuleByDllNameAndStartsEngine) {
  ASSERT_EQ(LoadBtrieveEngine("opts", "FakeBtrFull.dll"), 0);
  EXPECT_TRUE(BtrieveLoaded());
  EXPECT_GT(BtrieveModule, 32u);
  ASSERT_NE(BTRCALL, nullptr);
  ASSERT_NE(BTRCALLID, nullptr);
  EXPECT_STREQ(Lookup<const char* (*)()>("FakeLastOptions")(), "opts");
  // The fake answers 0 only for operation 26, so a 0 here shows that the call reached it.
  EXPECT_EQ(CallBtrieve(26, nullptr, nullptr, nullptr, nullptr, 255, 0, nullptr), 0);
}

TEST_F(BtrIntrfTest, SecondLoadRestartsEngineWithoutReloading) {
  ASSERT_EQ(LoadBtrieveEngine("", "FakeBtrFull.dll"), 0);
  platform::ModuleHandle first = BtrieveModule;
  // The DLL name of a second call is ignored: the loaded module is started again.
  EXPECT_EQ(LoadBtrieveEngine("second", "NoSuchEngine.dll"), 1016);
  EXPECT_EQ(BtrieveModule, first);
  // Two starts on one module: the fake's second WBTRVINIT answers 1016, which the loader passes
  // back.
  EXPECT_EQ(Lookup<int (*)()>("FakeInitCount")(), 2);
  EXPECT_STREQ(Lookup<const char* (*)()>("FakeLastOptions")(), "second");
}

// The count that the fake's WBTRVSTOP writes into the environment; 0 before any stop.
int StopsSeen() {
  const char* stops = std::getenv("FAKE_BTR_STOPS");
  return stops ? std::atoi(stops) : 0;
}

TEST_F(BtrIntrfTest, UnloadStopsEngineAndClearsEntryPoints) {
  ASSERT_EQ(LoadBtrieveEngine("", "FakeBtrFull.dll"), 0);
  const int before = StopsSeen();
  EXPECT_EQ(UnloadBtrieveEngine(), 0);
  EXPECT_EQ(StopsSeen(), before + 1) << "the engine is stopped before its module is released";
  // The module handle goes back to the value it holds when nothing is loaded.
  EXPECT_EQ(BtrieveModule, 32u);
  EXPECT_EQ(BTRCALL, nullptr);
  EXPECT_EQ(WBTRVSTOP, nullptr);
  // After an unload nothing is called through a stale entry point.
  EXPECT_EQ(CallBtrieve(26, nullptr, nullptr, nullptr, nullptr, 255, 0, nullptr), 20);
  uint8_t id[16] = {};
  // A non-null client id takes the BTRCALLID path, which is refused the same way.
  EXPECT_EQ(CallBtrieve(26, nullptr, nullptr, nullptr, nullptr, 255, 0, id), 20);
  EXPECT_EQ(UnloadBtrieveEngine(), 0) << "a second unload finds nothing to stop";
  EXPECT_EQ(StopsSeen(), before + 1);
}

TEST_F(BtrIntrfTest, EngineStaysStartedUntilItsLastUserUnloads) {
  ASSERT_EQ(LoadBtrieveEngine("", "FakeBtrFull.dll"), 0);
  // The second load counts as a user even though it answers 1016.
  ASSERT_EQ(LoadBtrieveEngine("", nullptr), 1016);
  EXPECT_EQ(BtrieveUsers, 2);
  const int before = StopsSeen();
  EXPECT_EQ(UnloadBtrieveEngine(), 0);
  EXPECT_TRUE(BtrieveLoaded()) << "the other user still calls the engine";
  EXPECT_EQ(StopsSeen(), before) << "a stop would end the other user's clients";
  EXPECT_EQ(CallBtrieve(26, nullptr, nullptr, nullptr, nullptr, 255, 0, nullptr), 0);
  EXPECT_EQ(UnloadBtrieveEngine(), 0);
  EXPECT_FALSE(BtrieveLoaded());
  EXPECT_EQ(StopsSeen(), before + 1);
  EXPECT_EQ(BtrieveUsers, 0);
}

TEST_F(BtrIntrfTest, FailedStartIsNoUse) {
  // A load that fails leaves the user count at 0, so it needs no unload.
  EXPECT_EQ(LoadBtrieveEngine("", "NoSuchEngine.dll"), 20);
  EXPECT_EQ(BtrieveUsers, 0);
  ASSERT_EQ(LoadBtrieveEngine("", "FakeBtrFull.dll"), 0);
  EXPECT_EQ(BtrieveUsers, 1);
  EXPECT_EQ(UnloadBtrieveEngine(), 0);
  EXPECT_FALSE(BtrieveLoaded()) << "the one user that started it unloads it";
}

TEST_F(BtrIntrfTest, UnloadWhenNothingLoadedReturnsZero) {
  EXPECT_EQ(UnloadBtrieveEngine(), 0);
  EXPECT_EQ(BtrieveModule, 32u);
}

TEST_F(BtrIntrfTest, MissingModuleIsInactive) {
  EXPECT_EQ(LoadBtrieveEngine("", "NoSuchEngine.dll"), 20);
  EXPECT_FALSE(BtrieveLoaded());
  EXPECT_EQ(BTRCALL, nullptr);
}

TEST_F(BtrIntrfTest, ModuleLackingAnEntryPointIsNotLoaded) {
  // A module missing one entry point is refused whole: the entry points it does export stay
  // unbound too.
  EXPECT_EQ(LoadBtrieveEngine("", "FakeBtrPartial.dll"), 20);
  EXPECT_FALSE(BtrieveLoaded());
  EXPECT_EQ(BTRCALL, nullptr);
  EXPECT_EQ(BTRCALLID, nullptr);
  EXPECT_EQ(WBTRVINIT, nullptr);
  EXPECT_EQ(CallBtrieve(0, nullptr, nullptr, nullptr, nullptr, 255, 0, nullptr), 20);
  EXPECT_EQ(UnloadBtrieveEngine(), 0);
}

TEST(SharedLibraryName, MapsDllNames) {
  // The directory is dropped, the name is lowercased, and a .dll name becomes lib<name>.so.
  EXPECT_EQ(platform::SharedLibraryName("wbtrv32.dll"), "libwbtrv32.so");
  EXPECT_EQ(platform::SharedLibraryName("WBTRV32.DLL"), "libwbtrv32.so");
  EXPECT_EQ(platform::SharedLibraryName("C:\\WIN\\queltc32.dll"), "libqueltc32.so");
}

}  // namespace
