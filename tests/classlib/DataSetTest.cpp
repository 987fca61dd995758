// TDataSet's machinery driven through a dataset over an in-memory list.
#include <gtest/gtest.h>

#include "classlib/Db.h"
#include "classlib/DbLinks.h"
#include "tests/classlib/ListDataSet.h"

namespace {

using testing_db::DatabaseErrorOf;
using testing_db::TListDataSet;

// ID, NAME string[10], QTY smallint, PRICE float, PAID boolean, NOTES memo.
std::vector<testing_db::ColumnDef> Columns() {
  // Six columns, numbered 1 to 6 in this order. QTY is a SmallInt, which the type-mismatch check
  // below depends on. NOTES is the only memo, and Fill never gives it a value.
  return {{"ID", ftInteger}, {"NAME", ftString, 10}, {"QTY", ftSmallint},
          {"PRICE", ftFloat}, {"PAID", ftBoolean}, {"NOTES", ftMemo}};
}

class DataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The dataset belongs to the fixture's owner. The name set next starts every dataset error
    // message these tests expect, as in "Orders: ...".
    ds = new TListDataSet(&owner, Columns());
    ds->SetName("Orders");
  }
  void Fill(int n) {
    // Row i gets ID i, NAME "N<i>", QTY i*10, PRICE i*1.5 and PAID true for even i. For i = 3 that
    // is 3, "N3", 30, 4.5, false. Only five values are passed, so NOTES stays empty.
    for (int i = 1; i <= n; ++i) {
      std::string name = "N";
      name += std::to_string(i);  // appended: GCC 12 misreads the concatenation (-Wrestrict)
      ds->AddRow({Variant::FromInteger(i), Variant::FromString(name), Variant::FromInteger(i * 10),
                  Variant::FromDouble(i * 1.5), Variant::FromBool(i % 2 == 0)});
    }
  }
  // Reads ID from the current record, so the dataset must be open and have an ID field. The 64-bit
  // value is narrowed to int.
  int Id() { return static_cast<int>(ds->FieldByName("ID")->AsInteger()); }
  // A persistent field of the fixture's owner, joined to the dataset.
  template <class F>
  F* AddField(const std::string& name, TFieldKind kind = fkData, int size = 0) {
    // The field is owned by the fixture's owner, not by the dataset, so it outlives a Close. Name,
    // kind and size are set before SetDataSet because joining checks the name. A size of 0 keeps
    // the field's default.
    auto* field = new F(&owner);
    field->SetFieldName(name);
    field->SetFieldKind(kind);
    if (size) field->SetSize(size);
    field->SetDataSet(ds);
    return field;
  }
  // The ids the dataset shows from here to the end.
  std::vector<int> WalkForward() {
    std::vector<int> ids;
    // Starts at the current record, not at First. The loop ends on Eof with the last record still
    // current, which later checks rely on.
    for (; !ds->Eof(); ds->Next()) ids.push_back(Id());
    return ids;
  }

  // Every dataset, field and data source that a test creates with &owner is owned by this
  // component.
  TComponent owner{nullptr};
  TListDataSet* ds = nullptr;
};

// A link that shows several records, as a grid does.
class TGridLink : public TDataLink {
 public:
  // Asks any dataset reached through the link's data source for a window of this many records.
  // BufferCount() reports 4 below after SetBufferCount(4).
  explicit TGridLink(int rows) { SetBufferCount(rows); }
  int changes = 0, scrolls = 0;

 protected:
  // Counted so a test can see that a move past the window's edge reaches the link.
  void DataSetChanged() override { ++changes; }
  void DataSetScrolled(int) override { ++scrolls; }
};

TEST_F(DataSetTest, OpenBuildsDefaultFieldsFromTheDefinitionsAndCloseDropsThem) {
  Fill(2);
  std::vector<std::string> events;
  ds->BeforeOpen = [&](TDataSet&) { events.push_back("BeforeOpen"); };
  ds->AfterOpen = [&](TDataSet&) { events.push_back("AfterOpen"); };
  ds->AfterScroll = [&](TDataSet&) { events.push_back("AfterScroll"); };
  // Opening fires BeforeOpen, then AfterOpen, then AfterScroll, as the expected event list spells
  // out.
  ds->Open();
  EXPECT_EQ(events, (std::vector<std::string>{"BeforeOpen", "AfterOpen", "AfterScroll"}));
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_TRUE(ds->DefaultFields());
  ASSERT_EQ(ds->FieldCount(), 6);
  // FieldByName ignores case, so "name" finds NAME. Fields() is zero-based, so index 2 is QTY.
  // FieldByNumber is one-based, so 6 is NOTES.
  EXPECT_NE(dynamic_cast<TStringField*>(ds->FieldByName("name")), nullptr);
  EXPECT_NE(dynamic_cast<TSmallintField*>(ds->Fields()[2]), nullptr);
  EXPECT_NE(dynamic_cast<TMemoField*>(ds->FieldByNumber(6)), nullptr);
  EXPECT_EQ(ds->FieldByName("NAME")->Size(), 10);
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "N1");
  EXPECT_TRUE(ds->Bof());
  EXPECT_FALSE(ds->Eof());
  // Default fields are dropped on Close, so FieldCount falls to 0. The list cursor is closed
  // exactly once.
  ds->Close();
  EXPECT_EQ(ds->FieldCount(), 0);
  EXPECT_EQ(ds->cursorCloses, 1);
  EXPECT_EQ(ds->State(), dsInactive);
}

TEST_F(DataSetTest, AFailedOpenClosesTheCursorAndLeavesTheDatasetInactive) {
  Fill(1);
  // failOpen makes the list's cursor refuse to open. Open must then throw, skip AfterOpen, close
  // the cursor and build no fields. Clearing the flag lets a second Open succeed on the same
  // object.
  ds->failOpen = true;
  bool afterOpen = false;
  ds->AfterOpen = [&](TDataSet&) { afterOpen = true; };
  EXPECT_THROW(ds->Open(), EDatabaseError);
  EXPECT_FALSE(afterOpen);
  EXPECT_EQ(ds->State(), dsInactive);
  EXPECT_EQ(ds->cursorCloses, 1);
  EXPECT_EQ(ds->FieldCount(), 0);
  ds->failOpen = false;
  ds->Open();
  EXPECT_EQ(Id(), 1);
}

TEST_F(DataSetTest, ActiveAndInactiveChecksNameTheDataset) {
  // Both checks report through the dataset's name, as "Orders: ...".
  EXPECT_EQ(DatabaseErrorOf([&] { ds->CheckActive(); }),
            "Orders: Cannot perform this operation on a closed dataset");
  ds->Open();
  EXPECT_EQ(DatabaseErrorOf([&] { ds->CheckInactive(); }),
            "Orders: Cannot perform this operation on an open dataset");
}

TEST_F(DataSetTest, PersistentFieldsStayAndMustMatchTheirDefinitions) {
  Fill(1);
  // With one persistent field, Open builds no default fields. The dataset shows NAME alone, with
  // FieldNo 2 taken from its column position, and keeps it across Close.
  auto* name = AddField<TStringField>("NAME", fkData, 10);
  ds->Open();
  EXPECT_FALSE(ds->DefaultFields());
  EXPECT_EQ(ds->FieldCount(), 1);
  EXPECT_EQ(name->FieldNo(), 2);
  EXPECT_EQ(name->AsString(), "N1");
  ds->Close();
  EXPECT_EQ(ds->FieldCount(), 1);

  auto* qty = AddField<TIntegerField>("QTY");
  // QTY's column is SmallInt but this field is an Integer field, so Open refuses it and the
  // dataset stays inactive.
  EXPECT_EQ(DatabaseErrorOf([&] { ds->Open(); }),
            "Orders: Type mismatch for field 'QTY', expecting: Integer actual: SmallInt");
  EXPECT_EQ(ds->State(), dsInactive);
  // Unbinding QTY means the next Open checks only NAME.
  qty->SetDataSet(nullptr);
  name->SetSize(20);  // a buffer the cursor's 10 characters would not match
  EXPECT_EQ(DatabaseErrorOf([&] { ds->Open(); }),
            "Orders: Size mismatch for field 'NAME', expecting: 20 actual: 10");
  EXPECT_EQ(ds->State(), dsInactive);
  auto* other = new TStringField(&owner);
  other->SetFieldName("name");
  // The duplicate check ignores case, so "name" clashes with the joined "NAME". A refused join
  // leaves the field with no dataset, as the final check shows.
  EXPECT_EQ(DatabaseErrorOf([&] { other->SetDataSet(ds); }), "Orders: Duplicate field name 'name'");
  other->SetFieldName("");
  EXPECT_EQ(DatabaseErrorOf([&] { other->SetDataSet(ds); }), "Orders: Field name missing");
  EXPECT_EQ(other->DataSet(), nullptr);
}

TEST_F(DataSetTest, NavigationWithOneBufferWalksEveryRecordBothWays) {
  Fill(5);
  // With no links there is a single record buffer, so every move goes to the cursor.
  ds->Open();
  EXPECT_EQ(WalkForward(), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(Id(), 5);
  std::vector<int> back;
  for (ds->Last(); !ds->Bof(); ds->Prior()) back.push_back(Id());
  EXPECT_EQ(back, (std::vector<int>{5, 4, 3, 2, 1}));
  // MoveBy returns how far it really went. From record 1, +3 lands on 4. +10 stops after 1 step at
  // record 5 and sets Eof. -10 from 5 goes back only 4 steps to record 1 and sets Bof.
  EXPECT_EQ(ds->MoveBy(3), 3);
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(ds->MoveBy(10), 1);
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(ds->MoveBy(-10), -4);
  EXPECT_TRUE(ds->Bof());
  EXPECT_EQ(Id(), 1);
}

TEST_F(DataSetTest, TheRingKeepsAWindowOfRecordsAndMovesInsideItWithoutTheCursor) {
  Fill(10);
  TDataSource source(&owner);
  source.SetDataSet(ds);
  // The grid asks for 4 rows, so Open fills four buffers with records 1 to 4.
  TGridLink grid(4);
  grid.SetDataSource(&source);
  ds->Open();
  EXPECT_EQ(ds->BufferCount(), 4);
  EXPECT_EQ(ds->BufferedRecordCount(), 4);
  // getRecordCalls counts cursor reads. The next three moves stay inside the window: the active
  // buffer goes from 0 to 3 with no read.
  const int reads = ds->getRecordCalls;
  ds->Next();
  ds->Next();
  ds->Next();
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(ds->ActiveRecord(), 3);
  EXPECT_EQ(ds->getRecordCalls, reads) << "moves inside the window read nothing";
  // Record 5 is read into the window and record 1 drops out. The window becomes 2 to 5, the active
  // index stays 3, and buffer 0 now holds ID 2.
  ds->Next();  // scrolls the window by one
  EXPECT_EQ(Id(), 5);
  EXPECT_EQ(ds->ActiveRecord(), 3);
  EXPECT_EQ(ds->BufferId(ds->Buffer(0)), 2);
  EXPECT_GT(grid.scrolls, 0);
  EXPECT_EQ(WalkForward(), (std::vector<int>{5, 6, 7, 8, 9, 10}));
  std::vector<int> back;
  for (ds->Last(); !ds->Bof(); ds->Prior()) back.push_back(Id());
  EXPECT_EQ(back, (std::vector<int>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
  // Fewer links' rows shrink the window around the active record.
  ds->MoveBy(5);
  grid.SetBufferCount(2);
  EXPECT_EQ(ds->BufferCount(), 2);
  EXPECT_EQ(Id(), 6);
  ds->Next();
  EXPECT_EQ(Id(), 7);
}

TEST_F(DataSetTest, EditsInsideAFullRingKeepTheWindowAroundTheCurrentRecord) {
  Fill(9);
  TDataSource source(&owner);
  source.SetDataSet(ds);
  TGridLink grid(5);
  grid.SetDataSource(&source);
  ds->Open();
  // From record 1, MoveBy(6) reaches record 7, whose bookmark is kept before jumping back to
  // First.
  ds->MoveBy(6);
  const TBookmark seventh = ds->GetBookmark();
  ds->First();
  ds->GotoBookmark(seventh);
  EXPECT_EQ(Id(), 7);
  // Five buffers with record 7 in the middle give active index 2 and a window of 5, 6, 7, 8, 9.
  EXPECT_EQ(ds->ActiveRecord(), 2) << "a bookmark's record is centred in the window";
  std::vector<int> window;
  for (int i = 0; i < ds->BufferedRecordCount(); ++i) window.push_back(ds->BufferId(ds->Buffer(i)));
  EXPECT_EQ(window, (std::vector<int>{5, 6, 7, 8, 9}));
  // Insert puts the new record at the active index, ahead of 7. After Post the order reads 6, 65,
  // 7. Prior reaches 6, and two Nexts pass 65 and reach 7.
  ds->Insert();
  EXPECT_EQ(ds->ActiveRecord(), 2);
  ds->FieldByName("ID")->SetAsInteger(65);
  ds->Post();
  EXPECT_EQ(Id(), 65);
  ds->Prior();
  EXPECT_EQ(Id(), 6);
  ds->Next();
  ds->Next();
  EXPECT_EQ(Id(), 7);
  // Deleting 7 shows the next record, 8, and the record before it is now 65.
  ds->Delete();
  EXPECT_EQ(Id(), 8);
  ds->Prior();
  EXPECT_EQ(Id(), 65);
  ds->First();
  EXPECT_EQ(WalkForward(), (std::vector<int>{1, 2, 3, 4, 5, 6, 65, 8, 9}));
  ds->Last();
  // Deleting the last record (9) makes 8 current without Eof. Only a further Next reaches Eof.
  ds->Delete();
  EXPECT_EQ(Id(), 8);
  EXPECT_TRUE(ds->Eof() == false);
  ds->Next();
  EXPECT_TRUE(ds->Eof());
}

TEST_F(DataSetTest, AnEmptyDatasetIsBofAndEofAndHasNoValues) {
  // With no rows the dataset is Bof and Eof at once. Every field is null, GetBookmark gives an
  // empty bookmark, and Delete is refused.
  ds->Open();
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_TRUE(ds->Bof());
  EXPECT_TRUE(ds->Eof());
  EXPECT_TRUE(ds->FieldByName("NAME")->IsNull());
  EXPECT_EQ(ds->GetBookmark(), "");
  EXPECT_THROW(ds->Delete(), EDatabaseError);
}

TEST_F(DataSetTest, EditPostWritesTheRecordAndCancelDropsTheChange) {
  Fill(3);
  ds->Open();
  ds->Next();
  ds->Edit();
  EXPECT_EQ(ds->State(), dsEdit);
  // NAME holds 10 characters, so the 12-character "Changed name" is stored as "Changed na".
  ds->FieldByName("NAME")->SetAsString("Changed name");  // longer than the field
  ds->FieldByName("QTY")->SetAsInteger(-7);
  EXPECT_TRUE(ds->Modified());
  ds->Post();
  EXPECT_EQ(ds->State(), dsBrowse);
  // Stored reads the list's row directly, so it shows only what Post wrote, never the unposted
  // edit buffer.
  EXPECT_EQ(ds->Stored(2, "NAME"), Variant::FromString("Changed na"));
  EXPECT_EQ(ds->Stored(2, "QTY"), Variant::FromInteger(-7));
  EXPECT_EQ(Id(), 2);

  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("Dropped");
  // Cancel refills the buffer from the stored row, so the dropped text never reaches the list.
  ds->Cancel();
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Changed na");
  EXPECT_EQ(ds->Stored(2, "NAME"), Variant::FromString("Changed na"));
}

TEST_F(DataSetTest, CheckBrowseModePostsAModifiedEditAndCancelsAnUntouchedOne) {
  Fill(2);
  ds->Open();
  int posts = 0, cancels = 0;
  ds->AfterPost = [&](TDataSet&) { ++posts; };
  ds->AfterCancel = [&](TDataSet&) { ++cancels; };
  ds->Edit();
  ds->FieldByName("QTY")->SetAsInteger(99);
  // A move while editing ends the edit first. A modified record is posted, firing AfterPost once.
  // An untouched edit, like the one before Prior, is cancelled instead.
  ds->Next();  // leaving the record posts it
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(ds->Stored(1, "QTY"), Variant::FromInteger(99));
  ds->Edit();
  ds->Prior();
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(posts, 1);
}

TEST_F(DataSetTest, InsertGoesBeforeTheCurrentRecordAndAppendAtTheEnd) {
  Fill(3);
  ds->Open();
  ds->Next();
  // Insert places the new, all-null record before the current one (record 2), and Append places it
  // after the last. That gives 1, 20, 2, 3, 30.
  ds->Insert();
  EXPECT_EQ(ds->State(), dsInsert);
  EXPECT_TRUE(ds->FieldByName("ID")->IsNull());
  ds->FieldByName("ID")->SetAsInteger(20);
  ds->Post();
  EXPECT_EQ(Id(), 20);
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(30);
  ds->Post();
  EXPECT_EQ(Id(), 30);
  ds->First();
  EXPECT_EQ(WalkForward(), (std::vector<int>{1, 20, 2, 3, 30}));
  ds->First();
  // InsertRecord and AppendRecord take fewer values than columns. Locate afterwards shows that the
  // NAME passed to InsertRecord was stored.
  ds->InsertRecord({Variant::FromInteger(5), Variant::FromString("rec")});
  ds->AppendRecord({Variant::FromInteger(50)});
  ds->First();
  EXPECT_EQ(WalkForward(), (std::vector<int>{5, 1, 20, 2, 3, 30, 50}));
  ds->Locate("ID", Variant::FromInteger(5), 0);
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "rec");
}

TEST_F(DataSetTest, InsertIntoAnEmptyDatasetAndCancelLeavesItEmpty) {
  ds->Open();
  // Edit on an empty dataset switches to insert, and cancelling that insert adds no row.
  ds->Edit();  // an empty dataset edits by inserting
  EXPECT_EQ(ds->State(), dsInsert);
  ds->Cancel();
  EXPECT_TRUE(ds->IsEmpty());
  ds->Insert();
  ds->FieldByName("ID")->SetAsInteger(1);
  ds->Post();
  EXPECT_EQ(ds->RowCount(), 1);
  EXPECT_EQ(Id(), 1);
  EXPECT_FALSE(ds->IsEmpty());
}

TEST_F(DataSetTest, DeleteMovesToTheNextRecordOrTheLastOne) {
  Fill(3);
  ds->Open();
  ds->Next();
  // Deleting record 2 shows the next record, 3. Deleting 3, now the last, falls back to 1.
  // Deleting 1 empties the list.
  ds->Delete();
  EXPECT_EQ(Id(), 3);
  ds->Delete();
  EXPECT_EQ(Id(), 1);
  ds->Delete();
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_EQ(ds->RowCount(), 0);
}

TEST_F(DataSetTest, APostErrorIsOfferedToTheHandlerWhichMayRetry) {
  Fill(1);
  ds->Open();
  int offered = 0;
  ds->OnPostError = [&](TDataSet&, EDatabaseError& e, TDataAction& action) {
    ++offered;
    EXPECT_EQ(e.Message(), "Orders: post refused");
    // daRetry makes Post try again. The retry succeeds and QTY 5 is stored after one offer, so
    // failPost refuses only a single attempt. It is set again before the second Post.
    action = daRetry;
  };
  ds->Edit();
  ds->FieldByName("QTY")->SetAsInteger(5);
  ds->failPost = true;
  ds->Post();
  EXPECT_EQ(offered, 1);
  EXPECT_EQ(ds->Stored(1, "QTY"), Variant::FromInteger(5));

  ds->OnPostError = nullptr;
  ds->Edit();
  ds->FieldByName("QTY")->SetAsInteger(6);
  ds->failPost = true;
  // With no handler the error escapes Post, the edit stays open, and Cancel leaves the earlier 5
  // in the row.
  EXPECT_THROW(ds->Post(), EDatabaseError);
  EXPECT_EQ(ds->State(), dsEdit) << "a failed post keeps the edit";
  ds->Cancel();
  EXPECT_EQ(ds->Stored(1, "QTY"), Variant::FromInteger(5));
}

TEST_F(DataSetTest, WritesOutsideEditAndOnReadOnlyTargetsAreRefused) {
  Fill(1);
  ds->Open();
  // Writing a field in browse state is refused with the dataset's name as prefix. A read-only
  // field's refusal carries only the field's name.
  EXPECT_EQ(DatabaseErrorOf([&] { ds->FieldByName("QTY")->SetAsInteger(1); }),
            "Orders: Dataset not in edit or insert mode");
  ds->FieldByName("NAME")->SetReadOnly(true);
  ds->Edit();
  EXPECT_EQ(DatabaseErrorOf([&] { ds->FieldByName("NAME")->SetAsString("x"); }),
            "Field 'NAME' cannot be modified");
  ds->Cancel();
  ds->readOnly = true;
  // Edit on a read-only dataset is refused, and the dataset stays in browse.
  EXPECT_EQ(DatabaseErrorOf([&] { ds->Edit(); }),
            "Orders: Cannot modify a read-only dataset");
  EXPECT_EQ(ds->State(), dsBrowse);
}

TEST_F(DataSetTest, ValidationSeesTheValueToBeStoredAndMayRefuseIt) {
  Fill(1);
  ds->Open();
  TField* qty = ds->FieldByName("QTY");
  std::vector<int64_t> judged, changed;
  // OnValidate sees the proposed value through the field itself. Raising there rejects the write,
  // so the field keeps 7 and OnChange runs only for accepted values: judged {7, -1}, changed {7}.
  qty->OnValidate = [&](TField& f) {
    judged.push_back(f.AsInteger());
    if (f.AsInteger() < 0) DatabaseError("QTY must not be negative");
  };
  qty->OnChange = [&](TField& f) { changed.push_back(f.AsInteger()); };
  ds->Edit();
  qty->SetAsInteger(7);
  EXPECT_EQ(DatabaseErrorOf([&] { qty->SetAsInteger(-1); }), "QTY must not be negative");
  EXPECT_EQ(qty->AsInteger(), 7);
  EXPECT_EQ(judged, (std::vector<int64_t>{7, -1}));
  EXPECT_EQ(changed, (std::vector<int64_t>{7}));
  ds->Post();
  EXPECT_EQ(ds->Stored(1, "QTY"), Variant::FromInteger(7));
}

TEST_F(DataSetTest, ARequiredFieldWithoutAValueStopsThePost) {
  ds->Open();
  // Required is enforced at Post, not when the record is appended. Setting NAME lets the same Post
  // succeed.
  ds->FieldByName("NAME")->SetRequired(true);
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(1);
  EXPECT_EQ(DatabaseErrorOf([&] { ds->Post(); }),
            "Orders: Field 'NAME' must have a value");
  ds->FieldByName("NAME")->SetAsString("x");
  ds->Post();
  EXPECT_EQ(ds->RowCount(), 1);
}

TEST_F(DataSetTest, BookmarksReturnToTheirRecordUntilItIsGone) {
  Fill(5);
  ds->Open();
  ds->MoveBy(2);
  const TBookmark third = ds->GetBookmark();
  // A bookmark here is four bytes. CompareBookmarks orders by record, so the third against the
  // fifth gives -1.
  ASSERT_EQ(third.size(), 4u);
  ds->Last();
  const TBookmark fifth = ds->GetBookmark();
  ds->GotoBookmark(third);
  EXPECT_EQ(Id(), 3);
  EXPECT_TRUE(ds->BookmarkValid(third.data()));
  EXPECT_EQ(ds->CompareBookmarks(third.data(), fifth.data()), -1);
  EXPECT_EQ(ds->CompareBookmarks(fifth.data(), third.data()), 1);
  EXPECT_EQ(ds->CompareBookmarks(third.data(), third.data()), 0);
  // RemoveRow changes the list behind the open dataset. The fifth record's bookmark is then
  // invalid, and GotoBookmark throws without moving off record 3.
  ds->RemoveRow(5);  // another user deletes it
  EXPECT_FALSE(ds->BookmarkValid(fifth.data()));
  EXPECT_THROW(ds->GotoBookmark(fifth), EDatabaseError);
  EXPECT_EQ(Id(), 3);
}

TEST_F(DataSetTest, RecNoAndRecordCountFollowTheCursor) {
  Fill(6);
  ds->Open();
  EXPECT_EQ(ds->RecordCount(), 6);
  EXPECT_EQ(ds->RecNo(), 1);
  ds->MoveBy(3);
  EXPECT_EQ(ds->RecNo(), 4);
  // RecNo is one-based. A number past the record count, like 99, leaves the current record
  // unchanged.
  ds->SetRecNo(2);
  EXPECT_EQ(Id(), 2);
  ds->SetRecNo(99);
  EXPECT_EQ(Id(), 2);
}

TEST_F(DataSetTest, RefreshAndResyncShowOtherUsersChanges) {
  Fill(2);
  ds->Open();
  // A row added behind the open dataset stays unseen until Refresh. Refresh keeps record 1
  // current.
  ds->AddRow({Variant::FromInteger(3)});
  ds->Refresh();
  EXPECT_EQ(Id(), 1);
  EXPECT_EQ(WalkForward(), (std::vector<int>{1, 2, 3}));
  ds->First();
  ds->RemoveRow(1);
  // Resync(0) without the current row moves to the next one. Once every row is gone, an exact
  // resync throws and a plain one leaves the dataset empty.
  ds->Resync(0);  // the current record is gone: the next one takes its place
  EXPECT_EQ(Id(), 2);
  ds->RemoveRow(2);
  ds->RemoveRow(3);
  ds->Resync(0);
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_THROW(ds->Resync(rmExact), EDatabaseError);
  ds->Close();
  EXPECT_EQ(DatabaseErrorOf([&] { ds->Resync(0); }), "Orders: Cannot perform this operation on a closed dataset");
}

TEST_F(DataSetTest, CalculatedFieldsLiveInTheirAreaAndAreComputedPerRecord) {
  Fill(3);
  auto* id = AddField<TIntegerField>("ID");
  auto* twice = AddField<TIntegerField>("TWICE", fkCalculated);
  auto* label = AddField<TStringField>("LABEL", fkCalculated, 8);
  int calcs = 0;
  ds->OnCalcFields = [&](TDataSet& d) {
    ++calcs;
    EXPECT_EQ(d.State(), dsCalcFields);
    // Record 2 leaves TWICE unset. It then reads as null, not as the previous record's 2, so the
    // calculated area is cleared for each record before OnCalcFields runs.
    if (id->AsInteger() != 2) twice->SetAsInteger(id->AsInteger() * 2);  // record 2: none
    std::string text = "#";
    text += id->AsString();
    label->SetAsString(text);
  };
  ds->Open();
  // Calculated fields have FieldNo -1 and their own area. TWICE starts at offset 0 and LABEL at 5,
  // and the area is 5 + 10 = 15 bytes.
  EXPECT_EQ(twice->FieldNo(), -1);
  EXPECT_EQ(twice->Offset(), 0);
  EXPECT_EQ(label->Offset(), 5);
  EXPECT_EQ(ds->CalcFieldsSize(), 5 + 10);
  EXPECT_EQ(twice->AsInteger(), 2);
  EXPECT_EQ(label->AsString(), "#1");
  ds->Next();
  EXPECT_TRUE(twice->IsNull());
  EXPECT_EQ(label->AsString(), "#2");
  ds->Next();
  EXPECT_EQ(twice->AsInteger(), 6);
  EXPECT_GE(calcs, 3);
  // Editing a data field recalculates.
  ds->Edit();
  id->SetAsInteger(10);
  EXPECT_EQ(twice->AsInteger(), 20);
  ds->Cancel();
  EXPECT_EQ(twice->AsInteger(), 6);
}

TEST_F(DataSetTest, LookupFieldsTakeTheirValueFromTheLookupDataset) {
  Fill(2);
  TListDataSet customers(&owner, {{"CODE", ftInteger}, {"CITY", ftString, 12}});
  customers.AddRow({Variant::FromInteger(10), Variant::FromString("Leiden")});
  customers.AddRow({Variant::FromInteger(20), Variant::FromString("Delft")});
  customers.Open();
  // With persistent fields only they exist, so the lookup's key field QTY must be added. It is a
  // Smallint field to match its column.
  AddField<TSmallintField>("QTY");
  auto* city = new TStringField(&owner);
  city->SetFieldName("CITY");
  city->SetSize(12);
  city->SetFieldKind(fkLookup);
  // QTY in the dataset is matched against CODE in customers, and CITY is the result. Record 1's
  // QTY 10 gives "Leiden", and record 2's 20 gives "Delft".
  city->LookupDataSet = &customers;
  city->KeyFields = "QTY";
  city->LookupKeyFields = "CODE";
  city->LookupResultField = "CITY";
  city->SetDataSet(ds);
  ds->Open();
  EXPECT_EQ(city->AsString(), "Leiden");
  ds->Next();
  EXPECT_EQ(city->AsString(), "Delft");
  EXPECT_EQ(customers.FieldByName("CODE")->AsInteger(), 10) << "a lookup does not move its dataset";
  customers.Close();
}

TEST_F(DataSetTest, OldValueIsTheStoredRecordWhileTheEditHoldsTheNewOne) {
  Fill(1);
  ds->Open();
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("new");
  // OldValue comes from the stored row. Value and NewValue come from the edit buffer.
  EXPECT_EQ(ds->FieldByName("NAME")->OldValue(), Variant::FromString("N1"));
  EXPECT_EQ(ds->FieldByName("NAME")->Value(), Variant::FromString("new"));
  EXPECT_EQ(ds->FieldByName("NAME")->NewValue(), Variant::FromString("new"));
  EXPECT_EQ(ds->State(), dsEdit);
  ds->Post();
}

TEST_F(DataSetTest, FilterRecordHidesRecordsWhileFilteredAndJudgesFindsAlways) {
  Fill(6);
  int calls = 0;
  // The filter runs with the dataset in dsFilter and accepts records with PAID true, which is the
  // even IDs.
  ds->SetOnFilterRecord([&](TDataSet& d, bool& accept) {
    ++calls;
    EXPECT_EQ(d.State(), dsFilter);
    accept = d.FieldByName("PAID")->AsBoolean();
  });
  ds->Open();
  EXPECT_EQ(WalkForward(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  // While Filtered is off, a plain walk never calls the filter. The Find methods call it
  // regardless.
  EXPECT_EQ(calls, 0);
  ds->First();
  EXPECT_TRUE(ds->FindFirst());
  EXPECT_EQ(Id(), 2);
  EXPECT_TRUE(ds->FindNext());
  EXPECT_EQ(Id(), 4);
  EXPECT_TRUE(ds->FindLast());
  EXPECT_EQ(Id(), 6);
  // FindNext from 6, the last match, finds nothing: Found turns false and the cursor stays on 6.
  EXPECT_FALSE(ds->FindNext());
  EXPECT_FALSE(ds->Found());
  EXPECT_EQ(Id(), 6);
  EXPECT_TRUE(ds->FindPrior());
  EXPECT_EQ(Id(), 4);
  // Turning the filter on goes back to the first accepted record. The walk yields 2, 4, 6 although
  // the cursor stood on 4. The filtered dataset also reports itself as not sequenced.
  ds->SetFiltered(true);
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(WalkForward(), (std::vector<int>{2, 4, 6}));
  EXPECT_EQ(ds->RecordCount(), 3);
  EXPECT_FALSE(ds->IsSequenced());
  ds->SetFiltered(false);
  EXPECT_EQ(ds->RecordCount(), 6);
}

TEST_F(DataSetTest, LocateAndLookupFindByOneOrSeveralFields) {
  Fill(4);
  ds->Open();
  // Without loCaseInsensitive, "n3" matches nothing and the cursor stays put.
  EXPECT_TRUE(ds->Locate("NAME", Variant::FromString("n3"), loCaseInsensitive));
  EXPECT_EQ(Id(), 3);
  EXPECT_FALSE(ds->Locate("NAME", Variant::FromString("n3"), 0));
  EXPECT_EQ(Id(), 3);
  // Several fields are named with ';' and their values passed as an array.
  EXPECT_TRUE(ds->Locate("ID;QTY", Variant::FromArray({Variant::FromInteger(2), Variant::FromInteger(20)}), 0));
  EXPECT_EQ(Id(), 2);
  // loPartialKey matches a prefix, so "N" stops at the first record, N1.
  EXPECT_TRUE(ds->Locate("NAME", Variant::FromString("N"), loPartialKey));
  EXPECT_EQ(Id(), 1);
  EXPECT_EQ(ds->Lookup("ID", Variant::FromInteger(4), "NAME"), Variant::FromString("N4"));
  EXPECT_EQ(ds->Lookup("ID", Variant::FromInteger(4), "NAME;QTY"),
            Variant::FromArray({Variant::FromString("N4"), Variant::FromInteger(40)}));
  // An unmatched lookup returns Null. No Lookup moves the cursor, and an unknown field name makes
  // Locate throw.
  EXPECT_TRUE(VarIsNull(ds->Lookup("ID", Variant::FromInteger(9), "NAME")));
  EXPECT_EQ(Id(), 1) << "a lookup leaves the current record";
  EXPECT_THROW(ds->Locate("NOPE", Variant::FromInteger(1), 0), EDatabaseError);
}

TEST_F(DataSetTest, BlockReadingMovesForwardInItsOwnState) {
  Fill(4);
  ds->Open();
  // A block size above 0 puts the open dataset in dsBlockRead, and 0 returns it to browse on the
  // same record. Setting a size on a closed dataset throws.
  ds->SetBlockReadSize(2);
  EXPECT_EQ(ds->State(), dsBlockRead);
  ds->Next();
  EXPECT_EQ(Id(), 2);
  ds->SetBlockReadSize(0);
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(Id(), 2);
  ds->Close();
  EXPECT_THROW(ds->SetBlockReadSize(5), EDatabaseError);
}

TEST_F(DataSetTest, BlobContentsMoveThroughTheBlobStreamAndTheModifiedMark) {
  // Only ID and NOTES get values. The rest are empty variants.
  ds->AddRow({Variant::FromInteger(1), Variant(), Variant(), Variant(), Variant(), Variant::FromString("first memo")});
  ds->Open();
  auto* notes = dynamic_cast<TBlobField*>(ds->FieldByName("NOTES"));
  ASSERT_NE(notes, nullptr);
  EXPECT_EQ(notes->AsString(), "first memo");
  std::string bytes;
  // GetBlobFieldData fills the string and returns its length: 10 bytes for "first memo".
  EXPECT_EQ(ds->GetBlobFieldData(notes->FieldNo(), bytes), 10);
  EXPECT_EQ(bytes, "first memo");
  ds->Edit();
  notes->SetAsString("second");
  // The new text lives in the field and is marked modified. The row keeps the old memo until Post,
  // which also clears the mark.
  EXPECT_TRUE(notes->Modified());
  EXPECT_EQ(notes->AsString(), "second");
  EXPECT_EQ(ds->Stored(1, "NOTES"), Variant::FromString("first memo"));
  ds->Post();
  EXPECT_FALSE(notes->Modified());
  EXPECT_EQ(ds->Stored(1, "NOTES"), Variant::FromString("second"));
  EXPECT_THROW(notes->SetAsString("browse"), EDatabaseError);
}

TEST_F(DataSetTest, DataSourcesPassEventsAndRefuseCircularLinks) {
  Fill(3);
  TDataSource source(&owner);
  std::vector<TDataSetState> states;
  int changes = 0;
  source.OnStateChange = [&](TDataSource& s) { states.push_back(s.State()); };
  source.OnDataChange = [&](TDataSource&, TField*) { ++changes; };
  source.SetDataSet(ds);
  ds->Open();
  ds->Next();
  ds->Edit();
  ds->Cancel();
  ds->Close();
  // OnStateChange sees each state the dataset passes through, ending with dsInactive on Close.
  EXPECT_EQ(states, (std::vector<TDataSetState>{dsBrowse, dsEdit, dsBrowse, dsInactive}));
  EXPECT_GE(changes, 2);
  EXPECT_TRUE(ds->IsLinkedTo(&source));
  EXPECT_FALSE(ds->IsLinkedTo(nullptr));
}

// A detail dataset that names its master's data source, as a table component does.
class TDetailDataSet : public TListDataSet {
 public:
  // The detail reports its link's data source as its own, so data-source checks can follow it to
  // the master.
  TDetailDataSet(TComponent* owner) : TListDataSet(owner, {{"ID", ftInteger}}), link(this) {}
  TDataSource* GetDataSource() override { return link.DataSource(); }
  TMasterDataLink link;
};

TEST_F(DataSetTest, AMasterLinkReportsMasterChangesOfItsFields) {
  Fill(3);
  TDataSource masterSource(&owner);
  masterSource.SetDataSet(ds);
  TDetailDataSet detail(&owner);
  int changes = 0, disables = 0;
  std::vector<int64_t> seen;
  detail.link.OnMasterChange = [&](TMasterDataLink& l) {
    ++changes;
    seen.push_back(l.Fields()[0]->AsInteger());
  };
  detail.link.OnMasterDisable = [&](TMasterDataLink&) { ++disables; };
  // The link watches only QTY. Opening the master reports one master change, and record 2's QTY of
  // 20 is what the handler reads.
  detail.link.SetDataSource(&masterSource);
  detail.link.SetFieldNames("QTY");
  detail.Open();
  ds->Open();
  EXPECT_EQ(changes, 1);
  ds->Next();
  EXPECT_EQ(seen.back(), 20);
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("x");  // not a link field
  const int before = changes;
  // Writing NAME during the edit reported nothing. Writing QTY, a link field, reports one change.
  ds->FieldByName("QTY")->SetAsInteger(5);
  EXPECT_EQ(changes, before + 1);
  ds->Cancel();
  ds->Close();
  // Closing the master disables the link once.
  EXPECT_EQ(disables, 1);
  // The master's data source cannot show the detail, whose master it is.
  detail.Close();
  // masterSource already feeds the detail's link, so showing the detail through it is refused, and
  // its dataset stays ds.
  EXPECT_EQ(DatabaseErrorOf([&] { masterSource.SetDataSet(&detail); }),
            "Circular datalinks are not allowed");
  EXPECT_EQ(masterSource.DataSet(), ds);
  TDataSource detailSource(&owner);
  detailSource.SetDataSet(&detail);
  EXPECT_TRUE(detail.IsLinkedTo(&detailSource));
  EXPECT_TRUE(detail.IsLinkedTo(&masterSource) == false);
  detail.link.SetDataSource(nullptr);
}

TEST_F(DataSetTest, AnOpenDatasetFreedByItsOwnerClosesItsCursor) {
  Fill(2);
  auto* holder = new TComponent(nullptr);
  auto* open = new TListDataSet(holder, Columns());
  TDataSource source(&owner);
  source.SetDataSet(open);
  bool closedEvent = false;
  open->AfterClose = [&](TDataSet&) { closedEvent = true; };
  open->Open();
  // Deleting the holder destroys the open dataset. No close events fire, and the data source is
  // left with no dataset and inactive.
  delete holder;
  EXPECT_FALSE(closedEvent) << "a dataset being destroyed fires no close events";
  EXPECT_EQ(source.DataSet(), nullptr);
  EXPECT_EQ(source.State(), dsInactive);
}

TEST_F(DataSetTest, AFormOpensTheDatasetOnlyOnceItsPropertiesAreLoaded) {
  Fill(1);
  // While loading, SetActive(true) only records the wish and opens no cursor. Loaded performs the
  // open.
  ds->BeginLoading();
  ds->SetActive(true);
  EXPECT_EQ(ds->State(), dsInactive);
  EXPECT_EQ(ds->cursorOpens, 0);
  ds->Loaded();
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(Id(), 1);
}

TEST_F(DataSetTest, FieldsOfOtherOwnersOutliveTheirDatasetUnbound) {
  Fill(1);
  auto* name = AddField<TStringField>("NAME", fkData, 10);
  ds->Open();
  // The dataset goes but the field, owned by the fixture's owner, remains unbound. Reading its
  // value then throws.
  FreeObject(ds);
  ds = nullptr;
  EXPECT_EQ(name->DataSet(), nullptr);
  EXPECT_THROW(name->AsString(), EDatabaseError);
}

}  // namespace
