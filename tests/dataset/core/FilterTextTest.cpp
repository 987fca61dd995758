// Filter texts as the class library's parser writes them, evaluated by the cursor's record
// filters: the writer and the reader of the expression block agree.
#include <gtest/gtest.h>

#include "CoreTestSupport.h"
#include "classlib/DbFilter.h"
#include "tests/classlib/ListDataSet.h"

using namespace testing_core;

namespace {

using Ids = std::vector<int32_t>;

std::string Repeated(const std::string& part, size_t times) {
  std::string out;
  out.reserve(part.size() * times);
  for (size_t i = 0; i < times; ++i) out += part;
  return out;
}

// A comparison inside `levels` parentheses.
std::string Parenthesised(const std::string& text, size_t levels) {
  return Repeated("(", levels) + text + Repeated(")", levels);
}

class FilterText : public ::testing::Test {
 protected:
  void SetUp() override {
    table->OpenCursor();
    dataSet.Open();  // fields named and typed as the cursor's
  }

  Ids Filtered(const std::string& text, TFilterOptions options = 0) {
    TExprParser parser(&dataSet, text, options);
    TFilterListItem* handle = nullptr;
    table->AddFilter(0, 0, false, parser.FilterData().data(), nullptr, handle);
    table->ActivateFilter(handle);
    Ids ids = WalkIds(*table, true);
    table->DropFilter(handle);
    return ids;
  }

  TComponent owner{nullptr};
  testing_db::TListDataSet dataSet{&owner, {{"ID", ftInteger}, {"NAME", ftString, 11},
                                            {"SMALL", ftSmallint}, {"FLAG", ftBoolean}}};
  TObjectPtr<TArrayTable> table = MakeTable(FiveRows());
};

TEST_F(FilterText, ComparisonsAndConnectivesSelectTheRecordsTheySay) {
  struct Case {
    const char* text;
    TFilterOptions options;
    Ids expected;
  } cases[] = {
      {"ID > 20", 0, {30, 40, 50}},
      {"20 < ID", 0, {30, 40, 50}},
      {"NAME = 'Baker'", 0, {20}},
      {"name = 'baker'", 0, {}},
      {"name = 'baker'", foCaseInsensitive, {20}},
      {"NAME = 'B*'", 0, {20}},
      {"NAME = 'B*'", foNoPartialCompare, {}},
      {"NAME >= 'C'", 0, {30, 40, 50}},
      {"(ID < 20) or (SMALL >= 4)", 0, {10, 40, 50}},
      {"NOT ID = 10 AND SMALL <> 3", 0, {20, 40, 50}},
      {"[NAME] = 'Clark' OR \"ID\" = 50", 0, {30, 50}},
      {"FLAG", 0, {20, 40}},
      {"NOT FLAG AND ID <= 30", 0, {10, 30}},
      {"ID = 40.0", 0, {40}},
      {"NAME IS NOT NULL AND ID <> NULL", 0, {10, 20, 30, 40, 50}},
      {"NAME = 'It''s'", 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Filtered(c.text, c.options), c.expected) << c.text;
}

TEST_F(FilterText, MalformedTextsAreRefusedWithTheParsersMessages) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"ID >", "Expression expected but end of expression found"},
      {"NAME = 'Bak", "Unterminated string constant"},
      {"[NAME = 1", "Unterminated field name"},
      {"(ID = 1", "')' expected but end of expression found"},
      {"ID = 1 SMALL", "Filter expression incorrectly terminated"},
      {"ID # 2", "Invalid filter expression character: '#'"},
      {"NULL = NULL", "NULL only allowed with '=' and '<>'"},
      {"ID > NULL", "NULL only allowed with '=' and '<>'"},
      {"NOPE = 1", "Field 'NOPE' not found"},
      {"AND ID = 1", "Expression expected but 'AND' found"},
      {"ID = 1.2.3", "'1.2.3' is not a valid floating point value"},
      {"ID > 2 AND SMALL < 1..5", "'1..5' is not a valid floating point value"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(testing_db::DatabaseErrorOf([&] { TExprParser(&dataSet, c.text, 0); }), c.message) << c.text;
}

// Texts nested as deeply as a cursor evaluates still filter: the parser's bound and the
// cursor's agree. A NOT's comparison lies one level below it and the comparison's operands
// one more; each OR of a chain puts the comparisons before it one level deeper.
TEST_F(FilterText, TextsNestedToTheBoundFilterAsTheySay) {
  const size_t bound = kMaxExprDepth;
  struct Case {
    std::string text;
    Ids expected;
  } cases[] = {
      {Parenthesised("ID > 20", bound), {30, 40, 50}},
      {Repeated("NOT ", bound - 1) + "ID > 20", {10, 20}},
      {Repeated("NOT ", bound - 2) + "ID > 20", {30, 40, 50}},
      {Repeated("NOT (", bound / 2 - 1) + "ID > 20" + Repeated(")", bound / 2 - 1), {10, 20}},
      {"ID = 10" + Repeated(" OR ID = 10", bound - 2) + " OR ID = 50", {10, 50}},
  };
  for (const Case& c : cases) EXPECT_EQ(Filtered(c.text), c.expected) << c.text.substr(0, 40);
}

// A text nested deeper is refused as the parser's other errors are, however deep it goes:
// parsing it must neither exhaust the stack nor hand the cursor a block it refuses.
TEST_F(FilterText, TextsNestedPastTheBoundAreRefused) {
  const size_t bound = kMaxExprDepth;
  const std::string texts[] = {
      Parenthesised("ID > 20", bound + 1),
      Parenthesised("ID > 20", 100000),
      Repeated("NOT ", bound) + "ID > 20",
      Repeated("NOT ", 2000000) + "ID > 20",
      Repeated("NOT (", bound / 2 + 1) + "ID > 20" + Repeated(")", bound / 2 + 1),
      "ID = 10" + Repeated(" OR ID = 10", bound - 1) + " OR ID = 50",
      "ID = 10" + Repeated(" AND ID = 10", 100000),
  };
  for (const std::string& text : texts)
    EXPECT_EQ(testing_db::DatabaseErrorOf([&] { TExprParser(&dataSet, text, 0); }),
              "Filter expression nested too deeply")
        << text.substr(0, 40);
}

TEST_F(FilterText, KeySearchNodesCompareTypedValuesAndPartialKeys) {
  TFilterExpr expr(&dataSet, foNoPartialCompare);
  const auto byId = expr.NewFieldCompare(dataSet.FieldByName("ID"), opEQ, Variant::FromInteger(40));
  const auto byName = expr.NewFieldCompare(dataSet.FieldByName("NAME"), opEQ, Variant::FromString("Dav"));
  expr.SetPartialLength(byName, 3);
  const std::vector<uint8_t> block = expr.GetFilterData(expr.NewBinaryNode(opAnd, byName, byId));
  TExprHeader header;
  std::memcpy(&header, block.data(), sizeof header);
  EXPECT_EQ(header.Size, block.size());
  EXPECT_EQ(header.NodeCount, 7);
  TFilterListItem* handle = nullptr;
  table->AddFilter(0, 0, false, block.data(), nullptr, handle);
  table->ActivateFilter(handle);
  EXPECT_EQ(WalkIds(*table, true), (Ids{40}));
}

}  // namespace
