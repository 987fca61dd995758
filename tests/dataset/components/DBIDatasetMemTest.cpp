// The dataset base over in-memory cursors, reached through the engine facade: opening and
// field definitions, record reads, editing, expression and event filters, searches,
// bookmarks, block reads, key ranges, cached-update settings and the faults the base mends
// (searches and bookmark checks that give the cursor a record to judge, block buffers for
// any record size, key work areas with room for the terminator, calculated fields in filter
// state, filters switched off after a failed search, a failed cursor-properties read).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DBIDatasetSupport.h"
#include "binding/BseErrs.h"
#include "classlib/ui/ScriptedUi.h"
#include "dataset/components/BseBlobStream.h"
#include "dataset/components/BseEngineErrors.h"
#include "dataset/core/IndexDesc.h"

using namespace dbi_test;

namespace {

// A text in a field buffer of the given size.
std::vector<char> Text(const char* text, size_t size) {
  std::vector<char> buffer(size, '\0');
  std::strncpy(buffer.data(), text, size - 1);
  return buffer;
}

struct RowValues {
  int32_t id;
  const char* name;
  double amount;
};

const std::vector<RowValues> kRows = {{1, "Alpha", 5}, {2, "Beta", 15}, {3, "Gamma", 25}, {4, "beta", 35}};

// An in-memory cursor that can misreport its shape and carries a one-field index whose key
// may be of length 0.
class TShapedTable : public TMemTable {
 public:
  using TMemTable::TMemTable;
  bool failPropsOnce = false;  // the next read of the cursor properties fails
  bool withIndex = false;
  uint16_t keyLength = 4;
  int setRangeCalls = 0;
  bool rangeHadStartKey = false;
  bool refuseRangeOnce = false;  // the next range is refused
  std::string blob;              // every blob field's contents, one for the table
  bool failBlobSize = false;     // reading a blob's size fails

  void OpenBlob(void*, uint16_t, int32_t) override {}
  void GetBlobSize(void*, uint16_t, uint32_t& size) override {
    if (failBlobSize) RaiseEngineError(DBIERR_NA);
    size = static_cast<uint32_t>(blob.size());
  }
  void PutBlob(void*, uint16_t, uint32_t offset, uint32_t length, const void* data) override {
    if (blob.size() < offset + length) blob.resize(offset + length);
    if (data)
      blob.replace(offset, length, static_cast<const char*>(data), length);
    else
      blob.resize(offset + length);
  }

  void GetCursorProps(TCursorProps& props) override {
    if (failPropsOnce) {
      failPropsOnce = false;
      RaiseEngineError(DBIERR_INVALIDHNDL);
    }
    TMemTable::GetCursorProps(props);
  }
  void GetIndexDescription(uint16_t number, TIndexDesc& desc) override {
    if (!withIndex) return TMemTable::GetIndexDescription(number, desc);
    desc = {};
    desc.KeyFieldCount = 1;
    desc.KeyFields[0] = 1;
    desc.KeyLength = keyLength;
  }
  // The key and its terminator, as the drivers write them.
  void ExtractKey(const void* record, void* key, uint16_t, uint16_t) override {
    std::memcpy(key, record, keyLength);
    static_cast<uint8_t*>(key)[keyLength] = 0;
  }
  void SetRange(bool, uint16_t, uint16_t, const void* startKey, bool, uint16_t, uint16_t,
                const void*, bool) override {
    ++setRangeCalls;
    if (refuseRangeOnce) {
      refuseRangeOnce = false;
      RaiseEngineError(DBIERR_INVALIDPARAM);
    }
    rangeHadStartKey = startKey != nullptr;
  }
};

class DBIMem : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = MakeObject<TVirtEng>(&CreateListItem<TPlainSession>, nullptr, nullptr);
    descriptors = {Desc("ID", 6), Desc("NAME", 1, 20), Desc("AMOUNT", 7)};
    ds = MakeDataset();
  }
  void TearDown() override {
    for (TTestDataset* d : datasets) FreeObject(d);
    engine.reset();
  }

  TTestDataset* MakeDataset() {
    datasets.push_back(NewObject<TTestDataset>(nullptr, engine.get(), [this] { return MakeTable(); }));
    return datasets.back();
  }

  TBaseTable* MakeTable() {
    std::vector<TFieldDesc> fresh = descriptors;
    auto* table = NewObject<TShapedTable>(nullptr, nullptr, fresh.data(), 0,
                                          static_cast<uint16_t>(fresh.size()), "FEES", nullptr);
    table->OpenCursor();
    lastTable = table;
    if (descriptors.size() >= 3) {
      TCursorProps props;
      table->GetCursorProps(props);
      std::vector<uint8_t> record(props.RecordBufferSize);
      for (const RowValues& r : kRows) {
        table->InitRecord(record.data());
        table->PutField(1, record.data(), &r.id);
        table->PutField(2, record.data(), Text(r.name, 21).data());
        table->PutField(3, record.data(), &r.amount);
        table->AddEntry(record.data(), nullptr);  // a stored record, found by its bookmark
      }
    }
    if (configure) configure(*table);
    return table;
  }

  // Two open datasets, the master on its last record; the detail's cursor is the last made.
  std::pair<TTestDataset*, TTestDataset*> OpenMasterAndDetail() {
    TTestDataset* master = MakeDataset();
    TTestDataset* detail = MakeDataset();
    master->Open();
    master->Last();
    detail->Open();
    return {master, detail};
  }

  std::vector<std::string> Walk(TDataSet* d) {
    std::vector<std::string> names;
    for (d->First(); !d->Eof(); d->Next()) names.push_back(d->FieldByName("NAME")->AsString());
    return names;
  }

  TObjectPtr<TVirtEng> engine;
  std::vector<TFieldDesc> descriptors;
  std::vector<TTestDataset*> datasets;
  TTestDataset* ds = nullptr;
  TShapedTable* lastTable = nullptr;
  std::function<void(TShapedTable&)> configure;
};

using Names = std::vector<std::string>;

TEST_F(DBIMem, OpensWithDefinitionsFromTheCursorAndWalksItsRecords) {
  EXPECT_EQ(ds->sessionListCalls, 1);
  ds->Open();
  ASSERT_EQ(ds->FieldDefs().Count(), 3);
  EXPECT_EQ(ds->FieldDefs().Items(0)->DataType, ftInteger);
  EXPECT_EQ(ds->FieldDefs().Items(1)->DataType, ftString);
  EXPECT_EQ(ds->FieldDefs().Items(1)->Size, 20);
  EXPECT_EQ(ds->FieldDefs().Items(2)->DataType, ftFloat);
  EXPECT_EQ(ds->FieldDefs().Items(2)->FieldNo, 3);
  EXPECT_EQ(Walk(ds), (Names{"Alpha", "Beta", "Gamma", "beta"}));
  EXPECT_EQ(ds->RecordCount(), 4);
  EXPECT_EQ(ds->RecNo(), -1);
  EXPECT_FALSE(ds->IsSequenced());  // the cursor keeps no sequence numbers
  // Record image, 8 bytes of record information, the bookmark.
  TCursorProps props;
  ASSERT_EQ(engine->GetCursorProps(ds->Handle(), props), 0);
  EXPECT_EQ(ds->RecordBufferSize(), props.RecordBufferSize + 8 + props.BookmarkSize);
  ds->Close();
  EXPECT_EQ(ds->Handle(), nullptr);
  EXPECT_EQ(ds->FieldCount(), 0);
}

TEST_F(DBIMem, DescriptorsBecomeDefinitionsByTheTypeMap) {
  struct Case {
    TFieldDesc desc;
    uint16_t length;
    TFieldType type;
    int size;
  } cases[] = {
      {Desc("S", 1, 10), 0, ftString, 10},       {Desc("F", 1, 10, 31), 0, ftFixedChar, 10},
      {Desc("E", 1, 0), 0, ftUnknown, 0},        {Desc("A", 6, 0, 29), 0, ftAutoInc, 0},
      {Desc("M", 7, 0, 21), 0, ftCurrency, 0},   {Desc("T", 5), 1, ftSmallint, 0},
      {Desc("W", 12), 2, ftWord, 0},             {Desc("U", 5), 4, ftUnknown, 0},
      {Desc("D", 2), 0, ftDate, 0},              {Desc("X", 11), 0, ftDateTime, 0},
      {Desc("B", 4), 0, ftBoolean, 0},           {Desc("L", 18), 0, ftLargeint, 0},
      {Desc("O", 99), 4, ftUnknown, 0},
  };
  descriptors.clear();
  for (Case& c : cases) {
    c.desc.FieldLength = c.length;
    descriptors.push_back(c.desc);
  }
  descriptors.push_back(Desc("S", 6));  // a second S
  ds->FieldDefs().Update();
  ASSERT_EQ(ds->FieldDefs().Count(), static_cast<int>(std::size(cases)) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    TFieldDef* def = ds->FieldDefs().Items(static_cast<int>(i));
    EXPECT_EQ(def->DataType, cases[i].type) << def->Name;
    EXPECT_EQ(def->Size, cases[i].size) << def->Name;
    EXPECT_FALSE(def->Required()) << def->Name;  // in-memory cursors report no checks
  }
  EXPECT_EQ(ds->FieldDefs().Items(static_cast<int>(std::size(cases)))->Name, "S_1");
}

TEST_F(DBIMem, RecordReadsGiveTheirResultCodes) {
  ds->Open();
  ds->Last();
  EXPECT_EQ(ds->GetRecord(ds->TempBuffer(), gmNext, false), grEOF);
  ds->First();
  engine->SetToBegin(ds->Handle());
  EXPECT_EQ(ds->GetRecord(ds->TempBuffer(), gmPrior, false), grBOF);
}

TEST_F(DBIMem, EditsInsertsAndDeletesThroughTheCursor) {
  ds->Open();
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("Alfa");
  ds->Post();
  ds->Insert();
  ds->FieldByName("ID")->SetAsInteger(5);
  ds->FieldByName("NAME")->SetAsString("Delta");
  ds->Post();
  EXPECT_EQ(ds->RecordCount(), 5);
  ASSERT_TRUE(ds->Locate("NAME", Variant::FromString("Beta"), 0));
  ds->Delete();
  ds->Locate("ID", Variant::FromInteger(3), 0);
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("Nobody");
  ds->Cancel();
  Names names = Walk(ds);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Names{"Alfa", "Delta", "Gamma", "beta"}));
  ds->Close();
  ds->Open();  // a new cursor on the same rows sees nothing of the old one's edits
  EXPECT_EQ(ds->RecordCount(), 4);
}

TEST_F(DBIMem, FieldWritesOutsideEditingAreRefused) {
  ds->Open();
  EXPECT_EQ(DatabaseErrorOf([&] { ds->FieldByName("NAME")->SetAsString("x"); }),
            "Dataset not in edit or insert mode");
}

TEST_F(DBIMem, ExpressionFilterFollowsTheFilterText) {
  ds->Open();
  ds->SetFilterText("AMOUNT > 10");
  ds->SetFiltered(true);
  EXPECT_NE(ds->ExpressionFilter(), nullptr);
  EXPECT_EQ(Walk(ds), (Names{"Beta", "Gamma", "beta"}));
  ds->Last();
  ds->SetFilterText("AMOUNT > 20");
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Gamma");  // moved to the first record
  EXPECT_EQ(Walk(ds), (Names{"Gamma", "beta"}));
  ds->SetFilterText("");
  EXPECT_EQ(ds->ExpressionFilter(), nullptr);
  EXPECT_EQ(Walk(ds).size(), 4u);
  ds->SetFilterText("NAME = 'beta'");
  ds->SetFilterOptions(foCaseInsensitive);
  EXPECT_EQ(Walk(ds), (Names{"Beta", "beta"}));
  ds->SetFiltered(false);
  EXPECT_EQ(Walk(ds).size(), 4u);
}

TEST_F(DBIMem, ExpressionFilterSetBeforeOpenIsMadeAtOpen) {
  ds->SetFilterText("ID >= 3");
  ds->SetFiltered(true);
  ds->Open();
  EXPECT_EQ(Walk(ds), (Names{"Gamma", "beta"}));
}

TEST_F(DBIMem, EventFilterJudgesTheRecordItIsGiven) {
  ds->Open();
  ds->SetFiltered(true);
  ds->SetOnFilterRecord([](TDataSet& d, bool& accept) { accept = d.FieldByName("ID")->AsInteger() % 2 == 0; });
  EXPECT_NE(ds->CallbackFilter(), nullptr);
  EXPECT_EQ(Walk(ds), (Names{"Beta", "beta"}));
  ds->SetOnFilterRecord(nullptr);
  EXPECT_EQ(ds->CallbackFilter(), nullptr);
  EXPECT_EQ(Walk(ds).size(), 4u);
}

TEST_F(DBIMem, EventFilterFailureIsShownAndTheAcceptValueStands) {
  ui::ScopedScriptedUi ui;
  ds->Open();
  ds->SetFiltered(true);
  ds->SetOnFilterRecord([](TDataSet& d, bool& accept) {
    accept = d.FieldByName("ID")->AsInteger() != 2;
    if (d.FieldByName("ID")->AsInteger() >= 3) throw EDatabaseError("filter failed");
  });
  EXPECT_EQ(Walk(ds), (Names{"Alpha", "Gamma", "beta"}));
  ASSERT_FALSE(ui->boxes().empty());
  EXPECT_EQ(ui->boxes()[0].text, "filter failed");
}

// Whatever a filter event raises passes on, and the dataset leaves the filter state it
// judged the record in.
TEST_F(DBIMem, AFilterEventThatRaisesAnythingLeavesTheFilterState) {
  bool explode = false;
  ds->Open();
  ds->SetOnFilterRecord([&](TDataSet&, bool&) {
    if (explode) throw 7;
  });
  ds->SetFiltered(true);
  explode = true;
  EXPECT_THROW(ds->Next(), int);
  EXPECT_EQ(ds->State(), dsBrowse);
  explode = false;
  EXPECT_EQ(Walk(ds).size(), 4u);
}

TVirtEng* streamEngine = nullptr;

class TTestBlobStream : public TqlBlobStream {
 public:
  using TqlBlobStream::TqlBlobStream;
  TVirtEng* Engine() override { return streamEngine; }
};

// A write the cursor took is a change of the record, even when reading the blob's new size
// back fails: the field is marked modified, so the post does not leave the change out.
TEST_F(DBIMem, ABlobWriteTheCursorTookMarksTheFieldModifiedWhateverFollows) {
  descriptors.push_back(Desc("NOTE", 3, 40, 23));
  streamEngine = engine.get();
  ds->Open();
  TShapedTable* table = lastTable;
  ds->Edit();
  auto* note = dynamic_cast<TBlobField*>(ds->FieldByName("NOTE"));
  ASSERT_NE(note, nullptr);
  {
    // Read and write: opening truncates nothing, so the write is the stream's only change.
    auto stream = TqlBlobStream::Create<TTestBlobStream>(note, bmReadWrite);
    table->failBlobSize = true;
    EXPECT_THROW(stream->Write("abc", 3), ETDBEngineError);
    table->failBlobSize = false;
  }
  EXPECT_EQ(table->blob, "abc");
  EXPECT_TRUE(note->Modified());
  ds->Cancel();
}

// A search runs the filters over a record the cursor reads, so an expression filter finds.
TEST_F(DBIMem, FindRecordRunsTheFiltersOnARecord) {
  ds->Open();
  ds->SetFilterText("NAME = 'Gamma' OR NAME = 'beta'");
  EXPECT_TRUE(ds->FindFirst());
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 3);
  EXPECT_TRUE(ds->FindNext());
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 4);
  EXPECT_FALSE(ds->FindNext());
  EXPECT_TRUE(ds->FindPrior());
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 3);
  EXPECT_TRUE(ds->FindLast());
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 4);
  EXPECT_EQ(Walk(ds).size(), 4u);  // the filters are off again
}

TEST_F(DBIMem, FiltersASearchSwitchedOnAreOffAgainWhenItRaises) {
  bool explode = true;
  ds->Open();
  ds->SetOnFilterRecord([&](TDataSet&, bool& accept) {
    if (explode) throw 7;  // not an exception of the class library: it leaves the search
    accept = false;
  });
  EXPECT_THROW(ds->FindFirst(), int);
  explode = false;
  EXPECT_EQ(Walk(ds).size(), 4u);
}

// A bookmark check reads the record into a buffer of its own: a cursor that fetches into
// the caller's buffer has one to fill.
TEST_F(DBIMem, BookmarkChecksReadTheRecord) {
  ds->Open();
  const TBookmark alpha = ds->GetBookmark();
  ds->Locate("ID", Variant::FromInteger(3), 0);
  const TBookmark gamma = ds->GetBookmark();
  EXPECT_TRUE(ds->BookmarkValid(alpha.data()));
  EXPECT_TRUE(ds->BookmarkValid(gamma.data()));
  EXPECT_EQ(ds->CompareBookmarks(nullptr, nullptr), 0);
  EXPECT_EQ(ds->CompareBookmarks(nullptr, gamma.data()), 1);
  EXPECT_EQ(ds->CompareBookmarks(gamma.data(), nullptr), -1);
  EXPECT_EQ(ds->CompareBookmarks(gamma.data(), gamma.data()), 0);
  EXPECT_EQ(ds->CompareBookmarks(alpha.data(), gamma.data()), -1);
  ds->GotoBookmark(alpha);
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Alpha");
  ds->Delete();
  EXPECT_FALSE(ds->BookmarkValid(alpha.data()));
  ds->GotoBookmark(gamma);
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Gamma");
  ds->Close();
  EXPECT_FALSE(ds->BookmarkValid(gamma.data()));
}

TEST_F(DBIMem, CalculatedFieldsReadNullInFilterStateAndHoldTheirValueElsewhere) {
  ds->FieldDefs().Update();
  for (int i = 0; i < ds->FieldDefs().Count(); ++i) ds->FieldDefs().Items(i)->CreateField(ds);
  auto* twice = new TIntegerField(ds);
  twice->SetFieldName("TWICE");
  twice->SetFieldKind(fkCalculated);
  twice->SetDataSet(ds);
  ds->OnCalcFields = [](TDataSet& d) {
    d.FieldByName("TWICE")->SetAsInteger(2 * d.FieldByName("ID")->AsInteger());
  };
  std::vector<bool> nullInFilter;
  ds->SetOnFilterRecord([&](TDataSet& d, bool&) { nullInFilter.push_back(d.FieldByName("TWICE")->IsNull()); });
  ds->SetFiltered(true);
  ds->Open();
  EXPECT_EQ(ds->FieldByName("TWICE")->AsInteger(), 2);
  ds->Last();
  EXPECT_EQ(ds->FieldByName("TWICE")->AsInteger(), 8);
  ASSERT_FALSE(nullInFilter.empty());
  for (bool isNull : nullInFilter) EXPECT_TRUE(isNull);
  ds->SetFiltered(false);
  ds->OnCalcFields = nullptr;
  ds->First();
  EXPECT_TRUE(twice->IsNull());  // no handler, no value: the presence byte says so
}

TEST_F(DBIMem, BlockReadsHoldAtLeastOneRecordOfAnySize) {
  struct Case {
    int16_t width;  // the record's one string field, one byte for the terminator more
    int blockSize;
    int capacity;
  } cases[] = {{999, 100, 24}, {29999, 100, 1}, {3, 2, 2}};
  for (const Case& c : cases) {
    descriptors = {Desc("WIDE", 1, c.width)};
    TTestDataset* d = MakeDataset();
    configure = [](TShapedTable& t) {
      std::vector<uint8_t> record(t.GetRecordBufferSize());
      for (const char* text : {"a", "b", "c"}) {
        t.InitRecord(record.data());
        t.PutField(1, record.data(), Text(text, 30000).data());
        t.AddEntry(record.data(), nullptr);
      }
    };
    d->Open();
    d->SetBlockReadSize(c.blockSize);
    EXPECT_EQ(d->BlockCapacity(), c.capacity) << c.width;
    std::string seen;
    while (!d->Eof()) {
      seen += d->FieldByName("WIDE")->AsString();
      d->Next();
    }
    EXPECT_EQ(seen, "abc") << c.width;
    d->SetBlockReadSize(0);
    d->Close();
    configure = nullptr;
  }
}

TEST_F(DBIMem, BlockReadsOfRecordsOfSizeZeroAreRefused) {
  descriptors = {Desc("NOTHING", 99)};  // a field of no bytes: records of size 0
  ds->Open();
  EXPECT_EQ(DatabaseErrorOf([&] { ds->SetBlockReadSize(10); }), "Record size of 0 is not valid");
  EXPECT_EQ(ds->BlockReadSize(), 0);
}

TEST_F(DBIMem, OpenEndsWithTheErrorOfAFailedCursorPropertiesRead) {
  configure = [](TShapedTable& t) { t.failPropsOnce = true; };
  try {
    ds->Open();
    FAIL() << "opened";
  } catch (const ETDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), DBIERR_INVALIDHNDL);
  }
  EXPECT_FALSE(ds->Active());
  EXPECT_EQ(ds->Handle(), nullptr);
}

TEST_F(DBIMem, ADatasetWithoutACursorFailsToOpen) {
  TTestDataset* none = NewObject<TTestDataset>(nullptr, engine.get(), nullptr);
  datasets.push_back(none);
  try {
    none->Open();
    FAIL() << "opened";
  } catch (const ENoResultSet& e) {
    EXPECT_EQ(e.Message(), "Error creating cursor handle");
  }
  EXPECT_FALSE(none->Active());
}

TEST_F(DBIMem, OldValuesOfACachedEditComeFromTheBaseRecord) {
  ds->SetCachedUpdates(true);
  ds->Open();
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("Changed");
  ds->Post();
  EXPECT_EQ(ds->GetStateFieldValue(dsOldValue, ds->FieldByName("NAME")), Variant::FromString("Alpha"));
  EXPECT_EQ(ds->GetStateFieldValue(dsNewValue, ds->FieldByName("NAME")), Variant::FromString("Changed"));
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Changed");
}

TEST_F(DBIMem, ConstraintsOnAModifiableCursorEndTheOpen) {
  ds->Constraints().Add()->CustomConstraint = "ID > 0";
  try {
    ds->Open();
    FAIL() << "opened";
  } catch (const ETDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), DBIERR_NA);
  }
  EXPECT_FALSE(ds->Active());
}

TEST_F(DBIMem, KeyRangeWorkAreaHoldsKeyAndTerminatorForEveryKeySize) {
  for (uint16_t length : {uint16_t{0}, uint16_t{4}}) {
    configure = [length](TShapedTable& t) {
      t.withIndex = true;
      t.keyLength = length;
    };
    auto [master, detail] = OpenMasterAndDetail();
    TShapedTable* table = lastTable;
    EXPECT_EQ(detail->KeySize(), length);
    EXPECT_EQ(detail->IndexFieldCount(), 1);
    EXPECT_TRUE(detail->GetIsIndexField(detail->FieldByName("ID")));
    EXPECT_FALSE(detail->GetIsIndexField(detail->FieldByName("NAME")));
    detail->SetLinkRange({master->FieldByName("ID")});
    EXPECT_EQ(detail->KeyHeader(kiRangeStart).FieldCount, 1);
    EXPECT_EQ(detail->KeyHeader(kiRangeEnd).Modified, 1);
    EXPECT_TRUE(detail->ApplyKeyRange());
    EXPECT_EQ(table->setRangeCalls, 1);
    EXPECT_TRUE(table->rangeHadStartKey);
    EXPECT_FALSE(detail->ApplyKeyRange());  // unchanged buffers: nothing to do
    EXPECT_EQ(table->setRangeCalls, 1);
    EXPECT_TRUE(detail->ClearKeyRange());
    EXPECT_FALSE(detail->ClearKeyRange());
    EXPECT_EQ(DatabaseErrorOf([&] { detail->IndexFieldByPosition(1); }), "Field index out of range");
    master->Close();
    detail->Close();
  }
}

// A range the cursor refuses is not taken for the current one: the same range applied again
// reaches the cursor.
TEST_F(DBIMem, ARefusedRangeCanBeAppliedAgain) {
  configure = [](TShapedTable& t) { t.withIndex = true; };
  auto [master, detail] = OpenMasterAndDetail();
  TShapedTable* table = lastTable;
  detail->SetLinkRange({master->FieldByName("ID")});
  table->refuseRangeOnce = true;
  EXPECT_THROW(detail->ApplyKeyRange(), ETDBEngineError);
  EXPECT_EQ(detail->KeyHeader(kiCurRangeStart).Modified, 0);
  EXPECT_TRUE(detail->ApplyKeyRange());
  EXPECT_EQ(table->setRangeCalls, 2);
  EXPECT_TRUE(table->rangeHadStartKey);
  EXPECT_EQ(detail->KeyHeader(kiCurRangeStart).Modified, 1);
  EXPECT_FALSE(detail->ApplyKeyRange());
  master->Close();
  detail->Close();
}

TEST_F(DBIMem, KeyStateAcceptsOnlyIndexFields) {
  configure = [](TShapedTable& t) { t.withIndex = true; };
  ds->Open();
  const TDataSetState saved = ds->SetTempState(dsSetKey);
  // The key state edits the range start, as the table's range setting does.
  ds->SetLinkRange({});
  EXPECT_EQ(DatabaseErrorOf([&] { ds->FieldByName("NAME")->SetAsString("x"); }),
            "Field 'NAME' is not indexed and cannot be modified");
  ds->RestoreState(saved);
}

TEST_F(DBIMem, LocateAndLookupFindByValue) {
  ds->Open();
  EXPECT_TRUE(ds->Locate("NAME", Variant::FromString("Gamma"), 0));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 3);
  EXPECT_TRUE(ds->Locate("NAME", Variant::FromString("BETA"), loCaseInsensitive));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 2);
  EXPECT_TRUE(ds->Locate("NAME", Variant::FromString("Gam"), loPartialKey));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 3);
  EXPECT_FALSE(ds->Locate("NAME", Variant::FromString("Gam"), 0));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 3);  // a failed search leaves the record
  EXPECT_TRUE(ds->Locate("ID;NAME", Variant::FromArray({Variant::FromInteger(4), Variant::FromString("beta")}), 0));
  EXPECT_EQ(ds->FieldByName("AMOUNT")->AsFloat(), 35);
  EXPECT_EQ(ds->Lookup("NAME", Variant::FromString("Beta"), "AMOUNT"), Variant::FromDouble(15));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 4);  // a lookup does not move
  EXPECT_TRUE(VarIsNull(ds->Lookup("NAME", Variant::FromString("Zeta"), "AMOUNT")));
  ds->SetCachedUpdates(true);  // the lookup filter serves cached updates too
  EXPECT_TRUE(ds->Locate("NAME", Variant::FromString("Alpha"), 0));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1);
}

// A search keeps its key fields from one call to the next; a field renamed, or the fields
// made again by a reopen, are found afresh.
TEST_F(DBIMem, LocateFindsTheKeyFieldsAsTheyStandNow) {
  ds->Open();
  ASSERT_TRUE(ds->Locate("NAME", Variant::FromString("Gamma"), 0));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 3);
  ds->FieldByName("NAME")->SetFieldName("LABEL");
  EXPECT_EQ(DatabaseErrorOf([&] { ds->Locate("NAME", Variant::FromString("Beta"), 0); }),
            "Field 'NAME' not found");
  ds->FieldByName("LABEL")->SetFieldName("NAME");
  EXPECT_TRUE(ds->Locate("NAME", Variant::FromString("Alpha"), 0));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1);
  ds->Close();
  ds->Open();  // fields of their own again, named as the cursor names them
  EXPECT_TRUE(ds->Locate("NAME", Variant::FromString("Beta"), 0));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 2);
  EXPECT_EQ(ds->Lookup("NAME", Variant::FromString("Gamma"), "AMOUNT"), Variant::FromDouble(25));
}

// A field renamed while the dataset is open is still the cursor's field of its own name:
// a search by value (the lookup filter, here and under cached updates) and a filter text
// find the field, not a text of the new name.
TEST_F(DBIMem, SearchesAndFiltersOnARenamedFieldReadTheField) {
  ds->Open();
  ds->FieldByName("NAME")->SetFieldName("LABEL");
  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached updates" : "plain");
    ds->SetCachedUpdates(cached);
    ds->First();
    EXPECT_TRUE(ds->Locate("LABEL", Variant::FromString("Gamma"), 0));
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 3);
    EXPECT_TRUE(ds->Locate("ID;LABEL", Variant::FromArray({Variant::FromInteger(4), Variant::FromString("BETA")}),
                           loCaseInsensitive));
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 4);
    EXPECT_FALSE(ds->Locate("LABEL", Variant::FromString("LABEL"), 0));  // no record holds it
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 4);
    EXPECT_EQ(ds->Lookup("LABEL", Variant::FromString("Alpha"), "AMOUNT"), Variant::FromDouble(5));
  }
  ds->SetCachedUpdates(false);
  ds->SetFilterText("LABEL = 'Beta'");
  ds->SetFiltered(true);
  Names kept;
  for (ds->First(); !ds->Eof(); ds->Next()) kept.push_back(ds->FieldByName("LABEL")->AsString());
  EXPECT_EQ(kept, (Names{"Beta"}));
}

TEST_F(DBIMem, CachedUpdatesSwitchTheCursorAndGateTheStateValues) {
  ds->SetCachedUpdates(true);  // inactive: stored only
  EXPECT_TRUE(ds->CachedUpdates());
  ds->SetCachedUpdates(false);
  ds->Open();
  TBaseTable* plain = ds->Handle();
  EXPECT_EQ(DatabaseErrorOf([&] { ds->GetStateFieldValue(dsOldValue, ds->FieldByName("ID")); }),
            "Not in cached update mode");
  EXPECT_EQ(ds->UpdateStatus(), usUnmodified);
  ds->SetCachedUpdates(true);
  EXPECT_NE(ds->Handle(), plain);  // the cache cursor wraps the table's
  ASSERT_NE(ds->UpdateBuffer(), nullptr);
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("Cached");
  ds->Post();
  EXPECT_EQ(ds->UpdateStatus(), usModified);
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Cached");
  EXPECT_EQ(Walk(ds), (Names{"Cached", "Beta", "Gamma", "beta"}));
  ds->SetCachedUpdates(false);
  EXPECT_EQ(ds->UpdateBuffer(), nullptr);
}

// A closed dataset has no record buffers: in cached-update mode it reports no change rather
// than reading a buffer it does not have.
TEST_F(DBIMem, UpdateStatusOfAClosedCachedDatasetIsUnmodified) {
  ds->SetCachedUpdates(true);
  EXPECT_EQ(ds->UpdateStatus(), usUnmodified);
  ds->Open();
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("Cached");
  ds->Post();
  EXPECT_EQ(ds->UpdateStatus(), usModified);
  ds->Close();
  EXPECT_EQ(ds->UpdateStatus(), usUnmodified);
}

TEST_F(DBIMem, UpdateCallbackWithoutHandlersAbortsWithTheEngineError) {
  ui::ScopedScriptedUi ui;
  ds->SetCachedUpdates(true);
  ds->Open();
  TDBIUpdateBuffer* buffer = ds->UpdateBuffer();
  buffer->Operation = 1;
  buffer->ErrorCode = DBIERR_KEYVIOL;
  EXPECT_EQ(ds->UpdateCallback(), 2);
  EXPECT_EQ(buffer->ErrorCode, 0x3306);
  EXPECT_EQ(ui->boxes().size(), 1u);

  TCachedUpdateKind seen = ukDelete;
  ds->OnUpdateRecord = [&](TDataSet&, TCachedUpdateKind kind, TUpdateAction& action) {
    seen = kind;
    action = uaSkip;
  };
  buffer->Operation = 2;
  EXPECT_EQ(ds->UpdateCallback(), 7);
  EXPECT_EQ(seen, ukInsert);

  ds->OnUpdateRecord = [](TDataSet&, TCachedUpdateKind, TUpdateAction&) { throw EDatabaseError("no"); };
  ds->SetOnUpdateError([](TDataSet&, EDatabaseError&, TCachedUpdateKind, TUpdateAction& action) { action = uaRetry; });
  EXPECT_EQ(ds->UpdateCallback(), 8);
}

TEST_F(DBIMem, TheLibrarysOwnEngineErrorLeavesTheUpdateErrorCode) {
  // Only the class library's engine error carries a code for the buffer; the library's own
  // is a database error like any other, whether an update handler or an update object
  // raises it.
  ds->SetCachedUpdates(true);
  ds->Open();
  TDBIUpdateBuffer* buffer = ds->UpdateBuffer();
  buffer->Operation = 1;
  ds->SetOnUpdateError([](TDataSet&, EDatabaseError& e, TCachedUpdateKind, TUpdateAction& action) {
    EXPECT_NE(dynamic_cast<ETDBEngineError*>(&e), nullptr);
    action = uaSkip;
  });
  buffer->ErrorCode = 0x2601;
  ds->OnUpdateRecord = [](TDataSet&, TCachedUpdateKind, TUpdateAction&) { throw ETDBEngineError(nullptr, 0x2C05); };
  EXPECT_EQ(ds->UpdateCallback(), 7);
  EXPECT_EQ(buffer->ErrorCode, 0x2601);

  struct TRaisingUpdateObject : TTDataSetUpdateObject {
    using TTDataSetUpdateObject::TTDataSetUpdateObject;
    TDataSet* GetDataSet() override { return nullptr; }
    void SetDataSet(TDataSet*) override {}
    void Apply(TCachedUpdateKind) override { throw ETDBEngineError(nullptr, 0x2C05); }
  } update(nullptr);
  ds->OnUpdateRecord = nullptr;
  ds->SetUpdateObject(&update);
  EXPECT_EQ(ds->UpdateCallback(), 7);
  EXPECT_EQ(buffer->ErrorCode, 0x2601);
  ds->SetUpdateObject(nullptr);
}

TEST_F(DBIMem, AnExceptionFromTheUpdateErrorHandlerEndsTheUpdateCallback) {
  ds->SetCachedUpdates(true);
  ds->Open();
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("Posted");
  ds->Post();
  TDBIUpdateBuffer* buffer = ds->UpdateBuffer();
  buffer->Operation = 1;
  ds->OnUpdateRecord = [](TDataSet&, TCachedUpdateKind, TUpdateAction&) { throw EDatabaseError("refused"); };
  struct Thrown {};
  const std::vector<std::function<void()>> raisers = {
      [] { throw EDatabaseError("handler failed"); },
      [] { throw Thrown{}; },
  };
  for (size_t i = 0; i < raisers.size(); ++i) {
    ds->SetOnUpdateError([&](TDataSet&, EDatabaseError&, TCachedUpdateKind, TUpdateAction&) { raisers[i](); });
    bool raised = false;
    try {
      ds->UpdateCallback();
    } catch (...) {
      raised = true;
    }
    EXPECT_TRUE(raised) << i;
    // Outside the callback a field's new value is the record as posted.
    EXPECT_EQ(VarToStr(ds->FieldByName("NAME")->NewValue()), "Posted") << i;
  }
}

class TTestUpdateObject : public TTDataSetUpdateObject {
 public:
  using TTDataSetUpdateObject::TTDataSetUpdateObject;
  TDataSet* GetDataSet() override { return dataSet; }
  void SetDataSet(TDataSet* value) override { dataSet = value; }
  void Apply(TCachedUpdateKind kind) override { applied.push_back(kind); }
  TDataSet* dataSet = nullptr;
  std::vector<TCachedUpdateKind> applied;
};

TEST_F(DBIMem, AnUpdateObjectServesOneDatasetAndAppliesItsUpdates) {
  TTestUpdateObject update(nullptr);
  TTestDataset* other = MakeDataset();
  other->SetUpdateObject(&update);
  EXPECT_EQ(update.dataSet, other);
  ds->SetUpdateObject(&update);
  EXPECT_EQ(update.dataSet, ds);
  EXPECT_EQ(other->UpdateObject(), nullptr);
  ds->SetCachedUpdates(true);
  ds->Open();
  EXPECT_TRUE(ds->CanModify());
  ds->UpdateBuffer()->Operation = 3;
  EXPECT_EQ(ds->UpdateCallback(), 6);
  EXPECT_EQ(update.applied, std::vector<TCachedUpdateKind>{ukDelete});
  ds->Close();
  ds->SetUpdateObject(nullptr);
  EXPECT_EQ(update.dataSet, nullptr);
}

TEST_F(DBIMem, ConstraintRequestsAnswerFromFieldsAndTableConstraints) {
  ds->FieldDefs().Update();
  for (int i = 0; i < ds->FieldDefs().Count(); ++i) ds->FieldDefs().Items(i)->CreateField(ds);
  ds->FieldByName("NAME")->DefaultExpression = "'none'";
  ds->FieldByName("ID")->CustomConstraint = "ID > 0";
  ds->FieldByName("ID")->ConstraintErrorMessage = "positive";
  ds->Constraints().Add()->ImportedConstraint = "AMOUNT < 100";
  struct {
    int32_t number;
    char name[32];
    char text1[8193];
    char text2[8193];
    char message1[128];
    char message2[128];
    int32_t required;
  } info{};
  std::strcpy(info.name, "NAME");
  EXPECT_EQ(ds->ConstraintRequest(4, &info), 0);
  EXPECT_STREQ(info.text1, "'none'");
  std::strcpy(info.name, "ID");
  EXPECT_EQ(ds->ConstraintRequest(5, &info), 0);
  EXPECT_STREQ(info.text2, "ID > 0");
  EXPECT_STREQ(info.message2, "positive");
  EXPECT_EQ(info.required, 0);
  std::strcpy(info.name, "AMOUNT");
  EXPECT_EQ(ds->ConstraintRequest(5, &info), DBIERR_NA);
  info.number = 1;
  EXPECT_EQ(ds->ConstraintRequest(6, &info), 0);
  EXPECT_STREQ(info.text1, "AMOUNT < 100");
  EXPECT_EQ(ds->ConstraintRequest(7, &info), 0);
  EXPECT_EQ(info.number, 1);
  EXPECT_EQ(ds->ConstraintRequest(3, &info), DBIERR_NA);
}

}  // namespace
