/*
 * Checks that the process zone's standard and daylight biases are read from TZ, and that facts
 * installed by hand hold until reset. The fixture saves TZ in SetUp; With sets a rule and clears
 * the cached facts before reading them; TearDown puts TZ back and clears the cache again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/TimeZone.h"

namespace {

// Runs with TZ set to a POSIX zone rule (no zone database needed), then restores it.
class TimeZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    if (hadTz_) savedTz_ = tz;
  }
  void TearDown() override {
    if (hadTz_) setenv("TZ", savedTz_.c_str(), 1);
    else unsetenv("TZ");
    // Makes the C library read the restored TZ again before the next test reads the zone.
    tzset();
    platform::ResetTimeZoneFacts();
  }
  platform::TimeZoneFacts With(const char* rule) {
    setenv("TZ", rule, 1);
    platform::ResetTimeZoneFacts();
    return platform::GetTimeZoneFacts();
  }

 private:
  bool hadTz_ = false;
  std::string savedTz_;
};

TEST_F(TimeZoneTest, BiasesOfTheProcessZone) {
  struct {
    const char* rule;
    // Biases are in minutes west of UTC: the POSIX rule JST-9 is nine hours east, so -9 × 60 gives
    // -540.
    int32_t bias, daylightBias;
  } cases[] = {
      {"UTC0", 0, 0},
      {"JST-9", -540, 0},
      {"EST5EDT,M3.2.0,M11.1.0", 300, -60},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", -600, -60},  // daylight time in January
  };
  for (const auto& c : cases) {
    const platform::TimeZoneFacts f = With(c.rule);
    EXPECT_EQ(f.bias, c.bias) << c.rule;
    EXPECT_EQ(f.daylightBias, c.daylightBias) << c.rule;
  }
}

TEST_F(TimeZoneTest, InstalledFactsHoldUntilReset) {
  With("UTC0");
  platform::SetTimeZoneFacts({-120, -30});
  EXPECT_EQ(platform::GetTimeZoneFacts().bias, -120);
  EXPECT_EQ(platform::GetTimeZoneFacts().daylightBias, -30);
  platform::ResetTimeZoneFacts();
  // The reset drops the installed facts, so the zone is read again from the UTC0 rule.
  EXPECT_EQ(platform::GetTimeZoneFacts().bias, 0);
}

}  // namespace
