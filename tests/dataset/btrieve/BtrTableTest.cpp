// The Btrieve cursor on the real record engine: names, typed fields, keys of every kind,
// searches, ranges, filters, bookmarks, memos, index creation and locks.
#include <gtest/gtest.h>

#include <cmath>

#include "BtrTestSupport.h"
#include "tests/dataset/core/ExprBuilder.h"

using namespace btr_test;
using namespace dict_test;
using testing_core::ExprBuilder;

namespace {

::testing::Environment* const engine =
    ::testing::AddGlobalTestEnvironment(new engine_test::EngineEnvironment);

using Ids = std::vector<int32_t>;


// Suffix keywords after ';' match in any case and in any order, the name keeps its backslashes, an
// owner longer than eight characters is cut to eight (MixedCASE9 to MixedCAS), and an empty RES:
// still counts as a resource.
TEST(BtrNames, SuffixesGiveTheBareNameTheOwnerAndTheResource) {
  struct Case {
    const char* given;
    const char* name;
    const char* owner;
    bool hasResource;
    const char* resource;
  } cases[] = {
      {"FEES", "FEES", "", false, ""},
      {"FEES;OWNER:Ab.12;RES:FeeList", "FEES", "Ab.12", true, "FeeList"},
      {"data\\fees.dat;res:Fields;owner:MixedCASE9", "data\\fees.dat", "MixedCAS", true, "Fields"},
      {"FEES;RES:", "FEES", "", true, ""},
      {"FEES;Owner:xyz", "FEES", "xyz", false, ""},
  };
  for (const Case& c : cases) {
    TTableNameParts parts = SplitTableName(c.given);
    EXPECT_EQ(parts.Name, c.name) << c.given;
    EXPECT_EQ(parts.Owner, c.owner) << c.given;
    EXPECT_EQ(parts.HasResource, c.hasResource) << c.given;
    EXPECT_EQ(parts.Resource, c.resource) << c.given;
  }
  // The constructor splits its second name argument the same way, and GetFileName returns the bare
  // name without suffixes.
  auto cursor = MakeObject<TBtrTable>(nullptr, nullptr, 0, 0, "T", "T;OWNER:..VX....;RES:R1", nullptr);
  EXPECT_EQ(cursor->GetFileName(), "T");
  EXPECT_EQ(cursor->OwnerName(), "..VX....");
  EXPECT_TRUE(cursor->HasResource());
  EXPECT_EQ(cursor->ResourceName(), "R1");
}

// The key number is read from the name's leading digits, with leading spaces allowed and no cap at
// two digits; an empty name, a dash with no digits before it, or letters raise
// DBIERR_INVALIDINDEXNAME.
TEST(BtrNames, IndexNamesSelectTheirKeyNumberAlsoPast99) {
  EXPECT_EQ(IndexNameToKeyNumber(" 1 - CLIENT+MATTER"), 1);
  EXPECT_EQ(IndexNameToKeyNumber(" 1"), 1);
  EXPECT_EQ(IndexNameToKeyNumber("12 - X"), 12);
  EXPECT_EQ(IndexNameToKeyNumber("100 - X"), 100);
  EXPECT_EQ(IndexNameToKeyNumber("118 - X+Y"), 118);
  EXPECT_EQ(CodeOf([] { IndexNameToKeyNumber(""); }), DBIERR_INVALIDINDEXNAME);
  EXPECT_EQ(CodeOf([] { IndexNameToKeyNumber("  - X"); }), DBIERR_INVALIDINDEXNAME);
  EXPECT_EQ(CodeOf([] { IndexNameToKeyNumber("AB"); }), DBIERR_INVALIDINDEXNAME);
}

using BtrCursor = DictTest;

// Key 2 spans NAME (20 bytes) and ID (4 bytes), which gives a key length of 24; its name pads the
// number to two places, as " 2 - NAME+ID".
TEST_F(BtrCursor, IndexDescriptorsComeFromTheStatistics) {
  auto t = Open("Types");
  TIndexDesc d;
  t->GetIndexDescription(2, d);
  EXPECT_STREQ(d.Name, " 2 - NAME+ID");
  EXPECT_EQ(Copy(d.IndexNumber), 2);
  EXPECT_EQ(Copy(d.KeyFieldCount), 2);
  EXPECT_EQ(Copy(d.KeyFields[0]), fName);
  EXPECT_EQ(Copy(d.KeyFields[1]), fId);
  EXPECT_EQ(Copy(d.KeyLength), 24);
  EXPECT_EQ(Copy(d.Unique), 0);
  EXPECT_EQ(Copy(d.Primary), 0);
  t->GetIndexDescription(0, d);
  EXPECT_STREQ(d.Name, " 0 - ID");
  EXPECT_NE(Copy(d.Primary), 0);
  EXPECT_NE(Copy(d.Unique), 0);
  t->GetIndexDescription(1, d);
  EXPECT_NE(Copy(d.CaseInsensitive), 0);
  t->GetIndexDescription(3, d);
  EXPECT_NE(Copy(d.Descending), 0);
  // Eight keys are numbered 0 to 7, so number 8 is refused.
  EXPECT_EQ(CodeOf([&] { t->GetIndexDescription(8, d); }), DBIERR_NOSUCHINDEX);

  TCursorProps props;
  t->GetCursorProps(props);
  EXPECT_EQ(Copy(props.IndexCount), 8);
  EXPECT_EQ(Copy(props.RecordSize), kTypesLength);  // the file's record runs past the last field
  EXPECT_EQ(Copy(props.BookmarkSize), 260);
  EXPECT_STREQ(props.Name, "Types");
}

TEST_F(BtrCursor, ReadsEveryDictionaryType) {
  auto t = Open("Types");
  auto rec = Record(*t);
  int32_t id = 3;
  // The search runs on key 0 with the 4-byte ID as the key, so rec ends up holding the record with
  // ID 3.
  t->SearchKey(smEqual, true, rec.data(), &id, 4, 0);
  const TypesRow row = TypesRows()[0];
  // Asking only whether a field is blank reads its value somewhere the cursor provides, wide
  // enough for the double a 4-byte float becomes.
  bool isBlank = true;
  t->VerifyField(fRate, rec.data(), isBlank);
  EXPECT_FALSE(isBlank);
  EXPECT_EQ(FieldValue<int32_t>(*t, fId, rec), 3);
  EXPECT_EQ(TextField(*t, fName, rec), "Baker");
  EXPECT_EQ(TextField(*t, fLName, rec), "baker-l");
  EXPECT_EQ(TextField(*t, fZName, rec), "bz");
  EXPECT_DOUBLE_EQ(FieldValue<double>(*t, fAmount, rec), 250.5);
  EXPECT_DOUBLE_EQ(FieldValue<double>(*t, fRate, rec), 1.5);
  EXPECT_DOUBLE_EQ(FieldValue<double>(*t, fPrice, rec), 12.34);
  EXPECT_DOUBLE_EQ(FieldValue<double>(*t, fFee, rec), 100.0);
  EXPECT_EQ(FieldValue<int32_t>(*t, fBorn, rec), row.bornDay);
  EXPECT_EQ(FieldValue<int32_t>(*t, fAt, rec), row.atMSecs);
  // A logical field that is set reads back as -1, not 1.
  EXPECT_EQ(FieldValue<int32_t>(*t, fActive, rec), -1);
  EXPECT_EQ(FieldValue<int16_t>(*t, fCount, rec), -7);
  EXPECT_EQ(FieldValue<uint16_t>(*t, fUns, rec), 60000);
  EXPECT_EQ(TextField(*t, fCode, rec), "9LIVES");
  EXPECT_DOUBLE_EQ(FieldValue<double>(*t, fStamp, rec), row.stampMSecs);
  EXPECT_EQ(FieldValue<int32_t>(*t, fTiny, rec), 0);
  EXPECT_DOUBLE_EQ(FieldValue<double>(*t, fNumeric, rec), -12.5);
  EXPECT_DOUBLE_EQ(FieldValue<double>(*t, fTimestamp, rec), row.timestampMSecs);

  // A blank value reads blank, and its buffer is cleared as far as the value reaches.
  id = 20;
  t->SearchKey(smEqual, true, rec.data(), &id, 4, 0);
  // born starts at a nonzero value so the test can see the blank read clear it to 0.
  int32_t born = 12345;
  bool blank = false;
  t->GetField(fBorn, rec.data(), &born, blank);
  EXPECT_TRUE(blank);
  EXPECT_EQ(born, 0);
}

// GetField reads the common types (text, whole numbers, 8-byte floats) holding a value on a
// path of its own; every other read takes the general steps that ReadField (slot 28) takes.
// Both must hand out the same bytes and blank flags for every type and size, blank values,
// sizes no whole number has, and each setting of the flags the reads look at.
TEST_F(BtrCursor, TheWalksFieldReadAgreesWithTheGeneralRead) {
  auto t = Open("Types");
  auto rec = Record(*t);
  // The NAME item is given a new type and size in place for each case, so every case is read from
  // the same 20-byte slot of rec.
  TFieldCacheItem* item = t->FieldCache().Item(fName);  // 20 stored bytes
  const uint16_t at = item->Desc().FieldOffset;
  struct Case {
    uint16_t type, size;
    std::vector<uint8_t> bytes;  // the stored value; the rest of the field is zero
  };
  auto text = [](const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); };
  // seven is the value 7 in eight little-endian bytes, so shorter sizes read just its low bytes;
  // minus read as a little-endian 4-byte integer is -2.
  const std::vector<uint8_t> zeros(20, 0), seven{7, 0, 0, 0, 0, 0, 0, 0}, minus{0xFE, 0xFF, 0xFF, 0xFF};
  const double half = 0.5;
  std::vector<uint8_t> real(8);
  std::memcpy(real.data(), &half, 8);
  // The 35 cases include sizes no whole number has (3 and 6), a string with a zero byte inside, a
  // string field shorter than the slot, values of all zeros, and text that fills the whole field.
  const std::vector<Case> cases = {
      {btString, 20, text("Baker")}, {btString, 20, text("Baker      two  ")}, {btString, 20, zeros},
      {btString, 20, text("twenty characters...")}, {btString, 20, text("   ")}, {btString, 5, text("ab")},
      {btString, 16, text("a text of 16 b.")}, {btString, 20, {'w', 'i', 0, 'z'}},
      {btInteger, 1, {0x85}}, {btInteger, 1, zeros}, {btInteger, 2, seven}, {btInteger, 2, zeros},
      {btInteger, 4, minus}, {btInteger, 4, zeros}, {btInteger, 8, seven}, {btInteger, 8, zeros},
      {btInteger, 3, seven}, {btInteger, 6, seven}, {btAutoInc, 4, seven}, {btAutoInc, 2, zeros},
      {btFloat, 8, real}, {btFloat, 8, zeros}, {btFloat, 4, seven}, {btFloat, 4, zeros},
      {btDate, 4, {7, 5, 0xD0, 0x07}}, {btDate, 4, zeros}, {btLogical, 2, seven}, {btUnsigned, 4, seven},
      {btZString, 20, text("zed")}, {btZString, 20, zeros}, {btMoney, 8, seven},
      {btUnsigned, 6, seven}, {btUnsigned, 1, {0x85}}, {btAutoInc, 8, zeros}, {btAutoInc, 1, {0x85}}};
  // BtrFieldFlags is process-wide, so it is saved here and restored after the loops; each case
  // runs under all eight combinations of the three flags.
  const TBtrFieldFlags saved = BtrFieldFlags;
  for (const bool showAsZero : {false, true})
    for (const bool asByte : {false, true})
      for (const bool zeroFill : {false, true})
        for (const Case& c : cases) {
          BtrFieldFlags.IntegersShowAsZero = showAsZero;
          BtrFieldFlags.SmallIntAsByte = asByte;
          BtrFieldFlags.Read = zeroFill;
          SCOPED_TRACE(testing::Message() << "type " << c.type << " size " << c.size << " first byte "
                                          << (c.bytes.empty() ? 0 : int{c.bytes[0]}) << " flags " << showAsZero
                                          << asByte << zeroFill);
          // The slot is cleared before copying so bytes left by a longer earlier case cannot
          // affect a shorter one.
          std::fill(rec.begin() + at, rec.begin() + at + 20, 0);
          std::copy(c.bytes.begin(), c.bytes.end(), rec.begin() + at);
          item->SetLocalType(c.type);
          item->SetLocalSize(c.size);
          // Both outputs start as 0xCC and the blank flags start with opposite values, so a byte
          // or a flag that only one path writes shows up as a mismatch.
          std::vector<uint8_t> walk(64, 0xCC), general(64, 0xCC);
          bool walkBlank = false, generalBlank = true;
          const int walkStatus = StatusOf([&] { t->GetField(fName, rec.data(), walk.data(), walkBlank); });
          const int generalStatus = StatusOf([&] { t->ReadField(item, rec.data(), general.data(), generalBlank); });
          EXPECT_EQ(walkStatus, generalStatus);
          // When both paths fail with the same status, their outputs are not compared.
          if (walkStatus != 0) continue;
          EXPECT_EQ(walkBlank, generalBlank);
          EXPECT_EQ(walk, general);
        }
  BtrFieldFlags = saved;
}

// Every type is written through PutField, and a second cursor reads the record back so the check
// covers what reached the file, not just the buffer.
TEST_F(BtrCursor, WritesEveryDictionaryTypeAndReadsItBack) {
  auto t = Open("Types");
  auto rec = Record(*t);
  t->InitRecord(rec.data());
  const int32_t id = 99, born = 730000, at = 3600000;
  const int16_t count = -12;
  const double amount = -1.5, rate = 2.25, price = -42.42, fee = 19.99;
  const int32_t yes = -1;
  t->PutField(fId, rec.data(), &id);
  t->PutField(fName, rec.data(), "Zed");
  t->PutField(fLName, rec.data(), "zed-l");
  t->PutField(fZName, rec.data(), "zz");
  t->PutField(fAmount, rec.data(), &amount);
  t->PutField(fRate, rec.data(), &rate);
  t->PutField(fPrice, rec.data(), &price);
  t->PutField(fFee, rec.data(), &fee);
  t->PutField(fBorn, rec.data(), &born);
  t->PutField(fAt, rec.data(), &at);
  t->PutField(fActive, rec.data(), &yes);
  t->PutField(fCount, rec.data(), &count);
  t->PutField(fCode, rec.data(), "NEW");
  const double numeric = 987.65, stamp = 63713894400000.0 + 1000;
  const int16_t on = -1;
  t->PutField(fNumeric, rec.data(), &numeric);
  t->PutField(fTimestamp, rec.data(), &stamp);
  t->PutField(fStamp, rec.data(), &stamp);
  t->PutField(fTiny, rec.data(), &on);
  t->InsertRecord(0, rec.data());

  auto other = Open("Types");
  auto back = Record(*other);
  other->SearchKey(smEqual, true, back.data(), &id, 4, 0);
  EXPECT_EQ(TextField(*other, fName, back), "Zed");
  EXPECT_EQ(TextField(*other, fLName, back), "zed-l");
  EXPECT_DOUBLE_EQ(FieldValue<double>(*other, fAmount, back), amount);
  EXPECT_DOUBLE_EQ(FieldValue<double>(*other, fRate, back), rate);
  EXPECT_DOUBLE_EQ(FieldValue<double>(*other, fPrice, back), price);
  EXPECT_DOUBLE_EQ(FieldValue<double>(*other, fFee, back), fee);
  EXPECT_EQ(FieldValue<int32_t>(*other, fBorn, back), born);
  EXPECT_EQ(FieldValue<int32_t>(*other, fAt, back), at);
  EXPECT_EQ(FieldValue<int32_t>(*other, fActive, back), -1);
  EXPECT_EQ(FieldValue<int16_t>(*other, fCount, back), count);
  EXPECT_DOUBLE_EQ(FieldValue<double>(*other, fNumeric, back), numeric);
  EXPECT_DOUBLE_EQ(FieldValue<double>(*other, fTimestamp, back), stamp);
  EXPECT_DOUBLE_EQ(FieldValue<double>(*other, fStamp, back), stamp);
  // The one-byte field is only checked against zero, so any nonzero stored value passes.
  EXPECT_NE(FieldValue<int16_t>(*other, fTiny, back), 0);

  // Modify, then delete through the first cursor.
  t->PutField(fName, rec.data(), "Zedd");
  // The record is still current in t after the insert, so the modify and delete apply to ID 99.
  t->ModifyRecord(rec.data(), false);
  other->SearchKey(smEqual, true, back.data(), &id, 4, 0);
  EXPECT_EQ(TextField(*other, fName, back), "Zedd");
  t->DeleteRecord(rec.data());
  // After a delete the cursor lies between records, and the other cursor's exact search gets
  // status 4.
  EXPECT_EQ(t->State(), csBetween);
  EXPECT_EQ(StatusOf([&] { other->SearchKey(smEqual, true, back.data(), &id, 4, 0); }), 4);
}

TEST_F(BtrCursor, WalksInTheOrderOfEveryKey) {
  auto t = Open("Types");
  auto rec = Record(*t);
  const std::vector<Ids> orders = {
      {-5, 3, 7, 12, 20},   // 0 ID
      {-5, 3, 7, 12, 20},   // 1 NAME any case: Baker and baker in the order they came
      {-5, 3, 12, 20, 7},   // 2 NAME + ID, case counts
      {7, 3, 12, -5, 20},   // 3 AMOUNT descending
      {20, -5, 7, 3, 12},   // 4 PRICE, packed decimals
      {20, 12, -5, 7, 3},   // 5 BORN, the blank date first
      {-5, 7, 20, 12, 3},   // 6 CODE, digits after letters
      {-5, 3, 7, 12, 20},   // 7 LNAME
  };
  // Each key's expected order lists record IDs; Walk returns the IDs in cursor order from the
  // start.
  for (uint16_t key = 0; key < orders.size(); ++key) {
    t->SwitchToIndex(nullptr, nullptr, key, false);
    EXPECT_EQ(Walk(*t, rec), orders[key]) << "key " << key;
  }
  // By its name, the way the dataset layer names indexes.
  t->SwitchToIndex(" 3 - AMOUNT", nullptr, 0, false);
  EXPECT_EQ(Copy(t->CurrentIndex().IndexNumber), 3);
  // Switching to key 8, which does not exist, gives status 6.
  EXPECT_EQ(StatusOf([&] { t->SwitchToIndex(nullptr, nullptr, 8, false); }), 6);
}

TEST_F(BtrCursor, SwitchingIndexCanStayOnTheRecord) {
  auto t = Open("Types");
  auto rec = Record(*t);
  int32_t id = 12;
  t->SearchKey(smEqual, true, rec.data(), &id, 4, 0);
  // Passing true keeps the current record (ID 12) in the new order, so the next record is the one
  // after 12 there, which is -5.
  t->SwitchToIndex(nullptr, nullptr, 3, true);  // AMOUNT descending: 7 3 12 -5 20
  t->GetNextRecord(0, rec.data(), nullptr);
  EXPECT_EQ(FieldValue<int32_t>(*t, fId, rec), -5);
}

// On key 0 the order is -5 3 7 12 20: GE 4 gives 7, Greater 7 gives 12, Less 7 gives 3, LE 8 gives
// 7 even though 8 is missing.
TEST_F(BtrCursor, SearchModesFindTheirRecord) {
  auto t = Open("Types");
  auto rec = Record(*t);
  struct Case {
    uint16_t mode;
    int32_t key;
    int32_t found;
  } cases[] = {
      {smGreaterEqual, 4, 7}, {smGreaterEqual, 7, 7}, {smGreater, 7, 12},
      {smLess, 7, 3},         {smLessEqual, 7, 7},    {smLessEqual, 8, 7},
      {smEqual, 12, 12},
  };
  for (const Case& c : cases) {
    t->SearchKey(c.mode, true, rec.data(), &c.key, 4, 0);
    EXPECT_EQ(FieldValue<int32_t>(*t, fId, rec), c.found) << "mode " << c.mode << " key " << c.key;
    EXPECT_EQ(t->State(), csOnRecord);
  }
  const int32_t missing = 8;
  // An exact miss is reported as status 4, while Greater past the last key (20) is reported
  // through the DBIERR_EOF code.
  EXPECT_EQ(StatusOf([&] { t->SearchKey(smEqual, true, rec.data(), &missing, 4, 0); }), 4);
  const int32_t high = 100;
  EXPECT_EQ(CodeOf([&] { t->SearchKey(smGreater, true, rec.data(), &high, 4, 0); }), DBIERR_EOF);
}

TEST_F(BtrCursor, PartialKeySearchReportsAnotherPrefixAsNotFound) {
  auto t = Open("Types");
  t->SwitchToIndex(nullptr, nullptr, 2, false);  // NAME + ID
  auto rec = Record(*t);
  t->InitRecord(rec.data());
  t->PutField(fName, rec.data(), "Cla");
  // A length of 3 compares only the first three key bytes, so "Cla" matches Clark (ID 12); "Bz"
  // matches no name and gives status 4 instead of moving on to Clark.
  t->SeekKey(false, rec.data(), nullptr, 3, 0);
  EXPECT_EQ(FieldValue<int32_t>(*t, fId, rec), 12);
  t->InitRecord(rec.data());
  t->PutField(fName, rec.data(), "Bz");
  EXPECT_EQ(StatusOf([&] { t->SeekKey(false, rec.data(), nullptr, 2, 0); }), 4);
  // Given by a count of segments: the name alone.
  t->InitRecord(rec.data());
  t->PutField(fName, rec.data(), "Clark");
  // A segment count of 1 compares the whole NAME segment and ignores ID, so "Clark" matches and
  // "Carter" does not.
  t->SeekKey(false, rec.data(), nullptr, 0, 1);
  EXPECT_EQ(FieldValue<int32_t>(*t, fId, rec), 12);
  // rec still holds Clark's record from the seek before; only its name is replaced, and with one
  // segment only the name is compared.
  t->PutField(fName, rec.data(), "Carter");
  EXPECT_EQ(StatusOf([&] { t->SeekKey(false, rec.data(), nullptr, 0, 1); }), 4);
  // A key that ignores case finds the prefix in any case.
  t->SwitchToIndex(nullptr, nullptr, 1, false);
  t->InitRecord(rec.data());
  t->PutField(fName, rec.data(), "bAK");
  // Key 1 ignores case, so "bAK" matches; Baker (ID 3) is the first of the two such names in key
  // order.
  t->SeekKey(false, rec.data(), nullptr, 3, 0);
  EXPECT_EQ(FieldValue<int32_t>(*t, fId, rec), 3);
}

TEST_F(BtrCursor, AGreaterOrEqualSearchByAShorterKeyReportsAnotherPrefixAsNotFound) {
  auto t = Open("Types");
  t->SwitchToIndex(nullptr, nullptr, 2, false);  // NAME + ID: Adams Baker Clark Evans baker
  auto rec = Record(*t);
  struct Case {
    const char* name;
    uint16_t length;      // a partial length
    uint16_t fieldCount;  // or a count of segments
    int16_t status;
    int32_t found;
  } cases[] = {
      {"Bz", 2, 0, 4, 0},      {"Cla", 3, 0, 0, 12},     {"Carter", 0, 1, 4, 0},
      {"Clark", 0, 1, 0, 12},  {"Zed", 3, 0, 4, 0},
  };
  // Unlike a plain GE search, a partial key whose prefix no record shares is not found (status 4).
  // For example, "Zed" lies past every name, and "Bz" does not move on to Clark.
  for (const Case& c : cases) {
    t->InitRecord(rec.data());
    t->PutField(fName, rec.data(), c.name);
    EXPECT_EQ(StatusOf([&] { t->SearchKey(smGreaterEqual, false, rec.data(), rec.data(), c.length, c.fieldCount); }),
              c.status)
        << c.name;
    if (c.status == 0) {
      EXPECT_EQ(FieldValue<int32_t>(*t, fId, rec), c.found) << c.name;
    }
  }
  // A key of the index's whole length is no partial key: the next one is found.
  t->SwitchToIndex(nullptr, nullptr, 0, false);
  const int32_t id = 4;
  // On key 0 the 4-byte ID is the whole key, so GE 4 moves on to the next ID, 7.
  t->SearchKey(smGreaterEqual, true, rec.data(), &id, 4, 0);
  EXPECT_EQ(FieldValue<int32_t>(*t, fId, rec), 7);
}

TEST_F(BtrCursor, ARangeStartGivenByFewerFieldsIsABoundNotAKeyToFind) {
  // No name starts with "Bz": the range's first record is the next one in it.
  auto t = Open("Types");
  t->SwitchToIndex(nullptr, nullptr, 2, false);  // NAME + ID
  auto rec = Record(*t);
  std::vector<uint8_t> low(rec.size(), 0), high(rec.size(), 0);
  t->PutField(fName, low.data(), "Bz");
  t->PutField(fName, high.data(), "D");
  // Both bounds give one segment; on key 2 the order is Adams Baker Clark Evans baker, so the
  // names from Bz to D leave only Clark (12).
  t->SetRange(false, 1, 0, low.data(), true, 1, 0, high.data(), true);
  EXPECT_EQ(Walk(*t, rec), (Ids{12}));
  t->ResetRange();
}

TEST_F(BtrCursor, SegmentsPastTheGivenCountTakeTheEndsOfTheirOrder) {
  // These inserts add two more Baker records with IDs -9 and 40, so on NAME+ID the Bakers run -9,
  // 3, 40.
  Insert(dir.File("types.dat"), TypesImage({-9, "Baker", "", "", 0, 0, 0, 0, 0, 0, false, 0, 0, "", 0}), nullptr);
  Insert(dir.File("types.dat"), TypesImage({40, "Baker", "", "", 0, 0, 0, 0, 0, 0, false, 0, 0, "", 0}), nullptr);
  auto t = Open("Types");
  t->SwitchToIndex(nullptr, nullptr, 2, false);  // NAME + ID (a signed integer)
  auto rec = Record(*t);
  struct Case {
    uint16_t mode;
    int32_t found;
  } cases[] = {{smGreaterEqual, -9}, {smLessEqual, 40}, {smGreater, 12}, {smLess, -5}};
  for (const Case& c : cases) {
    t->InitRecord(rec.data());
    t->PutField(fName, rec.data(), "Baker");
    // Only the name is given. GE and Less treat the missing ID as lowest (first Baker -9, Adams -5
    // before it), and LE and Greater treat it as highest (last Baker 40, then Clark 12).
    t->SearchKey(c.mode, false, rec.data(), rec.data(), 0, 1);
    EXPECT_EQ(FieldValue<int32_t>(*t, fId, rec), c.found) << "mode " << c.mode;
  }
}

TEST_F(BtrCursor, TheLongestKeyStaysInsideTheKeyBuffer) {
  auto t = Open("Wide");
  t->SwitchToIndex(nullptr, nullptr, 1, false);
  EXPECT_EQ(Copy(t->CurrentIndex().KeyLength), 255);
  auto rec = Record(*t);
  t->SetToBegin();
  t->GetNextRecord(0, rec.data(), nullptr);
  // ExtractKey must write the 255 key bytes and a zero at index 255 and nothing further.
  std::vector<uint8_t> key(256, 0xEE);  // exactly the key buffer: the sanitizer sees any overrun
  t->ExtractKey(rec.data(), key.data(), 0, 0);
  EXPECT_EQ(key[0], 'B');
  EXPECT_EQ(key[254], 'B');
  EXPECT_EQ(key[255], 0);
  std::vector<uint8_t> probe(rec);
  std::memset(probe.data() + 4, 'C', 255);
  // The probe is rec with the 255 bytes from offset 4 set to 'C'; searching by that image finds
  // the record whose field 1 is 2.
  t->SearchKey(smEqual, false, rec.data(), probe.data(), 0, 0);
  EXPECT_EQ(FieldValue<int32_t>(*t, 1, rec), 2);
}

TEST_F(BtrCursor, RangesCompareTheStoredImagesOfTypedKeys) {
  auto t = Open("Types");
  auto rec = Record(*t);
  struct Case {
    uint16_t key;
    uint16_t field;
    std::vector<uint8_t> low, high;
    Ids ids;
  };
  // Each bound is a zeroed record image with one field set, because SetRange with length 0 and
  // segment count 0 takes the key from the record.
  auto image = [&](uint16_t field, const void* value) {
    std::vector<uint8_t> r(rec.size(), 0);
    t->PutField(field, r.data(), value);
    return r;
  };
  const double lowPrice = -5, highPrice = 1, lowAmount = 500, highAmount = -20;
  // AMOUNT's key is descending, so its low bound 500 is above its high bound -20; along key 3 that
  // range holds 3, 12, -5.
  const std::vector<Case> cases = {
      {4, fPrice, image(fPrice, &lowPrice), image(fPrice, &highPrice), {-5, 7}},
      {3, fAmount, image(fAmount, &lowAmount), image(fAmount, &highAmount), {3, 12, -5}},
      {7, fLName, image(fLName, "b"), image(fLName, "c"), {3, 7}},
      // By the key's collating sequence digits come after letters, so they lie past "ZZ".
      {6, fCode, image(fCode, "A"), image(fCode, "ZZ"), {-5, 7, 20}},
  };
  for (const Case& c : cases) {
    t->SwitchToIndex(nullptr, nullptr, c.key, false);
    t->SetRange(false, 0, 0, c.low.data(), true, 0, 0, c.high.data(), true);
    EXPECT_EQ(Walk(*t, rec), c.ids) << "key " << c.key;
    t->ResetRange();
  }
}

TEST_F(BtrCursor, FiltersCompareTheDecodedValuesOnce) {
  auto t = Open("Types");
  auto rec = Record(*t);
  using namespace testing_core;
  const double ten = 10.0, one = 1.0;
  const int32_t yes = -1;
  struct Case {
    ExprNode expr;
    Ids ids;
  };
  const std::vector<Case> cases = {
      {Compare(opGT, false, 0, Fld("PRICE"), Const(fldFLOAT, &ten, 8)), {3, 12}},
      {Compare(opLT, false, 0, Fld("RATE"), Const(fldFLOAT, &one, 8)), {-5, 7}},
      {Compare(opEQ, false, 0, Fld("ACTIVE"), Const(fldBOOL, &yes, 4)), {3, 7, 20}},
      {Compare(opEQ, false, 0, Fld("LNAME"), Str("clark")), {12}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> block = ExprBuilder::Build(c.expr);
    TFilterListItem* handle = nullptr;
    // Each filter is built from its expression, added and activated, then dropped, so the next
    // case walks without it.
    t->AddFilter(0, 0, false, block.data(), nullptr, handle);
    t->ActivateFilter(handle);
    EXPECT_EQ(Walk(*t, rec), c.ids);
    t->DropFilter(handle);
  }
}

TEST_F(BtrCursor, ABookmarkOfADeletedRecordLandsOnItsNeighbour) {
  auto t = Open("Types");
  auto other = Open("Types");
  auto rec = Record(*t);
  auto gone = Record(*other);
  struct Case {
    int32_t id;
    int32_t lands;
  } cases[] = {{7, 12}, {20, 12}};  // the next by key; at the end, the one before
  // Deleting 7 moves its bookmark to 12, the next by key; deleting 20, now the last of -5 3 12 20,
  // moves it to 12, the one before.
  for (const Case& c : cases) {
    t->SearchKey(smEqual, true, rec.data(), &c.id, 4, 0);
    uint8_t bookmark[260];
    t->GetBookmark(bookmark);
    // The delete goes through a second cursor so that t still holds its bookmark to a record that
    // no longer exists.
    other->SearchKey(smEqual, true, gone.data(), &c.id, 4, 0);
    other->DeleteRecord(gone.data());
    t->SetToBookmark(bookmark);
    t->GetRecord(0, rec.data(), nullptr);
    EXPECT_EQ(FieldValue<int32_t>(*t, fId, rec), c.lands) << c.id;
  }
  // A bookmark of a record still there returns to it, and two bookmarks compare by key.
  int32_t id = 3;
  t->SearchKey(smEqual, true, rec.data(), &id, 4, 0);
  uint8_t three[260], twelve[260];
  t->GetBookmark(three);
  t->GetNextRecord(0, rec.data(), nullptr);
  t->GetBookmark(twelve);
  int16_t order = 0;
  // order is -1 when the first bookmark's key is lower and 0 when both bookmarks are the same.
  t->CompareBookmarks(three, twelve, order);
  EXPECT_EQ(order, -1);
  t->CompareBookmarks(twelve, twelve, order);
  EXPECT_EQ(order, 0);
  t->SetToBookmark(three);
  // 7 was deleted above, so the record after 3 is now 12.
  t->GetNextRecord(0, rec.data(), nullptr);
  EXPECT_EQ(FieldValue<int32_t>(*t, fId, rec), 12);
}

// Going to a bookmark falls back to the saved key only when the record is gone; a file that
// is not open answers its status instead of a position it never took.
TEST_F(BtrCursor, ABookmarkOnAClosedFileIsRefused) {
  auto t = Open("Types");
  auto rec = Record(*t);
  const int32_t id = 7;
  t->SearchKey(smEqual, true, rec.data(), &id, 4, 0);
  uint8_t bookmark[260];
  t->GetBookmark(bookmark);
  t->CloseCursor();
  // After CloseCursor both bookmark calls give status 3, and neither call reopens the cursor or
  // positions it.
  EXPECT_EQ(StatusOf([&] { t->SetToBookmark(bookmark); }), 3);
  EXPECT_EQ(t->State(), csClosed);
  EXPECT_EQ(StatusOf([&] { t->SetToBookmarkLocked(bookmark, rec.data(), 0); }), 3);
  EXPECT_EQ(t->State(), csClosed);
}

TEST_F(BtrCursor, CreatedIndexesOrderTypedFieldsByValue) {
  auto t = Open("Types");
  auto rec = Record(*t);
  TIndexDesc d{};
  d.IndexNumber = 8;
  d.KeyFieldCount = 1;
  d.KeyFields[0] = fCount;
  // The new key 8 over COUNT must order the signed values numerically (-300 to 300), not by their
  // bytes.
  t->AddIndex(d, false);
  t->SwitchToIndex(nullptr, nullptr, 8, false);
  EXPECT_EQ(Walk(*t, rec), (Ids{12, 3, 20, -5, 7}));  // -300 -7 0 12 300
  EXPECT_NE(t->Segment(0).Flags & 0x100, 0);

  // A field the extension file converts keeps its dictionary type for the engine.
  d.IndexNumber = 9;
  d.KeyFields[0] = fStamp;
  t->AddIndex(d, false);
  t->SwitchToIndex(nullptr, nullptr, 9, false);
  // The STAMP field is converted by the extension file, yet the engine segment keeps the
  // dictionary type btFloat.
  EXPECT_EQ(t->Segment(0).ExtType, btFloat);
  EXPECT_EQ(Walk(*t, rec).back(), 3);  // the only stamp set

  t->DropIndex(" 9 - STAMP", nullptr, 0);
  // After dropping key 9, the original 8 keys plus key 8 remain.
  EXPECT_EQ(t->Btr().KeyCount(), 9);
  // Seventeen key fields are more than a descriptor holds, so the new key is refused with
  // DBIERR_INVALIDINDEXSTRUCT.
  d.KeyFieldCount = 17;
  EXPECT_EQ(CodeOf([&] { t->AddIndex(d, false); }), DBIERR_INVALIDINDEXSTRUCT);
}

TEST_F(BtrCursor, MemosLiveInTheVariableTail) {
  auto t = Open("Memos");
  auto rec = Record(*t);
  TCursorProps props;
  t->GetCursorProps(props);
  EXPECT_EQ(Copy(props.RecordSize), 224);  // the buffer grew from the record length to the memo's end
  EXPECT_TRUE(t->MemoLast());
  enum { fMemoId = 1, fTitle, fBody };

  int32_t id = 1;
  t->SearchKey(smEqual, true, rec.data(), &id, 4, 0);
  uint32_t size = 0;
  // The body of record 1 is 10 bytes long.
  t->GetBlobSize(rec.data(), fBody, size);
  EXPECT_EQ(size, 10u);
  char text[64];
  uint32_t read = 0;
  // Reading from offset 6 leaves 4 bytes, so the read stops short with DBIERR_ENDOFBLOB, yet it
  // still fills in read and a terminated text.
  EXPECT_EQ(CodeOf([&] { t->GetBlob(rec.data(), fBody, 6, sizeof text, text, read); }), DBIERR_ENDOFBLOB);
  EXPECT_EQ(read, 4u);
  EXPECT_STREQ(text, "memo");
  // An offset past the body, a zero length, a write offset past the 224-byte buffer, and size or
  // open calls on the non-memo title are each refused.
  EXPECT_EQ(CodeOf([&] { t->GetBlob(rec.data(), fBody, 200, 4, text, read); }), DBIERR_INVALIDBLOBOFFSET);
  EXPECT_EQ(CodeOf([&] { t->GetBlob(rec.data(), fBody, 0, 0, text, read); }), DBIERR_INVALIDPARAM);
  EXPECT_EQ(CodeOf([&] { t->PutBlob(rec.data(), fBody, 250, 4, "late"); }), DBIERR_INVALIDBLOBOFFSET);
  EXPECT_EQ(CodeOf([&] { t->GetBlobSize(rec.data(), fTitle, size); }), DBIERR_INVALIDPARAM);
  EXPECT_EQ(CodeOf([&] { t->OpenBlob(rec.data(), fTitle, 0); }), DBIERR_NOTABLOB);

  // The short record read last does not shorten the next record written.
  id = 2;
  t->SearchKey(smEqual, true, rec.data(), &id, 4, 0);
  // Record 2 carries no memo, so its variable length is just the 24-byte fixed part.
  EXPECT_EQ(t->GetVariableLength(), 24);
  const std::string body(150, 'y');
  t->InitRecord(rec.data());
  id = 4;
  t->PutField(fMemoId, rec.data(), &id);
  t->PutBlob(rec.data(), fBody, 0, static_cast<uint32_t>(body.size()), body.data());
  // The 150-byte body is stored with its terminator, making the file row 24 + 151 bytes, as
  // checked below.
  t->InsertRecord(0, rec.data());
  // A text too long for the field is cut so that its terminator still fits.
  t->PutBlob(rec.data(), fBody, 100, 500, std::string(500, 'z').data());
  EXPECT_EQ(rec[24 + 199], 0);

  const auto rows = ReadAll(dir.File("memos.dat"), nullptr);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[3].size(), 24u + 151u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rows[3].data()) + 24), body);
  // Record 2 stays at 24 bytes, so reading it did not change what is stored.
  EXPECT_EQ(rows[1].size(), 24u);
}

TEST_F(BtrCursor, ARecordLockedByOneClientIsRefusedToAnother) {
  // Each client id is a 16-byte buffer, which gives the two cursors distinct lock owners.
  const char a[16] = "client-a", b[16] = "client-b";
  auto open = [&](const char* client) {
    auto cursor = MakeObject<TBtrTable>(nullptr, client, 0, 0, "Types", "Types", nullptr);
    cursor->SetPath(dir.File("types.dat"));
    cursor->OpenCursor();
    return cursor;
  };
  auto first = open(a), second = open(b);
  std::vector<uint8_t> r1(kTypesLength), r2(kTypesLength);
  uint8_t mark[260];
  const int32_t id = 7;
  for (auto* c : {first.get(), second.get()}) {
    std::vector<uint8_t>& r = c == first.get() ? r1 : r2;
    c->SearchKey(smEqual, true, r.data(), &id, 4, 0);
  }
  first->GetBookmark(mark);
  // The last argument 1 asks for a lock; the second client's attempt on the same record gets
  // status 84 until the first one releases its locks.
  first->SetToBookmarkLocked(mark, r1.data(), 1);
  second->GetBookmark(mark);
  EXPECT_EQ(StatusOf([&] { second->SetToBookmarkLocked(mark, r2.data(), 1); }), 84);
  first->ReleaseLocks();
  second->SetToBookmarkLocked(mark, r2.data(), 1);
  EXPECT_NE(second->Btr().LockedPosition(), 0u);
}

TEST_F(BtrCursor, ACursorTransactionIsOneAtATime) {
  auto t = Open("Types");
  // Passing false does not start a transaction; after one starts, a second begin gets status 85.
  t->BeginCursorTransaction(false);
  EXPECT_FALSE(t->InTransaction());
  t->BeginCursorTransaction(true);
  EXPECT_TRUE(t->InTransaction());
  EXPECT_EQ(StatusOf([&] { t->BeginCursorTransaction(true); }), 85);
  t->EndCursorTransaction(true);
  EXPECT_FALSE(t->InTransaction());
}

TEST_F(BtrCursor, OpenModesAndAClosedFile) {
  // The mode arguments are taken from the existing comment; an insert through this cursor must
  // fail with a nonzero status.
  auto t = Open("Types", 0, 1);  // read-only
  auto rec = Record(*t);
  t->SetToBegin();
  t->GetNextRecord(0, rec.data(), nullptr);
  EXPECT_NE(StatusOf([&] { t->InsertRecord(0, rec.data()); }), 0);
  t->CloseCursor();
  EXPECT_EQ(t->State(), csClosed);
  TIndexDesc d;
  // Queries on a closed cursor give status 3.
  EXPECT_EQ(StatusOf([&] { t->GetIndexDescription(0, d); }), 3);
  t->CloseCursor();  // closing twice is harmless

  // While one client holds the file with the first mode argument 1, another client's open fails
  // and leaves its cursor closed.
  auto exclusive = Open("Types", 1, 0);
  auto blocked = MakeObject<TBtrTable>(nullptr, "other-client\0\0\0", 0, 0, "Types", "Types", nullptr);
  blocked->SetPath(dir.File("types.dat"));
  EXPECT_NE(StatusOf([&] { blocked->OpenCursor(); }), 0);
  EXPECT_EQ(blocked->State(), csClosed);
}

}  // namespace

namespace {

TEST_F(BtrCursor, SequenceNumbersGoThroughPercentages) {
  auto t = Open("Types");
  auto rec = Record(*t);
  // Positions by sequence number are only approximate: number 5 lands on the last record, the
  // reported number may be off by one, and number 1 may be either of the first two.
  t->SetToSeqNo(1);
  t->GetRecord(0, rec.data(), nullptr);
  const int32_t first = FieldValue<int32_t>(*t, fId, rec);
  t->SetToSeqNo(5);
  t->GetRecord(0, rec.data(), nullptr);
  EXPECT_EQ(FieldValue<int32_t>(*t, fId, rec), 20);  // the last by key
  uint32_t seq = 0;
  t->GetSeqNo(seq);
  EXPECT_GE(seq, 4u);
  EXPECT_LE(seq, 6u);
  EXPECT_LE(first, 3);  // among the first two by key
  uint32_t count = 0;
  t->GetRecordCount(count);
  EXPECT_EQ(count, 5u);
}

// Seventeen one-byte fields with long names: key 0 over the first sixteen has a name longer
// than an index descriptor's name field, key 1 over all seventeen more segments than the
// descriptor holds.
TEST_F(BtrCursor, AKeyPastTheDescriptorsLimitsIsRefusedClearly) {
  const std::string path = dir.File("many.dat");
  std::vector<btrtools::Segment> segments;
  for (uint16_t i = 0; i < 16; ++i)
    segments.push_back({static_cast<uint16_t>(i + 1), 1, static_cast<uint16_t>(i < 15 ? 0x11 : 0x1)});
  for (uint16_t i = 0; i < 17; ++i)
    segments.push_back({static_cast<uint16_t>(i + 1), 1, static_cast<uint16_t>(i < 16 ? 0x11 : 0x1)});
  ASSERT_EQ(engine_test::CreateRecordFile(path, 17, segments), 0);
  auto t = MakeObject<TBtrTable>(nullptr, nullptr, 0, 0, "Many", "Many", nullptr);
  t->SetPath(path);
  t->OpenCursor();
  for (uint16_t n = 1; n <= 17; ++n) {
    // The dictionary rows are built by hand, with names LONG_FIELD_NAME_1001 to 1017 cut to the
    // row's name size, and each is added to the cursor's field cache.
    TFieldDDFRow row{};
    const std::string name = "LONG_FIELD_NAME_" + std::to_string(1000 + n);
    std::memcpy(row.Name, name.data(), std::min(name.size(), sizeof row.Name));
    row.DataType = btString;
    row.Offset = static_cast<uint16_t>(n - 1);
    row.Size = 1;
    TFieldDesc desc{};
    std::memcpy(&desc, &row, sizeof row);
    uint16_t type = 0, size = 0;
    t->GetFieldDescription(n, 0, desc, type, size);
    new TFieldCacheItem(&t->FieldCache(), size, type, n, desc);
  }
  TIndexDesc d;
  t->GetIndexDescription(0, d);
  EXPECT_EQ(Copy(d.KeyFieldCount), 16);
  // The name fills the descriptor's name field up to its terminator. Its first 25 characters are "
  // 0 - " plus the first field's 20-character name.
  EXPECT_EQ(strnlen(d.Name, sizeof d.Name), sizeof d.Name - 1);
  EXPECT_EQ(std::string(d.Name, 25), " 0 - LONG_FIELD_NAME_1001");
  // Key 1's 17 segments are refused both when describing the key and when switching to it.
  EXPECT_EQ(CodeOf([&] { t->GetIndexDescription(1, d); }), DBIERR_INVALIDINDEXSTRUCT);
  EXPECT_EQ(CodeOf([&] { t->SwitchToIndex(nullptr, nullptr, 1, false); }), DBIERR_INVALIDINDEXSTRUCT);
}

}  // namespace
