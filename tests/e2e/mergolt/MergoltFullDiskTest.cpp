// Mergolt on a disk that fills up in the middle of an item: the item fails with one message,
// the files hold what the items before it made of them, and the next run starts clean.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/e2e/mergolt/MergoltRunner.h"

namespace mergolt_e2e {
namespace {

// Room for the first item's changes and their undo in every file, far from enough for the
// second item, which moves a client with many matters.
constexpr long long kRoom = 64 * 1024;

long long LargestFile(const fs::path& dir) {
  long long largest = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) largest = std::max(largest, static_cast<long long>(e.file_size()));
  return largest;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(MergoltFullDisk, AnItemThatFillsTheDiskFailsOnceAndLeavesTheItemsBeforeIt) {
  DataSet set;
  sampledata::Client big{"BIG", "Bea", "Bigelow", "C009", {}};
  for (int i = 1; i <= 150; ++i) big.matters.push_back({std::to_string(i), "Matter " + std::to_string(i)});
  set.options.clients.push_back(big);
  set.options.work = {{"ACME", "002", "ACME", "009", false}, {"BIG", "", "HUGE", "", false}};
  set.Build();
  const Snapshot before = set.Take();
  set.fileSizeLimit = LargestFile(set.dir) + kRoom;
  RunResult r = set.Run();
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(Count(r.output, "The global change operation could not be executed."), 1u) << r.output;
  EXPECT_NE(r.output.find("Unable to commit a transaction."), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Unable to roll back a transaction."), std::string::npos)
      << "the failed commit is reported once: " << r.output;
  const Snapshot after = set.Take();
  EXPECT_EQ(KeyedFiles(after), Expected(before, {{Key("ACME", "002"), Key("ACME", "009"), true}}));
  EXPECT_EQ(after.at("YClient.lf"), before.at("YClient.lf"));
  EXPECT_EQ(after.at("YCase.lf").size(), before.at("YCase.lf").size());
  EXPECT_EQ(set.ReportLines(), std::vector<std::string>{"Changed ACME-002 to ACME-009"});

  // With room again, the failed item alone runs through.
  set.fileSizeLimit = -1;
  sampledata::WriteWorkList((set.data / "GCWORK01").string(), {{"BIG", "", "HUGE", "", false}});
  r = set.Run();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("The global change operation completed successfully!"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace mergolt_e2e
