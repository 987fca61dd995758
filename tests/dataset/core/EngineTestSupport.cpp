/*
 * Implements the test catalogue and an in-memory database that opens tables from it. The catalogue
 * is a function-local static vector. OpenTable finds an entry by name or path, records the open,
 * and builds a TTestTable whose records are the entry's ids appended in order. TTestTable holds a
 * reference to its entry, so index queries, index changes and emptying act on the catalogue
 * itself; the entry must therefore outlive the cursor, and the vector must not grow while a cursor
 * refers into it. The failing sessions raise fixed errors during startup or from GetInfo.
 */
#include "EngineTestSupport.h"

#include <strings.h>

#include <cstring>

#include "binding/BseUtils.h"
#include "binding/BtrErrs.h"
#include "tests/dataset/support/FieldDescs.h"

namespace testing_engine {

// A function-local static, built on first use; its entries persist from one test to the next until
// a test changes them.
std::vector<TStoredTable>& Catalog() {
  static std::vector<TStoredTable> catalog;
  return catalog;
}

TStoredTable* FindStored(const char* name) {
  // Whether name is a path decides the column matched: Path for a path, Name otherwise, both
  // compared without regard to case; the first match wins, so a duplicate hides later entries.
  const bool byPath = IsPathName(name, true);
  for (TStoredTable& t : Catalog())
    if (strcasecmp((byPath ? t.Path : t.Name).c_str(), name) == 0) return &t;
  return nullptr;
}

TIndexDesc MakeIndex(const char* name, uint16_t number) {
  TIndexDesc d = {};
  // The descriptor is zeroed first and strncpy copies at most size-1 bytes, so Name always ends in
  // a zero and longer names are cut.
  std::strncpy(d.Name, name, sizeof d.Name - 1);
  d.IndexNumber = number;
  d.KeyFieldCount = 1;
  d.KeyFields[0] = 1;
  // Four bytes, the size of the int32 id each record holds in key field 1.
  d.KeyLength = 4;
  d.Maintained = 1;
  return d;
}

TStoredTable FeesTable(std::vector<TIndexDesc> indexes) {
  TStoredTable fees;
  fees.Name = "FEES";
  fees.Path = "/data/fees.dat";
  fees.Indexes = std::move(indexes);
  fees.Ids = {1, 2, 3};
  return fees;
}

namespace {
// The table's one field, fresh for each table: TMemTable completes the descriptor in place
// while it is built.
TFieldDesc* IdField() {
  static TFieldDesc d;
  d = dataset_test::FieldDesc("ID", 6).Number(1);
  return &d;
}
}  // namespace

TTestTable::TTestTable(TBapiListItem* database, TStoredTable& stored, const TTableOpenArgs& args,
                       TQueltCollection* collection)
    : TMemTable(database, nullptr, IdField(), 0, 1, stored.Name.c_str(), collection),
      stored_(stored),
      unidirectional_(args.Unidirectional) {
  // The modes come from the caller's open arguments; the unidirectional flag is only stored for
  // Unidirectional() to report.
  SetOpenMode(args.OpenMode);
  SetShareMode(args.ShareMode);
}

void TTestTable::GetCursorProps(TCursorProps& props) {
  TMemTable::GetCursorProps(props);
  // The count is taken from the catalogue entry, so indexes added or dropped through any cursor
  // over it show here.
  props.IndexCount = static_cast<uint16_t>(stored_.Indexes.size());
}

void TTestTable::GetIndexDescription(uint16_t indexNumber, TIndexDesc& descriptor) {
  // indexNumber is a zero-based position in the entry's list, not the descriptor's IndexNumber;
  // anything past the end raises NOSUCHINDEX.
  if (indexNumber >= stored_.Indexes.size()) RaiseEngineError(DBIERR_NOSUCHINDEX);
  descriptor = stored_.Indexes[indexNumber];
}

void TTestTable::EmptyTableExclusive() {
  TMemTable::EmptyTableExclusive();
  // Clearing the ids means the next open of this entry appends no records; Emptied counts the
  // calls for tests to check.
  stored_.Ids.clear();
  ++stored_.Emptied;
}

void TTestTable::AddIndex(const TIndexDesc& descriptor, bool) {
  // Appended with no check for a repeated name or number; the flag is ignored.
  stored_.Indexes.push_back(descriptor);
}

void TTestTable::DropIndex(const char*, const char*, uint16_t indexNumber) {
  if (indexNumber >= stored_.Indexes.size()) RaiseEngineError(DBIERR_NOSUCHINDEX);
  // Removes by position, so each later index moves down one place.
  stored_.Indexes.erase(stored_.Indexes.begin() + indexNumber);
}

void TTestDatabase::OpenTable(const char* tableName, const TTableOpenArgs& args,
                              TBaseTable*& cursor) {
  // Cleared first so the caller holds null if any check below raises.
  cursor = nullptr;
  CheckParam(tableName);
  std::string name(tableName);
  // Per the header, only the part before a ';' is looked up, so "FEES;1" finds FEES.
  StrCutAt(name.data(), ';');
  TStoredTable* stored = FindStored(name.c_str());
  if (!stored) RaiseEngineErrorContext(DBIERR_NOSUCHTABLE, name);
  // Recorded before the cursor is built, so an open that later fails still counts, and LastArgs
  // holds its arguments.
  ++stored->Opens;
  stored->LastArgs = args;
  auto* table = NewObject<TTestTable>(this, *stored, args, &Cursors());
  table->SetPath(stored->Path);
  table->OpenCursor();
  // Each id becomes one single-field record, in catalogue order.
  for (int32_t id : stored->Ids) table->AppendRecord(&id);
  // Positions before the first record, so the first fetch from a FeesTable returns id 1.
  table->SetToBegin();
  cursor = table;
}

void TTestDatabase::OpenTableList(bool, const char*, bool, TBaseTable*& cursor) {
  // One zeroed record of kTableNameMax+1 bytes per entry; strncpy copies at most kTableNameMax, so
  // the last byte of each record stays zero.
  std::vector<char> rows(Catalog().size() * (kTableNameMax + 1), 0);
  for (size_t i = 0; i < Catalog().size(); ++i)
    std::strncpy(&rows[i * (kTableNameMax + 1)], Catalog()[i].Name.c_str(), kTableNameMax);
  cursor = NewObject<TNameListTable>(this, static_cast<uint16_t>(Catalog().size()), rows.data(),
                                     &Cursors());
}

void TTestDatabase::OpenFieldList(const char*, const char*, bool, TBaseTable*& cursor) {
  cursor = nullptr;
  RaiseEngineError(DBIERR_NOTSUPPORTED);
}

int16_t& FailingStatus() {
  // The status used when no test assigns another through the returned reference; an assigned value
  // persists for later tests.
  static int16_t status = 20;
  return status;
}

// Per the header, this runs while the session is being constructed, so the failing session's
// construction raises this status.
void TFailingSession::InstallRegistryRoot() { RaiseBtrieveErrorKey(FailingStatus(), "opts"); }

// An EListError rather than an engine error, so tests can see how errors of another family pass
// through the session.
void TForeignErrorSession::GetInfo(TSessionInfo&) { throw EListError("list index out of bounds"); }

}  // namespace testing_engine
