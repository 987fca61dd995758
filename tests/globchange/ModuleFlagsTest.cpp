#include <gtest/gtest.h>

#include "globchange/MergoltFiles.h"

namespace mergolt {
namespace {

struct FlagCase {
  const char* modNum;
  int32_t wtLen;
  ModuleFlagSet flags;
};

// A flag is set exactly when its bit of ModNum is clear; flag 8 only counts from WTLen 109.
TEST(ModuleFlags, FromModNumAndWTLen) {
  const FlagCase cases[] = {
      {"253", 100, {0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"abc", 100, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"abc", 109, {0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"", 109, {0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"0", 109, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"0", 108, {1, 1, 1, 1, 1, 1, 1, 1, 0}},
      {"256", 109, {1, 1, 1, 1, 1, 1, 1, 1, 0}},
      {"511", 200, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"6", 100, {1, 0, 0, 1, 1, 1, 1, 1, 0}},
      {"-1", 109, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(std::string(c.modNum) + " / " + std::to_string(c.wtLen));
    EXPECT_EQ(ComputeModuleFlags(c.modNum, c.wtLen), c.flags);
  }
}

}  // namespace
}  // namespace mergolt
