#include <gtest/gtest.h>

#include "globchange/MergoltChange.h"

namespace mergolt {
namespace {

// Settings text with the given characters (numbered from 1) set.
std::string Settings(std::initializer_list<int> set) {
  std::string s(40, ' ');
  for (int c : set) s[static_cast<size_t>(c - 1)] = 'Y';
  return s;
}

struct PostingCase {
  char type, subType;
  const char* invoice;
  std::initializer_list<int> set;
  bool posted;
};

TEST(PostingWanted, ByTypeSubTypeInvoiceAndSettings) {
  const PostingCase cases[] = {
      {'T', ' ', "", {36}, true},
      {'T', ' ', "", {37}, true},
      {'T', ' ', "", {35, 38}, false},
      {'F', ' ', "", {25}, true},
      {'F', ' ', "00000001", {1, 5, 9}, false},  // fees look at their one flag only
      {'C', 'I', "", {33}, true},
      {'C', 'I', "", {29}, false},
      {'C', ' ', "", {29}, true},
      {'X', ' ', "", {}, true},                  // types the settings do not name always post
      {' ', ' ', "", {}, true},
      {'B', ' ', "        ", {37}, true},        // no invoice: the type's own flag
      {'B', ' ', "        ", {13}, false},
      {'B', ' ', "00054321", {33}, true},        // an invoice: any of six flags
      {'B', ' ', "00054321", {37}, false},
      {'P', ' ', "00054321", {14}, true},
      {'A', ' ', "00054321", {35}, true},
      {'R', ' ', "00054321", {32}, true},
      {'R', ' ', "00054321", {36}, false},       // the sixth flag of R is not looked at
      {'R', ' ', "", {40}, true},
  };
  for (const PostingCase& c : cases) {
    SCOPED_TRACE(std::string(1, c.type) + c.subType + "/" + c.invoice);
    EXPECT_EQ(PostingWanted(c.type, c.subType, c.invoice, Settings(c.set)), c.posted);
  }
}

}  // namespace
}  // namespace mergolt
