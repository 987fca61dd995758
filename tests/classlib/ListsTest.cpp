// String-list change events, bits and the thread list.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "classlib/Classes.h"

namespace {

// OnChanging runs before each edit and OnChange after it, so every pair of entries gives the count
// before and after one change.
TEST(StringListEvents, EachChangeIsAnnouncedAndMayBeRefused) {
  TStringList list;
  std::vector<std::string> events;
  list.OnChanging = [&](TStringList& l) { events.push_back("changing " + std::to_string(l.Count())); };
  list.OnChange = [&](TStringList& l) { events.push_back("change " + std::to_string(l.Count())); };
  list.Add("A=1");
  list.SetValues("A", "2");
  list.SetValues("B", "3");
  list.SetValues("A", "");  // an empty value deletes the line
  EXPECT_EQ(list.Text(), "B=3\r\n");
  // Traced: Add goes from 0 to 1, giving A a new value stays at 1, adding B goes from 1 to 2, and
  // emptying A goes from 2 to 1, leaving only B.
  EXPECT_EQ(events, (std::vector<std::string>{"changing 0", "change 1", "changing 1", "change 1",
                                              "changing 1", "change 2", "changing 2", "change 1"}));
  // A throwing OnChanging stops Add, Clear and BeginUpdate before they touch the list, so the text
  // below is unchanged.
  list.OnChanging = [](TStringList&) { throw EAbort("refused"); };
  EXPECT_THROW(list.Add("C=4"), EAbort);
  EXPECT_THROW(list.Clear(), EAbort);
  EXPECT_THROW(list.BeginUpdate(), EAbort);
  EXPECT_EQ(list.Text(), "B=3\r\n");
  list.OnChanging = nullptr;
  events.clear();
  list.BeginUpdate();  // a refused BeginUpdate left no update open
  list.Add("x");
  list.EndUpdate();
  // Inside the update Add announces nothing; the closing EndUpdate reports once, after both B=3
  // and x are in the list.
  EXPECT_EQ(events, (std::vector<std::string>{"change 2"}));
}

TEST(StringListEvents, UpdatesAnnounceOnceAndAssignIsOneChange) {
  TStringList source;
  source.Add("one");
  source.Add("two");
  TStringList list;
  list.Add("old");
  int changing = 0, changed = 0;
  list.OnChanging = [&](TStringList&) { ++changing; };
  list.OnChange = [&](TStringList&) { ++changed; };
  // Only the outermost BeginUpdate calls OnChanging, and only the matching last EndUpdate calls
  // OnChange; the inner pair and the edits between them call neither.
  list.BeginUpdate();
  list.BeginUpdate();
  list.Add("a");
  list.Delete(0);
  list.EndUpdate();
  EXPECT_EQ(changed, 0);
  list.EndUpdate();
  EXPECT_EQ(changing, 1);
  EXPECT_EQ(changed, 1);
  // Assign replaces the whole content yet counts as one change, with one call to each handler.
  list.Assign(source);
  EXPECT_EQ(list.Text(), "one\r\ntwo\r\n");
  EXPECT_EQ(changing, 2);
  EXPECT_EQ(changed, 2);
  list.EndUpdate();  // unmatched: nothing
  EXPECT_EQ(changed, 2);
}

TEST(Bits, OpenBitIsTheFirstClearOne) {
  TBits bits;
  EXPECT_EQ(bits.OpenBit(), 0);
  bits.SetBits(0, true);
  bits.SetBits(2, true);  // grows
  EXPECT_EQ(bits.Size(), 3);
  EXPECT_EQ(bits.OpenBit(), 1);
  bits.SetBits(1, true);
  EXPECT_EQ(bits.OpenBit(), 3);  // all set: the size
  bits.SetBits(0, false);
  EXPECT_EQ(bits.OpenBit(), 0);
  EXPECT_FALSE(bits.Bits(100));  // past the end reads clear
  EXPECT_THROW(bits.SetBits(-1, true), EBitsError);
}

TEST(ThreadList, TheHolderMayLockAgainWhileOthersWait) {
  TThreadList list;
  int a = 1, b = 2;
  list.Add(&a);
  list.Add(&a);  // already held: ignored
  std::atomic<bool> otherTrying{false}, otherDone{false};
  {
    TThreadListLock held(list);
    {
      TThreadListLock again(list);  // the same thread goes through
      again->Add(&b);
    }
    std::thread other([&] {
      otherTrying = true;
      list.Remove(&a);
      otherDone = true;
    });
    while (!otherTrying) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(otherDone);
    EXPECT_EQ(held->Count(), 2);
    // Once detached, the thread finishes on its own after held leaves scope and releases the lock.
    other.detach();
  }
  while (!otherDone) std::this_thread::yield();
  TThreadListLock after(list);
  // The blocked Remove ran after the release, taking out a and leaving only b.
  ASSERT_EQ(after->Count(), 1);
  EXPECT_EQ(after->Items(0), &b);
}

TEST(AnsiText, CaseIsFoldedInTheAnsiCodePage) {
  EXPECT_EQ(AnsiUpperCase("caf\xE9 \x9A\xFF x"), "CAF\xC9 \x8A\x9F X");
  EXPECT_EQ(AnsiUpperCase("\xF7"), "\xF7");  // the division sign has no case
  EXPECT_TRUE(AnsiSameText("Caf\xE9", "CAF\xC9"));
  EXPECT_FALSE(AnsiSameText("abc", "abd"));
  EXPECT_LT(AnsiCompareText("abc", "ABD"), 0);
  EXPECT_GT(AnsiCompareText("abcd", "ABC"), 0);
}

}  // namespace
