// Record filters: the cursor's filter list and the expression evaluator, over the in-memory
// test cursor.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "CoreTestSupport.h"
#include "ExprBuilder.h"
#include "classlib/DateUtils.h"

using namespace testing_core;

namespace {

class Filters : public ::testing::Test {
 protected:
  // Each test gets a fresh five-row table, opened before any filter is added.
  void SetUp() override { table->OpenCursor(); }

  // Adds with client data 0, priority 0 and no callback; the block can die on return because the
  // filter keeps its own copy.
  TFilterListItem* AddExpr(const ExprNode& root, bool activate = true) {
    std::vector<uint8_t> block = ExprBuilder::Build(root);
    TFilterListItem* handle = nullptr;
    table->AddFilter(0, 0, false, block.data(), nullptr, handle);
    if (activate) table->ActivateFilter(handle);
    return handle;
  }

  std::vector<int32_t> Forward() { return WalkIds(*table, true); }
  std::vector<int32_t> Backward() { return WalkIds(*table, false); }

  TObjectPtr<TArrayTable> table = MakeTable(FiveRows());
};

using Ids = std::vector<int32_t>;

// A member of a packed record, by value.
template <class T>
T Copy(T value) {
  return value;
}

int32_t EvenIdsOnly(uintptr_t clientData, void* record, int32_t reserved) {
  // Every call is counted through clientData, so a test can see that all five records reached the
  // callback.
  ++*reinterpret_cast<int*>(clientData);
  // Of the ids 10 to 50, only 20 and 40 are multiples of 20.
  return reserved == 0 && IdOf(record) % 20 == 0;
}

int32_t Throws(uintptr_t, void*, int32_t) { throw EQueltEngineError(DBIERR_LOCKED); }

}  // namespace

TEST_F(Filters, AnInactiveFilterHasNoEffect) {
  // Continue(0) refuses every record, so once it is active the walk is empty.
  TFilterListItem* handle = AddExpr(Continue(0), false);
  EXPECT_FALSE(table->FiltersActive());
  EXPECT_EQ(Forward().size(), 5u);
  table->ActivateFilter(handle);
  EXPECT_TRUE(table->FiltersActive());
  EXPECT_TRUE(Forward().empty());
}

TEST_F(Filters, DeactivatingOneRecomputesTheActiveState) {
  TFilterListItem* a = AddExpr(Compare(opGT, false, 0, Fld("ID"), I32(10)), false);
  TFilterListItem* b = AddExpr(Compare(opLT, false, 0, Fld("ID"), I32(50)), false);
  // A null handle activates every filter; together they keep the ids strictly between 10 and 50.
  table->ActivateFilter(nullptr);
  EXPECT_EQ(Forward(), (Ids{20, 30, 40}));
  // With a inactive, b alone still filters, so 10 returns but 50 stays out.
  table->DeactivateFilter(a);
  EXPECT_TRUE(table->FiltersActive());
  EXPECT_EQ(Forward(), (Ids{10, 20, 30, 40}));
  table->DeactivateFilter(b);
  EXPECT_FALSE(table->FiltersActive());
  table->ActivateFilter(b);
  // A null handle deactivates all, including b, which was activated just before.
  table->DeactivateFilter(nullptr);
  EXPECT_FALSE(table->FiltersActive());
  EXPECT_FALSE(b->Active());
}

TEST_F(Filters, UnknownHandlesAreRefused) {
  // A pointer the list never handed out, here the table itself.
  auto* stranger = reinterpret_cast<TFilterListItem*>(table.get());
  EXPECT_EQ(CodeOf([&] { table->ActivateFilter(stranger); }), DBIERR_NOSUCHFILTER);
  EXPECT_EQ(CodeOf([&] { table->DeactivateFilter(stranger); }), DBIERR_NOSUCHFILTER);
  TFilterInfo info;
  EXPECT_EQ(CodeOf([&] { table->GetFilterInfo(stranger, 0, 0, info); }), DBIERR_NOSUCHFILTER);
  EXPECT_EQ(CodeOf([&] { table->DropFilter(stranger); }), 0);  // nothing to drop
}

TEST_F(Filters, InfoDescribesEachFilter) {
  TFilterInfo info;
  // Filled with a nonzero pattern, so the check below proves the call clears every byte when there
  // are no filters.
  std::memset(&info, 0x5A, sizeof info);
  table->GetFilterInfo(nullptr, 0, 0, info);
  const std::vector<uint8_t> zeros(sizeof info, 0);
  EXPECT_EQ(std::memcmp(&info, zeros.data(), sizeof info), 0);

  int calls = 0;
  TFilterListItem* first = nullptr;
  TFilterListItem* second = nullptr;
  // A callback filter with priority 3 and the abort flag set, never activated.
  table->AddFilter(reinterpret_cast<uintptr_t>(&calls), 3, true, nullptr, EvenIdsOnly, first);
  std::vector<uint8_t> block = ExprBuilder::Build(Continue(1));
  table->AddFilter(0, 7, false, block.data(), nullptr, second);
  table->ActivateFilter(second);
  table->GetFilterInfo(second, 0, 0, info);
  // Second added, so FilterId 1; flags come back as -1 for true and 0 for false.
  EXPECT_EQ(+info.FilterId, 1);
  EXPECT_EQ(Copy(info.Handle), second);
  EXPECT_EQ(+info.Priority, 7);
  EXPECT_EQ(+info.CanAbort, 0);
  EXPECT_EQ(+info.Active, -1);
  EXPECT_NE(Copy(info.Expression), block.data());  // the filter keeps its own copy
  EXPECT_EQ(std::memcmp(Copy(info.Expression), block.data(), block.size()), 0);
  // A null handle asks for the first filter, here the callback one.
  table->GetFilterInfo(nullptr, 0, 0, info);
  EXPECT_EQ(Copy(info.Handle), first);
  EXPECT_EQ(Copy(info.ClientData), reinterpret_cast<uintptr_t>(&calls));
  EXPECT_EQ(+info.CanAbort, -1);
  EXPECT_EQ(Copy(info.Callback), &EvenIdsOnly);
  TCursorProps props;
  table->GetCursorProps(props);
  EXPECT_EQ(+props.FilterCount, 2);
  // Dropping the inactive callback filter leaves the active expression filter, so filters stay
  // active; dropping with null then removes the rest.
  table->DropFilter(first);
  EXPECT_EQ(table->FilterList().Count(), 1);
  EXPECT_TRUE(table->FiltersActive());
  table->DropFilter(nullptr);
  EXPECT_EQ(table->FilterList().Count(), 0);
  EXPECT_FALSE(table->FiltersActive());
}

TEST_F(Filters, ARefusingFilterStepsThroughEveryRecordToTheEnd) {
  AddExpr(Compare(opEQ, false, 0, Fld("ID"), I32(99)));
  EXPECT_TRUE(Forward().empty());
  // No id is 99, so the walk reads ID once for each of the five records before reporting the end.
  EXPECT_EQ(table->fieldReads, 5);
  EXPECT_TRUE(Backward().empty());
}

TEST_F(Filters, FetchesSkipRefusedRecordsBothWays) {
  AddExpr(Compare(opNE, false, 0, Fld("ID"), I32(30)));
  EXPECT_EQ(Forward(), (Ids{10, 20, 40, 50}));
  EXPECT_EQ(Backward(), (Ids{50, 40, 20, 10}));
  uint32_t count = 0;
  table->GetRecordCount(count);
  // The count honours the filter: five records less the refused 30.
  EXPECT_EQ(count, 4u);
}

TEST_F(Filters, FiltersAndRangesWorkTogether) {
  AddExpr(Compare(opNE, false, 0, Fld("ID"), I32(30)));
  int32_t start = 20, end = 40;
  // Both bounds are included, so the range keeps 20 to 40 and the filter then drops 30.
  table->SetRange(true, 0, 0, &start, true, 0, 0, &end, true);
  EXPECT_EQ(Forward(), (Ids{20, 40}));
}

TEST_F(Filters, AndAndOrEvaluateTheSecondOperandOnlyWhenNeeded) {
  // Continue(0) makes the AND false before the comparison runs, so ID is never read.
  TFilterListItem* f = AddExpr(Binary(opAnd, Continue(0), Compare(opEQ, false, 0, Fld("ID"), I32(10))));
  EXPECT_TRUE(Forward().empty());
  EXPECT_EQ(table->fieldReads, 0);
  table->DropFilter(f);
  // Likewise a true first operand decides the OR, so all five pass with no field read.
  AddExpr(Binary(opOr, Continue(1), Compare(opEQ, false, 0, Fld("ID"), I32(10))));
  EXPECT_EQ(Forward().size(), 5u);
  EXPECT_EQ(table->fieldReads, 0);
}

TEST_F(Filters, OperatorsOfComparisonNodes) {
  struct Case {
    uint32_t op;
    Ids expected;
  } cases[] = {
      {opEQ, {30}}, {opNE, {10, 20, 40, 50}}, {opGT, {40, 50}},
      {opLT, {10, 20}}, {opGE, {30, 40, 50}}, {opLE, {10, 20, 30}},
  };
  // Each operator compares ID with 30, so each expected list is the ids on that operator's side of
  // 30.
  for (const Case& c : cases) {
    TFilterListItem* f = AddExpr(Compare(c.op, false, 0, Fld("ID"), I32(30)));
    EXPECT_EQ(Forward(), c.expected) << c.op;
    table->DropFilter(f);
  }
}

TEST_F(Filters, BlankTestsAndNot) {
  // Records 10, 30 and 50 have a blank FLAG; 20 and 40 do not.
  TFilterListItem* f = AddExpr(Unary(opIsBlank, Fld("FLAG")));
  EXPECT_EQ(Forward(), (Ids{10, 30, 50}));
  table->DropFilter(f);
  f = AddExpr(Unary(opNotBlank, Fld("FLAG")));
  EXPECT_EQ(Forward(), (Ids{20, 40}));
  table->DropFilter(f);
  AddExpr(Unary(opNot, Compare(opEQ, false, 0, Fld("ID"), I32(10))));
  EXPECT_EQ(Forward(), (Ids{20, 30, 40, 50}));
}

TEST_F(Filters, CaseInsensitivePartialCompare) {
  // Caseless, and only the first 2 bytes count, so "cl" matches Clark at 30 and no other record.
  AddExpr(Compare(opEQ, true, 2, Fld("name"), Str("cl")));
  EXPECT_EQ(Forward(), (Ids{30}));
}

// A comparison spans bytes past what its values hold (a partial length longer than both, or
// the first value's size past a shorter second): those bytes read as zeros, whatever an
// earlier comparison of the same tree left in its operands.
TEST_F(Filters, BytesPastAValueCompareAsZerosAfterAnotherComparison) {
  // Sixteen bytes of x and y fill the operands during the first, false comparison.
  const std::string x(16, 'x'), y(16, 'y');
  auto bytes = [](const std::string& s) {
    return Const(fldBYTES, s.data(), static_cast<uint16_t>(s.size()));
  };
  struct Case {
    uint16_t partial;
    std::string first, second;
  } cases[] = {{12, "ab", "ab"}, {16, "abc", "abc"}, {0, std::string("ab\0\0\0\0\0\0\0\0\0\0", 12), "ab"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.partial);
    // The first comparison is false and fills its operands; the second decides.
    TFilterListItem* f = AddExpr(Binary(opOr, Compare(opEQ, false, 0, bytes(x), bytes(y)),
                                        Compare(opEQ, false, c.partial, bytes(c.first), bytes(c.second))));
    // The OR passes every record only if the second comparison holds, which needs zeros rather
    // than leftover x or y.
    EXPECT_EQ(Forward().size(), 5u);
    table->DropFilter(f);
  }
}

TEST_F(Filters, SmallIntegerAgainstTextComparesFiveDigitText) {
  // Record 30 gets SMALL 7; against text a small integer is written as five digits with leading
  // zeros, so "00007" matches and "7" does not.
  table->rows[2] = MakeRecord({30, "Clark", 7, 0, 0});
  TFilterListItem* f = AddExpr(Compare(opEQ, false, 0, Fld("SMALL"), Str("00007")));
  EXPECT_EQ(Forward(), (Ids{30}));
  table->DropFilter(f);
  AddExpr(Compare(opEQ, false, 0, Fld("SMALL"), Str("7")));
  EXPECT_TRUE(Forward().empty());
}

TEST_F(Filters, AnUnknownNameComparesAsItsOwnTextWithoutQuotes) {
  // "\"Clark\"" names no field, so its text without the quotes, Clark, is compared with NAME.
  AddExpr(Compare(opEQ, false, 0, Fld("\"Clark\""), Fld("NAME")));
  EXPECT_EQ(Forward(), (Ids{30}));
}

// A filter finds its field names once; a rename, a field that comes later or one that goes
// must be seen at the next record.
TEST_F(Filters, NamesAreLookedUpAgainWhenTheFieldCacheChanges) {
  AddExpr(Compare(opEQ, false, 0, Fld("NAME"), Str("Clark")));
  EXPECT_EQ(Forward(), (Ids{30}));
  // Item 2 of the cache is the NAME field.
  TFieldCacheItem* name = table->FieldCache().Item(2);
  name->SetFieldName("SURNAME");
  EXPECT_TRUE(Forward().empty()) << "NAME is a text now, and no record holds it";
  name->SetFieldName("NAME");
  EXPECT_EQ(Forward(), (Ids{30}));

  table->DropFilter(nullptr);
  AddExpr(Compare(opEQ, false, 0, Fld("ALIAS"), Str("Clark")));
  EXPECT_TRUE(Forward().empty()) << "no field ALIAS yet";
  TFieldDesc alias = name->Desc();
  std::snprintf(alias.FieldName, sizeof alias.FieldName, "ALIAS");
  // The new item copies NAME's size, type and descriptor under the name ALIAS, numbered after the
  // last field; adding it changes the cache, so the filter looks its names up again.
  auto* item = new TFieldCacheItem(&table->FieldCache(), name->LocalSize(), name->LocalType(),
                                   static_cast<uint16_t>(table->FieldCache().Count() + 1), alias);
  EXPECT_EQ(Forward(), (Ids{30})) << "ALIAS reads the name's bytes";
  // Freeing the item takes it out of the cache, so the next lookup of ALIAS finds nothing.
  FreeObject(item);
  EXPECT_TRUE(Forward().empty()) << "ALIAS is gone again";
}

TEST_F(Filters, DateFieldAgainstTextUsesTheDateText) {
  TDateTime when = EncodeDate(2026, 12, 12);
  // The record holds the TDateTime plus DateDelta; the comparison turns it back into a date and
  // compares its DateToStr text with the constant.
  int32_t day = static_cast<int32_t>(when) + DateDelta;
  table->rows[1] = MakeRecord({20, "Baker", 2, 0, day});
  AddExpr(Compare(opEQ, false, 0, Fld("DAY"), Str(DateToStr(when))));
  EXPECT_EQ(Forward(), (Ids{20}));
}

TEST_F(Filters, AValueWiderThanTheOperandAreaIsRefused) {
  // The memo is 300 bytes: it cannot be held in a 256-byte operand, so neither test on it
  // passes, and nothing is read past the area.
  TFilterListItem* f = AddExpr(Unary(opIsBlank, Fld("MEMO")));
  EXPECT_TRUE(Forward().empty());
  table->DropFilter(f);
  AddExpr(Unary(opNotBlank, Fld("MEMO")));
  EXPECT_TRUE(Forward().empty());
}

TEST_F(Filters, CallbacksSeeTheClientDataAndTheRecord) {
  int calls = 0;
  TFilterListItem* handle = nullptr;
  table->AddFilter(reinterpret_cast<uintptr_t>(&calls), 0, false, nullptr, EvenIdsOnly, handle);
  table->ActivateFilter(handle);
  // The callback sees each of the five records once and keeps 20 and 40.
  EXPECT_EQ(Forward(), (Ids{20, 40}));
  EXPECT_EQ(calls, 5);
  // An expression beside the callback: both must accept.
  std::vector<uint8_t> block = ExprBuilder::Build(Compare(opGT, false, 0, Fld("ID"), I32(30)));
  table->DropFilter(handle);
  table->AddFilter(reinterpret_cast<uintptr_t>(&calls), 0, false, block.data(), EvenIdsOnly, handle);
  table->ActivateFilter(handle);
  // Of the callback's 20 and 40, only 40 is also over 30.
  EXPECT_EQ(Forward(), (Ids{40}));
}

TEST_F(Filters, ACallbacksExceptionReachesTheCaller) {
  TFilterListItem* handle = nullptr;
  table->AddFilter(0, 0, false, nullptr, Throws, handle);
  table->ActivateFilter(handle);
  std::vector<uint8_t> rec = Buffer();
  // CodeOf reads DBIERR_LOCKED, so the callback's exception leaves GetNextRecord unchanged.
  EXPECT_EQ(CodeOf([&] { table->GetNextRecord(0, rec.data(), nullptr); }), DBIERR_LOCKED);
}

TEST_F(Filters, MalformedBlocksAreRefusedWhenAdded) {
  // A malformed block must raise INVALIDFILTER and leave the list empty, so a failed add stores
  // nothing.
  auto refused = [&](std::vector<uint8_t> block) {
    TFilterListItem* handle = nullptr;
    uint16_t code = CodeOf([&] { table->AddFilter(0, 0, false, block.data(), nullptr, handle); });
    return code == DBIERR_INVALIDFILTER && table->FilterList().Count() == 0;
  };
  const std::vector<uint8_t> good =
      ExprBuilder::Build(Compare(opEQ, false, 0, Fld("ID"), I32(30)));
  // The root Compare node starts right after the header; byte 12 of it is its first operand
  // offset, after class, op, caseless and partial.
  const size_t nodes = sizeof(TExprHeader);
  const uint16_t size = static_cast<uint16_t>(good.size());

  std::vector<uint8_t> b = good;
  ExprBuilder::PutWord(b, nodes + 12, 0xFFF0);  // first operand far outside
  EXPECT_TRUE(refused(b));
  b = good;
  ExprBuilder::PutWord(b, nodes + 12, 0);  // the node is its own operand
  EXPECT_TRUE(refused(b));
  b = good;
  ExprBuilder::PutWord(b, 8, size);  // literal pool starts at the end: the name is outside
  EXPECT_TRUE(refused(b));
  b = good;
  // The vector and the header's Size both shrink by one, so the sizes agree but the last literal,
  // the 4-byte constant 30, runs past the end.
  b.resize(size - 1);  // the last literal is cut off
  ExprBuilder::PutWord(b, 2, static_cast<uint16_t>(size - 1));
  EXPECT_TRUE(refused(b));
  b = good;
  ExprBuilder::PutWord(b, 2, 6);  // smaller than its header
  EXPECT_TRUE(refused(b));
  std::vector<uint8_t> wide(300, 'x');
  // Three hundred bytes exceed the 256-byte operand area, so the block is refused when it is
  // added, not when it is evaluated.
  EXPECT_TRUE(refused(ExprBuilder::Build(
      Compare(opEQ, false, 0, Fld("NAME"), Const(fldZSTRING, wide.data(), 300)))));

  TFilterListItem* handle = nullptr;
  // The unedited block is accepted, so each refusal above came from its edit.
  table->AddFilter(0, 0, false, good.data(), nullptr, handle);
  EXPECT_EQ(table->FilterList().Count(), 1);
}

// Trees of several levels, and a node that two parents share, pass the records a plain loop
// over the rows passes.
TEST_F(Filters, NestedTreesAgreeWithAPlainLoop) {
  // A fresh tree each time, so every case owns its own copy.
  const auto lowOrHigh = [] {
    return Binary(opOr, Compare(opLT, false, 0, Fld("ID"), I32(20)), Compare(opGT, false, 0, Fld("ID"), I32(40)));
  };
  struct Case {
    const char* what;
    ExprNode root;
    std::function<bool(const Row&)> passes;
    bool shareOperands = false;  // the root's second operand is made its first
  } cases[] = {
      {"low or high, and a flag", Binary(opAnd, lowOrHigh(), Unary(opNotBlank, Fld("FLAG"))),
       [](const Row& r) { return (r.id < 20 || r.id > 40) && r.flag != 0; }},
      {"low or high, and no flag", Binary(opAnd, lowOrHigh(), Unary(opIsBlank, Fld("FLAG"))),
       [](const Row& r) { return (r.id < 20 || r.id > 40) && r.flag == 0; }},
      {"a name, or a range of small numbers",
       Binary(opOr, Compare(opEQ, false, 0, Fld("NAME"), Str("Clark")),
              Binary(opAnd, Compare(opGE, false, 0, Fld("ID"), I32(20)),
                     Compare(opLE, false, 0, Fld("SMALL"), I16(2)))),
       [](const Row& r) { return r.name == "Clark" || (r.id >= 20 && r.small <= 2); }},
      {"not not", Unary(opNot, Unary(opNot, Compare(opNE, false, 0, Fld("ID"), I32(30)))),
       [](const Row& r) { return r.id != 30; }},
      {"a shared operand of and", Binary(opAnd, lowOrHigh(), Continue(0)),
       [](const Row& r) { return r.id < 20 || r.id > 40; }, true},
      {"a shared operand of or", Binary(opOr, Compare(opEQ, false, 0, Fld("ID"), I32(40)), Continue(1)),
       [](const Row& r) { return r.id == 40; }, true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> block = ExprBuilder::Build(c.root);
    // The root (class, operator, two operand offsets) is first; its first operand follows it.
    if (c.shareOperands) ExprBuilder::PutWord(block, sizeof(TExprHeader) + 10, 12);
    TFilterListItem* handle = nullptr;
    table->AddFilter(0, 0, false, block.data(), nullptr, handle);
    table->ActivateFilter(handle);
    Ids expected;
    // Expected ids come from the rows the table was built from, in row order; the backward walk
    // must give them reversed.
    for (const Row& r : FiveRows())
      if (c.passes(r)) expected.push_back(r.id);
    EXPECT_EQ(Forward(), expected) << c.what;
    EXPECT_EQ(Backward(), Ids(expected.rbegin(), expected.rend())) << c.what;
    table->DropFilter(handle);
  }
}

// A tree that is a single value passes a record when the value's first word is nonzero; a
// blank field, which writes nothing, and an empty constant pass none.
TEST_F(Filters, AValueAtTheRootPassesByItsFirstWord) {
  struct Case {
    const char* what;
    ExprNode root;
    Ids expected;
  } cases[] = {
      {"a flag", Fld("FLAG"), {20, 40}},
      {"a number", Fld("ID"), {10, 20, 30, 40, 50}},
      {"zero", I32(0), {}},
      {"five", I32(5), {10, 20, 30, 40, 50}},
      {"an empty constant", Const(fldBYTES, "", 0), {}},
  };
  for (const Case& c : cases) {
    // A value at the root is not a test: ID is nonzero on every record, so all five pass, while
    // I32(0) passes none.
    TFilterListItem* f = AddExpr(c.root);
    EXPECT_EQ(Forward(), c.expected) << c.what;
    table->DropFilter(f);
  }
}

TEST_F(Filters, UnknownNodeClassesAreFalse) {
  std::vector<uint8_t> block = ExprBuilder::Build(Continue(1));
  // Writes 6 over the first word of the root's class; the block is still accepted when added, and
  // the unknown node passes no record.
  ExprBuilder::PutWord(block, sizeof(TExprHeader), 6);  // class 6: none the evaluator knows
  TFilterListItem* handle = nullptr;
  table->AddFilter(0, 0, false, block.data(), nullptr, handle);
  table->ActivateFilter(handle);
  EXPECT_TRUE(Forward().empty());
}
