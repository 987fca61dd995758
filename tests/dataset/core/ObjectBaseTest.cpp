// The library's object base, collections, statement object and registry class.
#include <gtest/gtest.h>

#include <unistd.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "CoreTestSupport.h"
#include "dataset/core/BseList.h"
#include "dataset/core/BseRights.h"
#include "dataset/core/BseStmt.h"
#include "tests/platform/TempRegistry.h"

using namespace testing_core;

namespace {

// An item with a name, that notes when it is freed.
class TNamed : public TBapiListItem {
 public:
  // name and log arrive untyped, as the factory's construction arguments. The name is copied into
  // a string, and a null log means the destruction is not recorded.
  TNamed(TBapiListItem* owner, TQueltCollection* collection, const void* name, const void* log)
      : TBapiListItem(owner, collection, name, log),
        name(static_cast<const char*>(name)),
        log_(static_cast<std::vector<std::string>*>(const_cast<void*>(log))) {}
  // Records the name when the object is destroyed, so the tests can see which items were freed and
  // in what order.
  ~TNamed() override {
    if (log_) log_->push_back(name);
  }
  std::string name;

 private:
  std::vector<std::string>* log_;
};

// Orders items by the first letter of their names.
class TByInitial : public TSortedCollection {
 public:
  int Compare(const void* a, const void* b) const override {
    // Only the first letters are compared, so kA, kB and kC count as equal keys; the sign of the
    // difference gives the order.
    return static_cast<const TNamed*>(a)->name[0] - static_cast<const TNamed*>(b)->name[0];
  }
};

TNamed* Make(TQueltCollection* c, const char* name, std::vector<std::string>* log = nullptr) {
  // Items are made through the TBapiListItemClass pointer. When a collection is given, the new
  // item joins it at construction.
  TBapiListItemClass cls = CreateListItem<TNamed>;
  return static_cast<TNamed*>(cls(nullptr, c, name, log));
}

std::vector<std::string> Names(const TQueltCollection& c) {
  std::vector<std::string> names;
  // Items is safe here because i stays below Count; out of range it throws EListError.
  for (int i = 0; i < c.Count(); ++i) names.push_back(static_cast<TNamed*>(c.Items(i))->name);
  return names;
}

// Counts Prepare and Unprepare through pointers that the subclass sets; the other overrides do
// nothing. A count of 1 right after MakeObject shows that Prepare runs after construction is done,
// once the pointers are set.
class TCountingStmt : public TSqlStmt {
 public:
  using TSqlStmt::TSqlStmt;
  int* prepares = nullptr;
  int* unprepares = nullptr;
  void Prepare() override { ++*prepares; }
  void Unprepare() override { ++*unprepares; }
  void BindParams(uint16_t, const TFieldDesc*, const void*) override {}
  void Execute(TBaseTable**) override {}
  void Reserved10() override {}
  void Reserved11() override {}
};

// These counters are shared by every TStmt, so each statement test resets them before making one.
int gPrepares = 0;
int gUnprepares = 0;

class TStmt : public TCountingStmt {
 public:
  // The text and the value 3 go to the base, and Value() gives the 3 back.
  TStmt(const char* text) : TCountingStmt(nullptr, nullptr, text, 3) {
    prepares = &gPrepares;
    unprepares = &gUnprepares;
  }
};

}  // namespace

TEST(ObjectBase, ItemsJoinAndLeaveTheirCollection) {
  std::vector<std::string> freed;
  auto list = MakeObject<TQueltCollection>();
  TNamed* a = Make(list.get(), "a", &freed);
  TNamed* b = Make(list.get(), "b", &freed);
  EXPECT_EQ(b->Index(), 1);
  EXPECT_EQ(b->Collection(), list.get());
  // Freeing an item removes it from its collection and the later items move down, so b goes from
  // index 1 to 0.
  FreeObject(a);
  EXPECT_EQ(list->Count(), 1);
  EXPECT_EQ(b->Index(), 0);
  TNamed* loose = Make(nullptr, "loose");
  // An item with no collection reports index 0.
  EXPECT_EQ(loose->Index(), 0);
  FreeObject(loose);
  Make(list.get(), "c", &freed);
  // Resetting the collection frees the b and c it still holds, c first.
  list.reset();
  EXPECT_EQ(freed, (std::vector<std::string>{"a", "c", "b"}));  // the last first
}

// A handle found alive is refused once its object is gone, on the thread that checked it and
// on any other, even when nothing but that one object went.
TEST(ObjectBase, AHandleFoundAliveIsRefusedOnceItsObjectIsGone) {
  TNamed* here = Make(nullptr, "here");
  TNamed* there = Make(nullptr, "there");
  EXPECT_TRUE(TBapiListItem::Exists(here));
  EXPECT_TRUE(TBapiListItem::Exists(here)) << "the second look at the same handle";
  FreeObject(here);
  EXPECT_FALSE(TBapiListItem::Exists(here));
  EXPECT_EQ(CodeOf([&] { CheckLiveHandle(here); }), DBIERR_INVALIDHNDL);

  // Another thread looks at its handle, the object goes, the thread looks again.
  std::promise<bool> firstLook;
  std::promise<void> gone;
  bool secondLook = true;
  // The two promises fix the order: the thread's first look comes before the free and its second
  // look comes after it.
  std::thread other([&] {
    firstLook.set_value(TBapiListItem::Exists(there));
    gone.get_future().wait();
    secondLook = TBapiListItem::Exists(there);
  });
  EXPECT_TRUE(firstLook.get_future().get());
  FreeObject(there);
  gone.set_value();
  other.join();
  EXPECT_FALSE(secondLook);
  // A null handle is not reported as existing.
  EXPECT_FALSE(TBapiListItem::Exists(nullptr));
}

TEST(ObjectBase, AtIsForgivingAndItemsIsNot) {
  auto list = MakeObject<TQueltCollection>();
  TNamed* a = Make(list.get(), "a");
  // At returns null for indexes past either end, while Items throws.
  EXPECT_EQ(list->At(1), nullptr);
  EXPECT_EQ(list->At(-1), nullptr);
  EXPECT_THROW(list->Items(1), EListError);
  TNamed* b = Make(nullptr, "b");
  list->AtInsert(0, b);
  EXPECT_EQ(list->IndexOf(b), 0);
  list->AtDelete(0);  // removed, not freed
  EXPECT_EQ(list->IndexOf(b), -1);
  FreeObject(b);
  list->DeleteAll();  // empties without freeing
  EXPECT_EQ(list->Count(), 0);
  // DeleteAll left a alive, so it is freed here by hand.
  FreeObject(a);
}

TEST(ObjectBase, PropertiesOfTheRootObject) {
  TNamed* item = Make(nullptr, "x");
  uint16_t length = 0;
  int32_t value = 0;
  // The base object supports no property reads, while SetProp and CheckProp raise nothing. CodeOf
  // gives 0 when no error is raised.
  EXPECT_EQ(CodeOf([&] { item->GetProp(1, &value, 4, length); }), DBIERR_NOTSUPPORTED);
  EXPECT_EQ(CodeOf([&] { item->SetProp(1, 5); }), 0);
  EXPECT_EQ(CodeOf([&] { item->CheckProp(1, 5); }), 0);
  FreeObject(item);
}

TEST(SortedCollection, WithoutDuplicatesAnEqualKeyIsNotInserted) {
  auto list = MakeObject<TByInitial>();
  list->Duplicates = false;
  Make(list.get(), "m");
  Make(list.get(), "c");
  TNamed* extra = Make(nullptr, "mx");
  // With duplicates off, mx has the same initial as m and is not inserted. It stays unowned and is
  // freed below.
  list->Insert(extra);
  EXPECT_EQ(Names(*list), (std::vector<std::string>{"c", "m"}));
  FreeObject(extra);
  int index = -1;
  // Search finds the equal item and gives its index, 1 for m.
  EXPECT_TRUE(list->Search(list->Items(1), index));
  EXPECT_EQ(index, 1);
}

TEST(SortedCollection, EqualKeysGoBeforeTheirEquals) {
  auto list = MakeObject<TByInitial>();
  Make(list.get(), "z");
  Make(list.get(), "kA");
  Make(list.get(), "kB");
  Make(list.get(), "kC");
  Make(list.get(), "a");
  // Each new key goes before the equal keys already there, so kA, kB and kC, inserted in that
  // order, come out reversed.
  EXPECT_EQ(Names(*list), (std::vector<std::string>{"a", "kC", "kB", "kA", "z"}));
  TNamed* probe = Make(nullptr, "k");
  int index = -1;
  EXPECT_TRUE(list->Search(probe, index));
  // A search for an equal key gives the first of the run, index 1. The failed search below gives
  // the insertion point instead: 4 for q, just before z.
  EXPECT_EQ(index, 1);
  FreeObject(probe);
  probe = Make(nullptr, "q");
  EXPECT_FALSE(list->Search(probe, index));
  EXPECT_EQ(index, 4);
  FreeObject(probe);
}

TEST(SqlStmt, PreparesWhenMadeAndUnpreparesWhenFreed) {
  gPrepares = gUnprepares = 0;
  auto stmt = MakeObject<TStmt>("select \xE9");  // e-acute in ANSI
  EXPECT_EQ(gPrepares, 1);
  EXPECT_EQ(stmt->Text(), "select \x82");  // in OEM
  EXPECT_EQ(stmt->Value(), 3);
  // A null text clears the statement's text.
  stmt->SetText(nullptr);
  EXPECT_FALSE(stmt->HasText());
  // Freeing the statement unprepares it once.
  stmt.reset();
  EXPECT_EQ(gUnprepares, 1);
}

TEST(SqlStmt, Properties) {
  gPrepares = gUnprepares = 0;
  auto stmt = MakeObject<TStmt>(nullptr);
  EXPECT_FALSE(stmt->HasText());
  int64_t buffer = 0;
  uint16_t length = 9;
  stmt->GetProp(1, &buffer, sizeof buffer, length);
  // Property 1 reads as a 2-byte value, 32, and length reports the size written.
  EXPECT_EQ(length, 2);
  EXPECT_EQ(static_cast<int16_t>(buffer), 32);
  stmt->SetProp(0x10010, 77);  // the low 16 bits name the property
  buffer = 0;
  // 0x10010 keeps 0x0010, which is 16, in its low 16 bits, so the value set above reads back as
  // property 16, 4 bytes long.
  stmt->GetProp(16, &buffer, sizeof buffer, length);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(static_cast<int32_t>(buffer), 77);
  const char* text = nullptr;
  // Property 4 hands out a pointer to the text, empty here, with length 1 for the terminator.
  stmt->GetProp(4, &text, sizeof text, length);
  EXPECT_EQ(length, 1);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(CodeOf([&] { stmt->GetProp(2, &buffer, sizeof buffer, length); }), DBIERR_NOTSUPPORTED);
  // Property 19 accepts 0 but not 1; property 3 refuses 1 and property 20 accepts it.
  EXPECT_EQ(CodeOf([&] { stmt->CheckProp(19, 0); }), 0);
  EXPECT_EQ(CodeOf([&] { stmt->CheckProp(19, 1); }), DBIERR_NOTSUPPORTED);
  EXPECT_EQ(CodeOf([&] { stmt->CheckProp(3, 1); }), DBIERR_NOTSUPPORTED);
  EXPECT_EQ(CodeOf([&] { stmt->CheckProp(20, 1); }), 0);
}

TEST(RightsRegistry, ReadersCannotWriteButMayStillCreateKeys) {
  const test_support::TempDir dir("rightsreg");
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.File("hklm.reg");
  test_support::WriteRegistryFile(path,
                                  "[HKEY_LOCAL_MACHINE\\Software\\Quelt\\Btrieve]\r\n"
                                  "\"Version\"=\"6\"\r\n");
  TRightsRegistry reader(path);
  // Access starts as KEY_ALL_ACCESS; narrowing it to KEY_READ governs the keys opened afterwards.
  EXPECT_EQ(reader.Access(), KEY_ALL_ACCESS);
  reader.SetAccess(KEY_READ);
  ASSERT_TRUE(reader.OpenKey("\\Software\\Quelt", false));
  // A name with a leading backslash opens from the root and one without opens below the current
  // key. CurrentPath reports the joined path without the leading backslash.
  ASSERT_TRUE(reader.OpenKey("Btrieve", false));
  EXPECT_EQ(reader.CurrentPath(), "Software\\Quelt\\Btrieve");
  EXPECT_EQ(reader.ReadString("Version"), "6");
  EXPECT_THROW(reader.WriteString("Version", "7"), ERegistryException);
  ASSERT_TRUE(reader.OpenKey("Configuration", true));  // created with full access
  reader.WriteString("Made", "yes");
  // Opening a missing key without create gives false rather than raising.
  EXPECT_FALSE(reader.OpenKey("\\Software\\Missing", false));
  // A second reader of the same file sees the value, so the write reached the file.
  TRightsRegistry check(path);
  ASSERT_TRUE(check.OpenKey("Software\\Quelt\\Btrieve\\Configuration", false));
  EXPECT_EQ(check.ReadString("Made"), "yes");
}
