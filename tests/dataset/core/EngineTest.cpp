// The engine facade: sessions made and closed through it, forwarding with the exception-to-
// code rule and its error stack, handle checks, database-name cleaning and the error texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CoreTestSupport.h"
#include "EngineTestSupport.h"
#include "binding/BtrErrs.h"

namespace {

using testing_core::CodeOf;
using namespace testing_engine;

// The catalog holds FEES with the single index BYID, and the facade builds its sessions through
// CreateListItem<TTestSession>.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Catalog() = {FeesTable({MakeIndex("BYID", 0)})};
    engine_ = MakeObject<TVirtEng>(&CreateListItem<TTestSession>, nullptr, nullptr, 400, nullptr);
  }
  void TearDown() override { Catalog().clear(); }

  // The facade returns a code instead of raising. EXPECT rather than ASSERT lets the helper still
  // return the possibly null database.
  TBaseDatabase* OpenData() {
    TBaseDatabase* db = nullptr;
    EXPECT_EQ(engine_->OpenDatabase("/data", nullptr, 0, 0, nullptr, 0, nullptr, nullptr, db), 0);
    return db;
  }
  TBaseTable* OpenFees(TBaseDatabase* db) {
    TBaseTable* cursor = nullptr;
    EXPECT_EQ(engine_->OpenTable(db, "FEES", TTableOpenArgs{}, cursor), 0);
    return cursor;
  }
  // The newest error entry.
  TErrorStackEntry Newest() {
    TErrorStackEntry entry = {};
    EXPECT_TRUE(engine_->ErrorStack().GetEntry(1, entry));
    return entry;
  }

  // Declared before engine_, so it is constructed first and destroyed after the facade, because
  // members are destroyed in reverse order.
  test_support::TempRegistry registry_;
  TObjectPtr<TVirtEng> engine_;
};

// Building the facade creates one session right away. Its owner is the facade, and no error is
// recorded.
TEST_F(EngineTest, TheFirstSessionIsMadeAtOnceAndIsCurrent) {
  ASSERT_NE(engine_->CurrentSession(), nullptr);
  EXPECT_EQ(engine_->Sessions().Count(), 1);
  EXPECT_EQ(engine_->CurrentSession()->Owner(), engine_.get());
  TBaseSession* current = nullptr;
  EXPECT_EQ(engine_->GetCurrentSession(current), 0);
  EXPECT_EQ(current, engine_->CurrentSession());
  EXPECT_FALSE(engine_->ErrorStack().HasErrors());
}

TEST_F(EngineTest, AFacadeWhoseFirstSessionFailsStillExistsWithoutACurrentSession) {
  // Setting FailingStatus to 20 makes the first session fail. The facade is still built, with no
  // session and one error entry for native 20 mapped to NOTINITIALIZED.
  FailingStatus() = 20;
  auto engine = MakeObject<TVirtEng>(&CreateListItem<TFailingSession>, nullptr, nullptr);
  EXPECT_EQ(engine->CurrentSession(), nullptr);
  EXPECT_EQ(engine->Sessions().Count(), 0);
  ASSERT_EQ(engine->ErrorStack().Count(), 1);
  TErrorStackEntry entry = {};
  engine->ErrorStack().GetEntry(1, entry);
  EXPECT_EQ(+entry.nativeCode, 20);
  EXPECT_EQ(+entry.errorCode, DBIERR_NOTINITIALIZED);
  // Session operations without a session give an invalid handle, not a crash.
  TSessionInfo info;
  // With no current session, session calls return INVALIDHNDL instead of dereferencing a null
  // session.
  EXPECT_EQ(engine->GetSessionInfo(info), DBIERR_INVALIDHNDL);
  TBaseDatabase* db = nullptr;
  EXPECT_EQ(engine->OpenDatabase("/data", nullptr, 0, 0, nullptr, 0, nullptr, nullptr, db),
            DBIERR_INVALIDHNDL);
  EXPECT_EQ(engine->SetPrivateDirectory("/tmp"), 0);  // nothing to do
}

TEST_F(EngineTest, AFailureWhoseStatusMapsToNoCodeIsStillAFailure) {
  // The status map gives -101 the code 0, but the facade must still report a failure.
  FailingStatus() = -101;  // mapped to 0 by the status map
  ASSERT_EQ(EBtrieveEngineError(-101).ErrorCode(), 0);
  auto engine = MakeObject<TVirtEng>(&CreateListItem<TFailingSession>, nullptr, nullptr);
  TBaseSession* session = nullptr;
  const uint16_t code = engine->CreateSession("again", session, nullptr);
  // A nonzero code comes back even though the status map said 0, and the session pointer stays
  // nullptr.
  EXPECT_NE(code, 0);
  EXPECT_EQ(session, nullptr);
  const TErrorStackEntry entry = [&] {
    TErrorStackEntry e = {};
    engine->ErrorStack().GetEntry(1, e);
    return e;
  }();
  // The stored entry carries the code the caller received, the raw status -101, and that code's
  // name.
  EXPECT_EQ(+entry.errorCode, code);  // the entry says what the caller was told
  EXPECT_EQ(+entry.nativeCode, -101);
  EXPECT_STREQ(entry.codeName, DbiErrorName(code).c_str());
}

// The error stack keeps one entry. After two failures, only the second (UNKNOWNDB, with context
// NOALIAS) is left.
TEST_F(EngineTest, OnlyTheLastFailureIsKept) {
  TBaseDatabase* db = OpenData();
  TBaseTable* cursor = nullptr;
  EXPECT_EQ(engine_->OpenTable(db, "LEDGER", TTableOpenArgs{}, cursor), DBIERR_NOSUCHTABLE);
  TBaseDatabase* other = nullptr;
  EXPECT_EQ(engine_->OpenDatabase("NOALIAS", nullptr, 0, 0, nullptr, 0, nullptr, nullptr, other),
            DBIERR_UNKNOWNDB);
  ASSERT_EQ(engine_->ErrorStack().Count(), 1);
  EXPECT_EQ(+Newest().errorCode, DBIERR_UNKNOWNDB);
  EXPECT_STREQ(Newest().context, "NOALIAS");
  // A success leaves the entry in place.
  cursor = OpenFees(db);
  EXPECT_EQ(engine_->ErrorStack().Count(), 1);
}

TEST_F(EngineTest, PriorAtTheFirstRecordIsBOFAndNextAtTheLastIsEOF) {
  TBaseTable* cursor = OpenFees(OpenData());
  uint8_t record[8];
  engine_->SetToBegin(cursor);
  EXPECT_EQ(engine_->GetNextRecord(cursor, 0, record, nullptr), 0);
  // After SetToBegin and one next, the cursor is on the first record, so a prior read gives BOF.
  // SetToEnd then one prior mirrors this with EOF.
  EXPECT_EQ(engine_->GetPriorRecord(cursor, 0, record, nullptr), DBIERR_BOF);
  engine_->SetToEnd(cursor);
  EXPECT_EQ(engine_->GetPriorRecord(cursor, 0, record, nullptr), 0);
  EXPECT_EQ(engine_->GetNextRecord(cursor, 0, record, nullptr), DBIERR_EOF);
  uint32_t count = 0;
  EXPECT_EQ(engine_->GetRecordCount(cursor, count), 0);
  // FeesTable's entry holds three records.
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(engine_->CloseCursor(cursor), 0);
  // CloseCursor resets the caller's handle through its reference parameter.
  EXPECT_EQ(cursor, nullptr);
}

TEST_F(EngineTest, MissingHandlesGiveInvalidHandle) {
  TBaseTable* none = nullptr;
  TBaseDatabase* noDb = nullptr;
  uint8_t buffer[64] = {};
  uint32_t count = 0;
  bool blank = false;
  TCursorProps props;
  TIndexDesc index;
  TFilterListItem* filter = nullptr;
  // Every call gets a missing cursor, database or session handle and must return INVALIDHNDL.
  const std::function<uint16_t()> calls[] = {
      [&] { return engine_->CloseCursor(none); },
      [&] { return engine_->CloneCursor(none, false, false, none); },
      [&] { return engine_->GetBookmark(none, buffer); },
      [&] { return engine_->SetToBookmark(none, buffer); },
      [&] { return engine_->SetToCursor(none, none); },
      [&] { return engine_->GetNextRecord(none, 0, buffer, nullptr); },
      [&] { return engine_->GetPriorRecord(none, 0, buffer, nullptr); },
      [&] { return engine_->GetRecord(none, 0, buffer, nullptr); },
      [&] { return engine_->InsertRecord(none, 0, buffer); },
      [&] { return engine_->ModifyRecord(none, buffer, false); },
      [&] { return engine_->DeleteRecord(none, buffer); },
      [&] { return engine_->GetRecordCount(none, count); },
      [&] { return engine_->GetCursorProps(none, props); },
      [&] { return engine_->GetIndexDescription(none, 0, index); },
      [&] { return engine_->GetField(none, 1, buffer, buffer, blank); },
      [&] { return engine_->AddFilter(none, 0, 0, false, buffer, nullptr, filter); },
      [&] { return engine_->BeginCachedUpdates(none); },
      [&] { return engine_->CloseDatabase(noDb); },
      [&] { return engine_->OpenTable(noDb, "FEES", TTableOpenArgs{}, none); },
      [&] { return engine_->OpenIndexList(noDb, "FEES", nullptr, none); },
      [&] { return engine_->SetDirectory(noDb, "/x"); },
      [&] { return engine_->SetCurrentSession(nullptr); },
      [&] { return engine_->CloseSession(nullptr); },
  };
  int i = 0;
  for (const auto& call : calls) EXPECT_EQ(call(), DBIERR_INVALIDHNDL) << "call " << i++;
  // The plain calls raise it.
  EXPECT_EQ(CodeOf([&] { engine_->SetToBegin(nullptr); }), DBIERR_INVALIDHNDL);
}

// A database that closes frees its cursors: their handles are refused as a nil one is.
TEST_F(EngineTest, HandlesWhoseObjectsAreGoneGiveInvalidHandle) {
  TBaseDatabase* db = OpenData();
  TBaseTable* cursor = OpenFees(db);
  // A copy is kept because CloseDatabase resets db to nullptr.
  TBaseDatabase* closed = db;
  uint8_t buffer[64] = {};
  uint16_t length = 0;
  ASSERT_EQ(engine_->GetNextRecord(cursor, 0, buffer, nullptr), 0);
  ASSERT_EQ(engine_->CloseDatabase(db), 0);
  // Closing the database freed the cursor. The facade recognises the handle as gone and does not
  // dereference it.
  EXPECT_EQ(engine_->GetNextRecord(cursor, 0, buffer, nullptr), DBIERR_INVALIDHNDL);
  EXPECT_EQ(engine_->ReleaseRecordLock(cursor, 0), DBIERR_INVALIDHNDL);
  EXPECT_EQ(CodeOf([&] { engine_->SetToBegin(cursor); }), DBIERR_INVALIDHNDL);
  // The generic property calls give INVALIDPARAM for a vanished object instead of INVALIDHNDL.
  EXPECT_EQ(engine_->GetObjectProp(cursor, 1, buffer, 8, length), DBIERR_INVALIDPARAM);
  EXPECT_EQ(engine_->SetObjectProp(cursor, 1, 0), DBIERR_INVALIDPARAM);
  EXPECT_EQ(engine_->CloseCursor(cursor), DBIERR_INVALIDHNDL);
  EXPECT_EQ(engine_->OpenTable(closed, "FEES", TTableOpenArgs{}, cursor), DBIERR_INVALIDHNDL);
  EXPECT_EQ(engine_->CloseDatabase(closed), DBIERR_INVALIDHNDL);
}

TEST_F(EngineTest, GenericPropertyCallsWithoutAnObjectGiveInvalidParamAndLeaveTheStack) {
  TBaseDatabase* db = nullptr;
  // This pushes an UNKNOWNDB entry, so the stack can show afterwards that the calls below left it
  // alone.
  engine_->OpenDatabase("NOALIAS", nullptr, 0, 0, nullptr, 0, nullptr, nullptr, db);
  uint8_t buffer[8];
  uint16_t length = 9;
  EXPECT_EQ(engine_->GetObjectProp(nullptr, 1, buffer, 8, length), DBIERR_INVALIDPARAM);
  // The length is reset from 9 to 0 even though the call fails.
  EXPECT_EQ(length, 0);
  EXPECT_EQ(engine_->SetObjectProp(nullptr, 1, 0), DBIERR_INVALIDPARAM);
  EXPECT_EQ(+Newest().errorCode, DBIERR_UNKNOWNDB);

  // The engine property, through the generic calls.
  EXPECT_EQ(engine_->SetObjectProp(engine_.get(), TVirtEng::kPropEngine, 77), 0);
  uint32_t value = 0;
  EXPECT_EQ(engine_->GetObjectProp(engine_.get(), TVirtEng::kPropEngine, &value, 4, length), 0);
  EXPECT_EQ(value, 77u);
  EXPECT_EQ(length, 4);
  // Any other property id on the engine raises NOTSUPPORTED.
  EXPECT_EQ(engine_->GetObjectProp(engine_.get(), 5, &value, 4, length), DBIERR_NOTSUPPORTED);

  TBapiListItem* owner = nullptr;
  TBaseDatabase* data = OpenData();
  // A database's session object is the current session.
  EXPECT_EQ(engine_->GetObjectFromObject(data, kObjectSession, owner), 0);
  EXPECT_EQ(owner, engine_->CurrentSession());
  // An object type other than kObjectSession gives INVALIDPARAM and resets owner to nullptr.
  EXPECT_EQ(engine_->GetObjectFromObject(data, 1, owner), DBIERR_INVALIDPARAM);
  EXPECT_EQ(owner, nullptr);
  EXPECT_EQ(engine_->GetObjectFromObject(nullptr, kObjectSession, owner), DBIERR_INVALIDHNDL);
}

// The cases show a closed bracket group and the one character after it being dropped wherever they
// stand. "x[G]yz" loses "[G]y", an unclosed "[Group" is kept, and a null name gives an empty
// string.
TEST(DatabaseNameTest, ABracketedGroupInFrontIsDropped) {
  const struct {
    const char* name;
    const char* cleaned;
  } cases[] = {
      {"[Group] Accounts", "Accounts"}, {"Accounts", "Accounts"}, {"[Group]", ""},
      {"[Group", "[Group"},             {"x[G]yz", "xz"},          {nullptr, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CleanDatabaseName(c.name), c.cleaned) << (c.name ? c.name : "(null)");
}

TEST_F(EngineTest, OpenDatabaseTakesTheNameWithoutItsGroup) {
  // The alias maps Accounts to the path /srv/acc through its PATH parameter.
  EXPECT_EQ(engine_->AddAlias("Accounts", "STANDARD", "PATH:\"/srv/acc\";", -1), 0);
  TBaseDatabase* db = nullptr;
  ASSERT_EQ(engine_->OpenDatabase("[Group] Accounts", nullptr, 0, 0, nullptr, 0, nullptr, nullptr,
                                  db),
            0);
  // The group is stripped before the alias lookup. The directory comes from the alias without an
  // added backslash, unlike the parameter-path opens.
  EXPECT_STREQ(db->Descriptor().Name, "Accounts");
  EXPECT_STREQ(db->Directory(), "/srv/acc");
  EXPECT_EQ(engine_->CloseDatabase(db), 0);
  // CloseDatabase resets the caller's handle to nullptr.
  EXPECT_EQ(db, nullptr);
}

TEST_F(EngineTest, WithoutNameOrTypeAPathParameterInAnyCaseSuppliesTheName) {
  char values[64] = {};
  std::strcpy(values, "bob");
  // Layout: "bob" and its terminator take bytes 0 to 3; "[G] /srv/x" is 10 characters plus a
  // terminator, matching the path field's length of 11 at offset 4.
  std::strcpy(values + 4, "[G] /srv/x");
  TFieldDesc params[2] = {};
  std::strcpy(params[0].FieldName, "USER NAME");
  params[0].FieldLength = 4;
  std::strcpy(params[1].FieldName, "path");
  params[1].FieldOffset = 4;
  params[1].FieldLength = 11;
  TBaseDatabase* db = nullptr;
  // There is no name and no type, so the lowercase "path" parameter supplies the database name.
  ASSERT_EQ(engine_->OpenDatabase(nullptr, nullptr, 0, 0, nullptr, 2, params, values, db), 0);
  EXPECT_STREQ(db->Directory(), "/srv/x\\");
  EXPECT_STREQ(values + 4, "/srv/x");  // cleaned in place
  EXPECT_STREQ(db->UserName(), "bob");
}

// The cleaned PATH value goes back into its own field: a value that fills the field gets no
// terminator past it, and a descriptor without a length ends at the value buffer's end.
TEST_F(EngineTest, ThePathWrittenBackStaysInItsFieldAndTheValueBuffer) {
  // Every byte starts as 'Z', so any write outside a field would show.
  std::vector<char> values(kParamValuesMax, 'Z');
  std::memcpy(values.data(), "/srv/y", 6);  // fills its 6-byte field
  // last places "/srv/z" in the buffer's final six bytes, with no terminator after it.
  const size_t last = kParamValuesMax - 6;
  std::memcpy(values.data() + last, "/srv/z", 6);  // runs to the buffer's end, unterminated
  struct Case {
    uint16_t offset, length;
    const char* directory;
  } cases[] = {{0, 6, "/srv/y\\"}, {static_cast<uint16_t>(last), 0, "/srv/z\\"}};
  for (const Case& c : cases) {
    TFieldDesc param = {};
    std::strcpy(param.FieldName, "PATH");
    param.FieldOffset = c.offset;
    param.FieldLength = c.length;
    TBaseDatabase* db = nullptr;
    ASSERT_EQ(engine_->OpenDatabase(nullptr, nullptr, 0, 0, nullptr, 1, &param, values.data(), db), 0);
    EXPECT_STREQ(db->Directory(), c.directory);
    EXPECT_EQ(engine_->CloseDatabase(db), 0);
  }
  // Byte 6 is still 'Z': the full 6-byte field got no terminator written after it.
  EXPECT_EQ(values[6], 'Z');
  EXPECT_EQ(std::string(values.data(), 6), "/srv/y");
  EXPECT_EQ(std::string(values.data() + last, 6), "/srv/z");
}

TEST_F(EngineTest, ErrorEntryTextAndSearchByCode) {
  TBaseDatabase* db = OpenData();
  TBaseTable* cursor = nullptr;
  const std::string longName(300, 'T');
  // The failed open records the 300-character name as the entry's context.
  engine_->OpenTable(db, longName.c_str(), TTableOpenArgs{}, cursor);
  char text[kErrorTextMax + 1];
  int32_t native = 5;
  EXPECT_EQ(engine_->GetErrorEntry(1, native, text), DBIERR_NOSUCHTABLE);
  // With no engine status behind the error, native is set to 0, overwriting the 5 it held.
  EXPECT_EQ(native, 0);
  // Expected text is the code line, then the context split into lines of 128 characters, all cut
  // to kErrorTextMax.
  const std::string expected = "DBI Error Code = DBIERR_NOSUCHTABLE\r\n" + longName.substr(0, 128) +
                               "\r\n" + longName.substr(128, 128);
  EXPECT_EQ(std::string(text), expected.substr(0, kErrorTextMax));
  std::strcpy(text, "kept");
  // The stack holds only one entry, so entry 2 returns 0 and leaves the text buffer untouched.
  EXPECT_EQ(engine_->GetErrorEntry(2, native, text), 0);
  EXPECT_STREQ(text, "kept");

  EXPECT_EQ(engine_->FindErrorText(DBIERR_NOSUCHTABLE, text), 0);
  EXPECT_EQ(std::string(text), expected.substr(0, kErrorTextMax));
  // No entry has this code, so the search returns INVALIDPARAM and empties the text.
  EXPECT_EQ(engine_->FindErrorText(DBIERR_INVALIDPARAM, text), DBIERR_INVALIDPARAM);
  EXPECT_STREQ(text, "");
}

TEST_F(EngineTest, ErrorEntryOfAnEngineStatusStartsWithItsMessage) {
  FailingStatus() = 20;
  auto engine = MakeObject<TVirtEng>(&CreateListItem<TFailingSession>, nullptr, nullptr);
  char text[kErrorTextMax + 1];
  int32_t native = 0;
  EXPECT_EQ(engine->GetErrorEntry(1, native, text), DBIERR_NOTINITIALIZED);
  EXPECT_EQ(native, 20);
  // With an engine status, the native message comes first and the DBI code line follows it.
  EXPECT_EQ(std::string(text), EBtrieveEngineError(20, "opts").NativeMessage() +
                                   "\r\nDBI Error Code = DBIERR_NOTINITIALIZED");
}

TEST_F(EngineTest, ClosingSessionsMovesTheCurrentOneToTheFirstLeft) {
  TBaseSession* first = engine_->CurrentSession();
  TBaseSession* second = nullptr;
  ASSERT_EQ(engine_->CreateSession("two", second, "/two"), 0);
  // A newly created session becomes the current one.
  EXPECT_EQ(engine_->CurrentSession(), second);
  EXPECT_STREQ(second->Name(), "two");
  EXPECT_EQ(engine_->CloseSession(second), 0);
  // Closing the current session makes the first remaining session current.
  EXPECT_EQ(engine_->CurrentSession(), first);
  // A handle that is no session of this facade is refused and nothing is freed.
  auto stranger = MakeObject<TTestSession>(nullptr, nullptr, "x", nullptr);
  EXPECT_EQ(engine_->CloseSession(stranger.get()), DBIERR_INVALIDHNDL);
  EXPECT_EQ(engine_->CurrentSession(), first);
  // Closing the last leaves none current.
  EXPECT_EQ(engine_->CloseSession(first), DBIERR_INVALIDHNDL);
  EXPECT_EQ(engine_->CurrentSession(), nullptr);
  EXPECT_EQ(engine_->Sessions().Count(), 0);
}

TEST_F(EngineTest, ExceptionsOfOtherFamiliesPassUnchanged) {
  auto engine = MakeObject<TVirtEng>(&CreateListItem<TForeignErrorSession>, nullptr, nullptr);
  TSessionInfo info;
  // EListError is not an engine error, so it passes through unchanged and nothing is pushed on the
  // error stack.
  EXPECT_THROW(engine->GetSessionInfo(info), EListError);
  EXPECT_FALSE(engine->ErrorStack().HasErrors());
}

TEST_F(EngineTest, UnsupportedSessionCallsAndCallbackStubs) {
  // Session-level stubs return NOTSUPPORTED, while the cursor-callback stubs return DBIERR_NA.
  EXPECT_EQ(engine_->RegisterSessionCallback(0, 0, nullptr, 0), DBIERR_NOTSUPPORTED);
  EXPECT_EQ(engine_->RemoveAlias("A", 0, 0), DBIERR_NOTSUPPORTED);
  EXPECT_EQ(engine_->RegisterCursorCallback(nullptr, 0, 0, nullptr), DBIERR_NA);
  EXPECT_EQ(engine_->UnregisterCursorCallback(nullptr, 0), DBIERR_NA);
}

TEST_F(EngineTest, SessionCallsActOnTheCurrentSession) {
  EXPECT_EQ(engine_->SetPrivateDirectory("/private"), 0);
  TSessionInfo info;
  ASSERT_EQ(engine_->GetSessionInfo(info), 0);
  EXPECT_STREQ(info.PrivateDirectory, "/private");
  // The first session's number is 0.
  EXPECT_EQ(info.SessionNumber, 0);
  char out[4] = {};
  uint32_t result = 0;
  EXPECT_EQ(engine_->NativeToAnsi(out, result, 3, "\x82\x82\x82"), 0);
  EXPECT_EQ(std::string(out, 3), "\xE9\xE9\xE9");
  // Source and destination are the same buffer, so the conversion back runs in place and restores
  // the original bytes.
  EXPECT_EQ(engine_->AnsiToNative(out, result, 3, out), 0);
  EXPECT_EQ(std::string(out, 3), "\x82\x82\x82");
  TBaseTable* tree = nullptr;
  // The config path carries a group prefix; the tree still opens, and its first row is the PATH
  // node.
  ASSERT_EQ(engine_->OpenConfigTree("[G] \\DATABASES\\/srv/x\\DB INFO", tree), 0);
  TConfigTreeRow row;
  ASSERT_EQ(engine_->GetNextRecord(tree, 0, &row, nullptr), 0);
  EXPECT_STREQ(row.szNodeName, "PATH");
  EXPECT_EQ(engine_->CloseCursor(tree), 0);
}

TEST_F(EngineTest, CursorOperationsForwardToTheCursor) {
  TBaseDatabase* db = OpenData();
  TBaseTable* cursor = OpenFees(db);
  TBaseTable* clone = nullptr;
  ASSERT_EQ(engine_->CloneCursor(cursor, true, false, clone), 0);
  // The clone is registered in the database next to the original, giving two cursors.
  EXPECT_EQ(db->Cursors().Count(), 2);
  uint8_t record[8] = {};
  engine_->SetToBegin(clone);
  ASSERT_EQ(engine_->GetNextRecord(clone, 0, record, nullptr), 0);
  int32_t id = 0;
  // The first four bytes of the first record hold id 1.
  std::memcpy(&id, record, 4);
  EXPECT_EQ(id, 1);
  TBaseTable* list = nullptr;
  ASSERT_EQ(engine_->OpenIndexList(db, "FEES", nullptr, list), 0);
  TIndexDesc index;
  ASSERT_EQ(engine_->GetNextRecord(list, 0, &index, nullptr), 0);
  EXPECT_STREQ(index.Name, "BYID");
  // The cached-update cursor takes the handle's place and gives it back.
  TBaseTable* handle = cursor;
  // BeginCachedUpdates replaces the caller's handle with a new cursor, and EndCachedUpdates puts
  // the original back.
  ASSERT_EQ(engine_->BeginCachedUpdates(handle), 0);
  EXPECT_NE(handle, cursor);
  ASSERT_EQ(engine_->EndCachedUpdates(handle), 0);
  EXPECT_EQ(handle, cursor);
  // Closing the database frees the cursor, its clone and the index list along with it.
  EXPECT_EQ(engine_->CloseDatabase(db), 0);  // and every cursor with it
}

}  // namespace
