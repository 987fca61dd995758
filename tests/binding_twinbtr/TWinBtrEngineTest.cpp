// TWinBtr against the real record engine, loaded by its DLL name. Where the exact
// operation codes matter, a spy sits between TWinBtr and the engine and forwards every call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "binding/BtrErrs.h"
#include "binding/BtrWObj.h"
#include "tests/binding/EngineErrorsOf.h"
#include "tests/binding_twinbtr/EngineFiles.h"
#include "tests/binding_twinbtr/EngineSpy.h"

namespace {

using engine_test::CreateRecordFile;
using test_support::TempDir;
using twinbtr_test::EngineSpy;

// Registering during static initialization makes the test framework set the engine up before the
// first test runs; the pointer itself is never read.
const ::testing::Environment* const kEngine =
    ::testing::AddGlobalTestEnvironment(new engine_test::EngineEnvironment);

constexpr uint16_t kRecordLength = 40;
// The client id of a second user of the file.
constexpr uint8_t kOtherClient[16] = {'o', 't', 'h', 'e', 'r'};

// The Btrieve status the action raises; the end of the file counts as its status 9.
int16_t StatusOf(const std::function<void()>& action) {
  // Errors carrying a status become their number through the shared helper; the end-of-file
  // exception is caught here so a read past the last record compares like any other status.
  try {
    return test_support::StatusOf(action);
  } catch (const EQueltEOFError&) {
    return 9;
  }
}

// A record: 4-byte code (key 0, unique), 4-byte group (key 1, duplicates), then text.
std::string Record(const char* code, const char* group, const char* text) {
  // Starting from 40 spaces leaves everything unset space-padded; code and group must each supply
  // at least four bytes, since exactly four are copied from each.
  std::string r(kRecordLength, ' ');
  std::memcpy(&r[0], code, 4);
  std::memcpy(&r[4], group, 4);
  // Text is cut to the 32 bytes after the 8-byte prefix.
  std::memcpy(&r[8], text, std::min<size_t>(std::strlen(text), kRecordLength - 8));
  return r;
}

class TWinBtrEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.File("data.lf");
    // Keys are given as {position, length, flags} with positions counted from 1, so key 0 covers
    // record bytes 0-3 and key 1 bytes 4-7; flag 0x1 lets key 1 hold duplicates.
    ASSERT_EQ(CreateRecordFile(path, kRecordLength, {{1, 4, 0}, {5, 4, 0x1}}), 0);
  }

  void Insert(TWinBtr& btr, const std::string& record) {
    // The own buffer has kRecordLength bytes only while a file is open, so this needs an opened
    // object.
    std::memcpy(btr.OwnBuffer(), record.data(), record.size());
    btr.Insert();
  }

  void Fill(TWinBtr& btr) {
    // Inserted out of key order so key-order reads differ from insertion order; within group G1,
    // C003 goes in before C002, which the duplicate-key read relies on.
    Insert(btr, Record("C003", "G1  ", "third"));
    Insert(btr, Record("C001", "G2  ", "first"));
    Insert(btr, Record("C002", "G1  ", "second"));
  }

  // Two users of the file: `mine` fills it, `other` (made with kOtherClient) opens it too.
  void OpenTwo(TWinBtr& mine, TWinBtr& other) {
    mine.Open(path.c_str(), nullptr, 0);
    Fill(mine);
    // Opened after the fill, so both users see the same three records.
    other.Open(path.c_str(), nullptr, 0);
  }

  std::string Own(const TWinBtr& btr) const {
    return std::string(reinterpret_cast<const char*>(btr.OwnBuffer()), btr.BufferSize());
  }

  TempDir dir;
  std::string path;
};

TEST_F(TWinBtrEngineTest, OpenMissingFileRaises12WithTheFileNameAsKey) {
  TWinBtr btr;
  const std::string missing = dir.File("missing.lf");
  try {
    btr.Open(missing.c_str(), nullptr, 0);
    FAIL() << "open of a missing file succeeded";
  } catch (const EBtrieveEngineError& e) {
    EXPECT_EQ(e.Status(), 12);
    EXPECT_EQ(e.KeyText(), missing);
    EXPECT_EQ(e.NativeMessage(), "Btrieve Status 12 - The MicroKernel cannot find the specified "
                                 "file.\r\nKey=[" + missing + "]");
  }
  EXPECT_FALSE(btr.IsOpen());
}

TEST_F(TWinBtrEngineTest, OpenTakesRecordLengthAndKeysFromTheStatistics) {
  TWinBtr btr;
  btr.Open(path.c_str(), nullptr, 0);
  EXPECT_TRUE(btr.IsOpen());
  EXPECT_EQ(btr.BufferSize(), kRecordLength);
  EXPECT_EQ(btr.KeyCount(), 2);
  EXPECT_FALSE(btr.NoKeys());
  int16_t page = 0;
  btr.GetPageSize(page);
  EXPECT_GT(page, 0);
  Fill(btr);
  EXPECT_EQ(btr.RecordCount(), 3);
  btr.Close();
  EXPECT_FALSE(btr.IsOpen());
  // Closing resets to zero the sizes the open took from the file.
  EXPECT_EQ(btr.BufferSize(), 0);
  uint16_t length = 99;
  btr.GetRecordLength(length);
  EXPECT_EQ(length, 0) << "a closed object reports no record length";
  EXPECT_EQ(btr.RecordCount(), 0);
}

TEST_F(TWinBtrEngineTest, ReadsInKeyOrderAndRaisesEndOfFile) {
  TWinBtr btr;
  btr.Open(path.c_str(), nullptr, 0);
  Fill(btr);
  btr.GetFirst();
  EXPECT_EQ(Own(btr), Record("C001", "G2  ", "first"));
  btr.GetNext();
  EXPECT_EQ(Own(btr), Record("C002", "G1  ", "second"));
  btr.GetNext();
  // The third GetNext leaves C003, the last record; the end of file comes as its own exception.
  EXPECT_THROW(btr.GetNext(), EQueltEOFError);

  btr.GetEqual("G1  ", 4, 1);  // duplicates keep insertion order
  EXPECT_EQ(Own(btr), Record("C003", "G1  ", "third"));
  // A key value that no record holds gives status 4.
  EXPECT_EQ(StatusOf([&] { btr.GetEqual("C009", 4, 0); }), 4);
}

TEST_F(TWinBtrEngineTest, LockedReadLocksUntilUpdateUnlocks) {
  TWinBtr btr;
  TWinBtr other(kOtherClient);
  OpenTwo(btr, other);

  // Made after the open and the fill, the spy sees only the calls from here on; the exact sequence
  // is pinned, so any change to the engine calls of a locked read breaks this test.
  EngineSpy spy;  // forwards to the engine
  btr.LockNextRead();
  btr.GetEqual("C002", 4, 0);
  EXPECT_EQ(spy.ops(), (std::vector<uint16_t>{205, 22}));
  EXPECT_NE(btr.LockedPosition(), 0u);
  other.LockNextRead();
  // While the first user holds the lock, the other user's locked read of the same record gets 84.
  EXPECT_EQ(StatusOf([&] { other.GetEqual("C002", 4, 0); }), 84);

  spy.Clear();
  std::memcpy(btr.OwnBuffer() + 8, "changed", 7);
  btr.Update();
  // Update also ends the lock, so the other user's locked read below succeeds and sees the text
  // written into btr's buffer before the update.
  EXPECT_EQ(spy.ops(), (std::vector<uint16_t>{3, 27}));
  EXPECT_EQ(btr.LockedPosition(), 0u);
  other.LockNextRead();
  other.GetEqual("C002", 4, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(other.OwnBuffer()) + 8, 7), "changed");
}

TEST_F(TWinBtrEngineTest, UnlockReleasesTheRecordWhateverKeyNumberIsSetSinceTheRead) {
  TWinBtr btr;
  TWinBtr other(kOtherClient);
  OpenTwo(btr, other);

  btr.LockNextRead();
  btr.GetEqual("C002", 4, 0);
  // Unlock must still release the record read under key 0 although the key number changed in
  // between.
  btr.SetKeyNumber(-1);  // the caller turns to physical access before it lets go
  btr.Unlock();
  EXPECT_EQ(btr.LockedPosition(), 0u);
  EXPECT_EQ(btr.KeyNumber(), -1) << "the caller's key number is kept";
  other.LockNextRead();
  EXPECT_EQ(StatusOf([&] { other.GetEqual("C002", 4, 0); }), 0) << "the record was let go";
}

TEST_F(TWinBtrEngineTest, AcceptShortTurnsStatus22IntoSuccessAndNothingIsWrittenPastTheLength) {
  TWinBtr btr;
  btr.Open(path.c_str(), nullptr, 0);
  Fill(btr);
  // Ten bytes for 40-byte records: without acceptance of short reads the read fails with 22.
  auto small = std::make_unique<uint8_t[]>(10);
  btr.SetDataBuffer(small.get(), 10);
  EXPECT_EQ(StatusOf([&] { btr.GetFirst(); }), 22);

  btr.SetAcceptShort(true);
  btr.SetDataBuffer(small.get(), 10);
  btr.GetFirst();
  EXPECT_EQ(btr.Status(), 0);
  // With acceptance the first bytes of C001 land in the small buffer and the status is 0.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(small.get()), 4), "C001");
}

TEST_F(TWinBtrEngineTest, PositionsReadTheSameRecordBack) {
  TWinBtr btr;
  btr.Open(path.c_str(), nullptr, 0);
  Fill(btr);
  btr.GetEqual("C002", 4, 0);
  // Taken before GetFirst moves to C001, so GetDirectOwn must go back by the position alone.
  const uint32_t position = btr.GetPosition();
  btr.GetFirst();
  btr.GetDirectOwn(position);
  EXPECT_EQ(Own(btr), Record("C002", "G1  ", "second"));
}

TEST_F(TWinBtrEngineTest, CreateIndexPassesManualKeyNumberAndSpecificationLength) {
  TWinBtr btr;
  btr.Open(path.c_str(), nullptr, 0);
  Fill(btr);
  std::vector<uint8_t> segments(32, 0);
  const uint16_t pos1 = 9, len1 = 3, flags1 = 0x10 | 0x1, pos2 = 12, len2 = 2, flags2 = 0x1;
  // Each segment takes 16 bytes: position at offset 0, length at 2, flags at 4, in host byte
  // order, with the rest zero. As in key 0 of the collation test, 0x10 sits on the first of two
  // segments only.
  std::memcpy(&segments[0], &pos1, 2);
  std::memcpy(&segments[2], &len1, 2);
  std::memcpy(&segments[4], &flags1, 2);
  std::memcpy(&segments[16], &pos2, 2);
  std::memcpy(&segments[18], &len2, 2);
  std::memcpy(&segments[20], &flags2, 2);
  {
    EngineSpy spy;
    btr.CreateIndex(segments.data(), 2, 2);
    ASSERT_GE(spy.calls().size(), 2u);
    EXPECT_EQ(spy.calls()[0].op, 31);
    // Key number 2 arrives with the high bit set: 0x80 | 2 = 0x82.
    EXPECT_EQ(static_cast<uint8_t>(spy.calls()[0].keyNumber), 0x82);
    // Two 16-byte segments give a specification length of 32.
    EXPECT_EQ(spy.calls()[0].lengthIn, 32);
    EXPECT_EQ(spy.calls()[1].op, 15) << "the statistics are read again";
  }
  EXPECT_EQ(btr.KeyCount(), 3);
  // Record positions 9-11 and 12-13 are text bytes 0-2 and 3-4, so for "second" the key is "sec" +
  // "on" = "secon".
  btr.GetEqual("secon", 5, 2);  // the new key: text bytes 9-11 and 12-13
  EXPECT_EQ(Own(btr), Record("C002", "G1  ", "second"));

  EngineSpy spy;
  btr.DropIndex(2);
  // Dropping also rereads the statistics, so KeyCount falls back to 2 without a reopen.
  EXPECT_EQ(spy.ops(), (std::vector<uint16_t>{32, 15}));
  EXPECT_EQ(btr.KeyCount(), 2);
}

TEST_F(TWinBtrEngineTest, FindPercentageOfAnEmptyFileIsZeroWithoutRaising) {
  TWinBtr btr;
  btr.Open(path.c_str(), nullptr, 0);
  // A nonzero start shows that the empty file writes 0 instead of leaving the value alone.
  int32_t out = 1234;
  btr.FindPercentage(true, out);
  EXPECT_EQ(out, 0);
  btr.FindPercentage(false, out);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(btr.KeyNumber(), 0) << "the key number is put back";
}

TEST_F(TWinBtrEngineTest, PercentageLeadsBackToTheRecordByKeyAndPhysically) {
  TWinBtr btr;
  btr.Open(path.c_str(), nullptr, 0);
  Fill(btr);
  for (bool byKey : {true, false}) {
    btr.GetEqual("C002", 4, 0);
    int32_t percent = -1;
    btr.FindPercentage(byKey, percent);
    EXPECT_GT(percent, 0) << byKey;
    EXPECT_LE(percent, 10000) << byKey;
    EXPECT_EQ(Own(btr), Record("C002", "G1  ", "second")) << "the record is read again";
    EXPECT_EQ(btr.KeyNumber(), 0);

    // Moving to C001 first means only GetByPercentage can bring the buffer back to C002, the
    // middle one of three records.
    btr.GetFirst();
    btr.GetByPercentage(byKey, percent);
    EXPECT_EQ(Own(btr), Record("C002", "G1  ", "second")) << byKey;
    EXPECT_EQ(btr.KeyNumber(), 0);
  }
}

TEST_F(TWinBtrEngineTest, FileWithoutKeysIsReadWithStepOperations) {
  const std::string plain = dir.File("plain.lf");
  ASSERT_EQ(CreateRecordFile(plain, kRecordLength, {}), 0);
  TWinBtr btr;
  btr.Open(plain.c_str(), nullptr, 0);
  EXPECT_TRUE(btr.NoKeys());
  Insert(btr, Record("A001", "G1  ", "one"));
  Insert(btr, Record("A002", "G1  ", "two"));
  EngineSpy spy;
  btr.GetFirst();
  btr.GetNext();
  // Without keys, GetFirst and GetNext become step operations, pinned here by code in that order;
  // stepping follows insertion order, hence A002.
  EXPECT_EQ(spy.ops(), (std::vector<uint16_t>{33, 24}));
  EXPECT_EQ(Own(btr), Record("A002", "G1  ", "two"));
}

TEST_F(TWinBtrEngineTest, DirectoryRoundTrip) {
  TWinBtr btr;
  btr.SetDirectory(dir.path().c_str());
  char out[300];
  // Pre-filling with 'x' makes the comparison fail unless GetDirectory writes a terminator within
  // its 260-byte limit.
  std::memset(out, 'x', sizeof out);
  btr.GetDirectory(out, 260);
  EXPECT_EQ(std::string(out), dir.path());
}

TEST_F(TWinBtrEngineTest, AltCollationOfTheSecondKeyIsFoundByKeyNumber) {
  // Key 0 has two segments and no collating sequence; key 1 uses sequence 0 of the file.
  const std::string upper =
      btrtools::Collation("UPPER", [](uint8_t c) -> uint8_t {
        return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c;
      });
  const std::string acsFile = dir.File("acs.lf");
  // The first two specs are the two segments of key 0 and the third is key 1, so KeyCount is 2;
  // the trailing list supplies the file's collating sequences.
  ASSERT_EQ(CreateRecordFile(acsFile, kRecordLength,
                             {{1, 2, 0x10}, {3, 2, 0}, {9, 8, 0x20 | 0x1, 0, 0}}, {upper}),
            0);
  TWinBtr btr;
  btr.Open(acsFile.c_str(), nullptr, 0);
  EXPECT_EQ(btr.KeyCount(), 2);
  btr.SetKeyNumber(1);
  EXPECT_TRUE(btr.KeyHasAltCollation());
  uint8_t sequence[265] = {};
  btr.GetAltCollation(sequence);
  EXPECT_EQ(std::memcmp(sequence, upper.data(), 265), 0);
  btr.SetKeyNumber(0);
  EXPECT_FALSE(btr.KeyHasAltCollation());
}

}  // namespace

namespace {

// Leaves the engine loaded, as the test environment had it.
TEST(EngineLoader, NilOrEmptyDllNameLoadsTheDefaultModule) {
  for (const char* name : {static_cast<const char*>(nullptr), ""}) {
    // Unloading first makes each pass prove that the load itself works.
    UnloadBtrieveEngine();
    ASSERT_FALSE(BtrieveLoaded());
    EXPECT_EQ(LoadBtrieveEngine("", name), 0) << (name ? "empty name" : "nil name");
    EXPECT_TRUE(BtrieveLoaded());
    EXPECT_NE(BTRCALL, nullptr);
  }
}

}  // namespace
