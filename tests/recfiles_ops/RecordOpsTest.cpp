// Direct record operations: reads with the record-lock retry, bounded reads, insert, delete,
// positions and transactions, against the real engine and a second client.
#include "recfiles/FieldInfo.h"
#include "tests/binding_twinbtr/EngineSpy.h"
#include "tests/recfiles_ops/RecfilesFixture.h"

namespace {

using namespace recfiles_test;
using twinbtr_test::EngineSpy;
using twinbtr_test::SpyCall;

// The number under which SetUp opens the filled test file; some tests open 3 or 11 beside it.
constexpr uint8_t kFile = 10;

// SetUp inserts C003, C001 and C002 in that order, so reads in key order differ from the insert
// order.
class RecordOpsTest : public RecfilesTest {
 protected:
  void SetUp() override {
    RecfilesTest::SetUp();
    OpenFilled(kFile);
  }
  TBytes buffer = TBytes(kRecordLength);
  bool eof = false;
};

size_t Count(const EngineSpy& spy, uint16_t op) {
  size_t n = 0;
  for (uint16_t o : spy.ops()) n += o == op;
  return n;
}

TEST_F(RecordOpsTest, ReadsInKeyOrderAndReportsEndOfFileAsAFlag) {
  // Records come back with the 4-byte automatic number first, zero here, then the inserted data;
  // C001 comes first by key although it was inserted second.
  ReadFirstRecord(kFile, buffer, eof, 0);
  EXPECT_FALSE(eof);
  EXPECT_EQ(Text(buffer), std::string(4, '\0') + Data("C001", "G2  ", "first"));
  ReadNextRecord(kFile, buffer, eof, 0);
  ReadNextRecord(kFile, buffer, eof, 0);
  EXPECT_EQ(Text(buffer, 4, 4), "C003");
  ReadNextRecord(kFile, buffer, eof, 0);
  EXPECT_TRUE(eof);
  EXPECT_EQ(Text(buffer, 4, 4), "C003") << "the buffer keeps the last record";
}

TEST_F(RecordOpsTest, ReadsNeverWriteMoreThanTheCallersBuffer) {
  TBytes small(10, 'x');  // a record is 40 bytes
  // Each call with the 10-byte buffer fails with status 22 and the message of its own kind, and
  // none of them writes into that buffer.
  EXPECT_EQ(AbortMessage([&] { ReadFirstRecord(kFile, small, eof, 0); }),
            "A record could not be read from the file.\r\rBtrieve status 22.\r" + StatusText(22));
  EXPECT_EQ(AbortMessage([&] { GetEqualRecord(kFile, "C001", small, 0); }),
            "A record could not be located in the file.\r\rBtrieve status 22.\r" +
                StatusText(22));
  EXPECT_EQ(AbortMessage([&] { GetDirect(kFile, small, 1); }),
            "Physical location invalid.\rBtrieve status 22.\r" + StatusText(22));
  EXPECT_EQ(Text(small), std::string(10, 'x'));
}

TEST_F(RecordOpsTest, KeyedReadsFindOrReportNotFound) {
  // A missing code makes GetEqualRecord return false instead of raising.
  EXPECT_TRUE(GetEqualRecord(kFile, "C002", buffer, 0));
  EXPECT_EQ(Text(buffer, 4, 4), "C002");
  EXPECT_FALSE(GetEqualRecord(kFile, "C009", buffer, 0));

  struct Case {
    int mode;
    const char* key;
    bool found;
    const char* code;
  };
  // Greater and Less step to the neighbouring key, GreaterOrEqual hits C002 itself, LessOrEqual
  // with the longer key "C0025" lands on C002, nothing lies past C003, and the unnamed mode 7
  // finds nothing.
  for (const Case& c : {Case{fmGreater, "C001", true, "C002"}, Case{fmLess, "C002", true, "C001"},
                        Case{fmGreaterOrEqual, "C002", true, "C002"},
                        Case{fmLessOrEqual, "C0025", true, "C002"},
                        Case{fmGreater, "C003", false, ""}, Case{7, "C001", false, ""}}) {
    std::fill(buffer.begin(), buffer.end(), 0);
    eof = false;
    EXPECT_EQ(FindRecord(kFile, c.key, buffer, eof, c.mode), c.found) << c.mode << c.key;
    if (c.found) {
      EXPECT_EQ(Text(buffer, 4, 4), c.code) << c.mode << c.key;
    }
  }
  // Nothing beyond the last key is the end of the file, a flag and not a failure.
  EXPECT_FALSE(FindRecord(kFile, "C003", buffer, eof, fmGreater));
  EXPECT_TRUE(eof);
}

TEST_F(RecordOpsTest, AFailedBookmarkNamesTheStatus) {
  ASSERT_TRUE(GetEqualRecord(kFile, "C002", buffer, 0));
  // The bookmark message shows that 22 is the operation GetPosition issues here; the spy fails
  // only that one, with status 8.
  EngineSpy spy([&](SpyCall& c) -> int16_t { return c.op == 22 ? 8 : spy.Forward(c); });
  EXPECT_EQ(AbortMessage([&] { GetPosition(kFile, buffer); }),
            "A bookmark could not be established.\rBtrieve status 8.\r" + StatusText(8));
}

TEST_F(RecordOpsTest, KeyOnlyReadNeedsNoBufferButARecordReadDoes) {
  TBytes none;
  bool locked = false;
  // With 55 the read succeeds on an empty buffer; with 5 the same call is refused with the
  // buffer-check text.
  EXPECT_TRUE(GetByKey(kFile, "C002", none, locked, eof, 55));
  EXPECT_EQ(AbortMessage([&] { GetByKey(kFile, "C002", none, locked, eof, 5); }),
            "Databuffer is invalid!");
}

TEST_F(RecordOpsTest, ReadOnAClosedObjectIsStatus3) {
  // Closing the engine object directly leaves the slot open, so the read still reaches the engine
  // and gets status 3.
  FileBtr(kFile).Close();
  bool locked = false;
  EXPECT_EQ(AbortMessage([&] { GetByKey(kFile, "C002", buffer, locked, eof, 5); }),
            "A record could not be located in the file.\r\rBtrieve status 3.\r" + StatusText(3));
}

TEST_F(RecordOpsTest, RecordLockIsRetriedSilentlyForThreeSecondsThenNoRaises) {
  // The lock is on C001, the first record by key, so the first read meets it.
  OtherLocks("C001");
  EngineSpy spy;
  ui->Answer(mrNo);
  EXPECT_EQ(AbortMessage([&] { ReadFirstRecord(kFile, buffer, eof, 1); }),
            "A record lock was encountered.");
  ASSERT_EQ(ui->boxes().size(), 1u);
  EXPECT_EQ(ui->boxes()[0].text, "A record lock was encountered.  Retry?");
  EXPECT_EQ(ui->boxes()[0].kind, mtConfirmation);
  EXPECT_EQ(ui->boxes()[0].buttons, unsigned{mbYes | mbNo});
  // The first read, then retries checked at +500 ... +3000 (silent) and +3500 (asked).
  EXPECT_EQ(Count(spy, 212), 8u);
}

TEST_F(RecordOpsTest, RecordLockYesAsksAgainEachIntervalUntilTheLockGoes) {
  // Two Yes answers are queued, and onTick releases the lock only once the second question is
  // shown, so the read succeeds after two intervals.
  OtherLocks("C001");
  ui->Answer(mrYes);
  ui->Answer(mrYes);
  onTick = [&] {
    if (ui->boxes().size() == 2 && other) other.reset();
  };
  ReadFirstRecord(kFile, buffer, eof, 1);
  EXPECT_EQ(ui->boxes().size(), 2u);
  EXPECT_EQ(Text(buffer, 4, 4), "C001");
  // Afterwards the status is no longer 84, the lock status that started the retry.
  EXPECT_NE(FileBtr(kFile).Status(), 84);
}

TEST_F(RecordOpsTest, GetEqualRecordWaitsForALockedRecord) {
  OtherLocks("C002");
  // The lock goes at the first tick, well before the interval ends, so the wait finishes without a
  // question.
  onTick = [&] { other.reset(); };
  EXPECT_TRUE(GetEqualRecord(kFile, "C002", buffer, 1));
  EXPECT_EQ(Text(buffer, 4, 4), "C002");
  EXPECT_TRUE(ui->boxes().empty());
}

TEST_F(RecordOpsTest, FindRecordOnALockedRecordIsRetriedNeverNotFound) {
  // The engine reports the lock on the first two attempts (a plain read of a record that
  // another station changes), then hands out the record.
  EngineSpy spy;
  // Two faked 84s before the forwarded read make three calls of operation 5 in all.
  int locks = 2;
  spy.SetHandler([&](SpyCall& c) -> int16_t {
    if (c.op == 5 && locks > 0) {
      --locks;
      return 84;
    }
    return spy.Forward(c);
  });
  EXPECT_TRUE(FindRecord(kFile, "C002", buffer, eof, fmEqual));
  EXPECT_EQ(Text(buffer, 4, 4), "C002");
  EXPECT_EQ(Count(spy, 5), 3u);

  // With the lock reported on every attempt, No at the question turns it into the lock exception,
  // not a false result.
  locks = 1000;
  ui->Answer(mrNo);
  EXPECT_EQ(AbortMessage([&] { FindRecord(kFile, "C002", buffer, eof, fmEqual); }),
            "A record lock was encountered.");
}

TEST_F(RecordOpsTest, AnEmptyKeyStaysAKeyedReadWhenALockIsWaitedFor) {
  // Once the lock goes, the search by an empty key is repeated and finds nothing: that is
  // "not found", not a failed unkeyed read.
  for (const auto& [mode, op] : {std::pair{fmEqual, uint16_t{5}}, std::pair{fmGreater, uint16_t{8}}}) {
    EngineSpy spy;
    int locks = 1;
    spy.SetHandler([&](SpyCall& c) -> int16_t {
      if (c.op == op && locks-- > 0) return 84;
      return c.op == op ? 4 : spy.Forward(c);
    });
    EXPECT_FALSE(FindRecord(kFile, "", buffer, eof, mode)) << mode;
    EXPECT_EQ(Count(spy, op), 2u) << mode;
  }
  EngineSpy spy;
  int locks = 1;
  spy.SetHandler([&](SpyCall& c) -> int16_t {
    if (c.op == 5 && locks-- > 0) return 84;
    return c.op == 5 ? 4 : spy.Forward(c);
  });
  EXPECT_FALSE(GetEqualRecord(kFile, "", buffer, 0));
  EXPECT_EQ(Count(spy, 5), 2u);
}

TEST_F(RecordOpsTest, InsertWritesFourZeroBytesBeforeTheData) {
  const std::string data = Data("C010", "G9  ", "inserted");
  ASSERT_EQ(data.size(), 36u);
  EngineSpy spy;
  InsertRecord(kFile, data);
  // The insert is one engine call of length 40: the 36 data bytes plus four zero bytes, which read
  // back in front of the data below.
  ASSERT_EQ(spy.calls().size(), 1u);
  EXPECT_EQ(spy.calls()[0].lengthIn, 40);
  ASSERT_TRUE(GetEqualRecord(kFile, "C010", buffer, 0));
  EXPECT_EQ(Text(buffer), std::string(4, '\0') + data);

  // Key 0 was created without duplicates, so a second C010 is refused with status 5.
  EXPECT_EQ(AbortMessage([&] { InsertRecord(kFile, data); }),
            "This record could not be written.\rBtrieve status 5.\r" + StatusText(5));
}

// A fixed-length file keeps only its record length: data beyond it (a layout longer than
// the file, say) would be dropped while the insert reported success.
TEST_F(RecordOpsTest, InsertRefusesDataLongerThanAFixedLengthRecord) {
  // 36 bytes of Data plus "TAIL" make 40, and the four zero bytes in front would make the record
  // 44, past the file's 40.
  const std::string data = Data("C011", "G9  ", "too long") + "TAIL";
  EXPECT_EQ(AbortMessage([&] { InsertRecord(kFile, data); }),
            "This record could not be written.\rIts 44 bytes are more than the 40 bytes of a "
            "record of the file.");
  // Nothing was written: C011 is absent and the count stays at three.
  EXPECT_FALSE(GetEqualRecord(kFile, "C011", buffer, 0));
  EXPECT_EQ(GetRecordCount(kFile), 3);
}

TEST_F(RecordOpsTest, InsertKeepsDataLongerThanTheFixedPartOfAVariableLengthFile) {
  const std::string variable = dir.File("variable.lf");
  // Same 40-byte fixed part and code key, but created as a variable-length file.
  ASSERT_EQ(engine_test::CreateRecordFile(variable, kRecordLength, {{5, 4, 0}}, {},
                                          btrieve::kFileVariableLength),
            0);
  OpenFile(11, variable, 0);
  InsertRecord(11, Data("C012", "G9  ", "variable") + "TAIL");
  EXPECT_EQ(GetRecordCount(11), 1);
  // A 44-byte read through the engine object shows the four extra bytes stored after the first 40.
  TBytes longer(kRecordLength + 4);
  ASSERT_EQ(
      FileBtr(11).TryDirectCall(btrieve::ops::kGetFirst, longer.data(), kRecordLength + 4), 0);
  EXPECT_EQ(Text(longer, 4, 4), "C012");
  EXPECT_EQ(Text(longer, kRecordLength), "TAIL");
}

TEST_F(RecordOpsTest, DeleteRemovesTheCurrentRecord) {
  ASSERT_TRUE(GetEqualRecord(kFile, "C002", buffer, 0));
  DeleteRecord(kFile);
  EXPECT_FALSE(GetEqualRecord(kFile, "C002", buffer, 0));
  EXPECT_EQ(GetRecordCount(kFile), 2);
}

TEST_F(RecordOpsTest, DeleteOfALockedRecordRetriesAndNoRaises) {
  ASSERT_TRUE(GetEqualRecord(kFile, "C002", buffer, 0));
  // The second client locks the record this client has just read.
  OtherLocks("C002");
  ui->Answer(mrNo);
  EXPECT_EQ(AbortMessage([&] { DeleteRecord(kFile); }), "A record lock was encountered.");
  EXPECT_EQ(ui->boxes().size(), 1u);
  EXPECT_EQ(GetRecordCount(kFile), 3);

  // DeleteRecordRetry then gets a queued Yes and a tick that releases the lock, and the record
  // count drops to two.
  ui->Answer(mrYes);
  onTick = [&] { other.reset(); };
  DeleteRecordRetry(kFile);
  EXPECT_EQ(GetRecordCount(kFile), 2);
}

TEST_F(RecordOpsTest, DeleteWithoutACurrentRecordNamesTheStatus) {
  // File 11 is freshly opened on the same data, so it has no current record and the delete gets
  // status 8.
  OpenFile(11, path, 0);
  EXPECT_EQ(AbortMessage([] { DeleteRecord(11); }),
            "This record could not be deleted.\rBtrieve status 8.\r" + StatusText(8));
}

TEST_F(RecordOpsTest, PositionsFetchTheSameRecordAndLeaveTheBufferAlone) {
  ASSERT_TRUE(GetEqualRecord(kFile, "C002", buffer, 0));
  const TBytes before = buffer;
  // GetPosition returns the position, stores it in the slot and leaves a buffer that is large
  // enough unchanged.
  const int32_t position = GetPosition(kFile, buffer);
  EXPECT_NE(position, 0);
  EXPECT_EQ(FileSlots[kFile].Position, position);
  EXPECT_EQ(buffer, before);

  TBytes one(1, 'x');  // too small to hold a position: nothing is written into it
  EXPECT_EQ(GetPosition(kFile, one), position);
  EXPECT_EQ(one, TBytes(1, 'x'));

  ReadFirstRecord(kFile, buffer, eof, 0);
  // Moving away with ReadFirstRecord and back by position yields the same bytes as before.
  GetDirect(kFile, buffer, position);
  EXPECT_EQ(buffer, before);
}

TEST_F(RecordOpsTest, AFailedGetDirectLeavesTheBufferAsItWas) {
  ReadFirstRecord(kFile, buffer, eof, 0);
  const TBytes before = buffer;
  const std::string message = AbortMessage([&] { GetDirect(kFile, buffer, 0x7FFFFFF0); });
  // Only the start of the message is checked; this test does not pin the status in it.
  EXPECT_EQ(message.rfind("Physical location invalid.\rBtrieve status ", 0), 0u) << message;
  EXPECT_EQ(buffer, before);
}

TEST_F(RecordOpsTest, TransactionIsBegunAndEndedThroughTheLowestNumber) {
  // With 3 and 10 open, the transaction goes through 3, the lower number.
  OpenFile(3, path, 0);
  BeginTransaction();
  EXPECT_EQ(TransactionFile, 3);
  InsertRecord(kFile, Data("C020", "G1  ", "kept"));
  CommitTransaction();
  EXPECT_EQ(TransactionFile, -1);
  EXPECT_TRUE(GetEqualRecord(kFile, "C020", buffer, 0));

  // With true the multiple-lock begin also goes through 3, and AbortTransaction then undoes the
  // insert into file 10.
  BeginLockTransaction(true);
  EXPECT_EQ(TransactionFile, 3);
  InsertRecord(kFile, Data("C021", "G1  ", "undone"));
  AbortTransaction();
  EXPECT_EQ(TransactionFile, -1);
  EXPECT_FALSE(GetEqualRecord(kFile, "C021", buffer, 0));
}

TEST_F(RecordOpsTest, EndingWithoutATransactionNamesTheReason) {
  // Both ends raise with the reason text and leave TransactionFile at -1.
  EXPECT_EQ(AbortMessage([] { CommitTransaction(); }),
            "Unable to commit a transaction.\r\rNo active transaction!");
  EXPECT_EQ(AbortMessage([] { AbortTransaction(); }),
            "Unable to roll back a transaction.\r\rNo active transaction!");
  EXPECT_EQ(TransactionFile, -1);
}

TEST_F(RecordOpsTest, BeginWithNothingOpenNamesTheReason) {
  FreeAllFiles();
  EXPECT_EQ(AbortMessage([] { BeginTransaction(); }),
            "No files are currently opened.\r\rYou must have a file open to begin a transaction.");
  EXPECT_EQ(TransactionFile, -1);
}

// One begin variant: whether it is the multiple-lock kind, the operation code the spy fails with
// status 2, and the lead the message must carry.
struct BeginCase {
  bool multiple;
  uint16_t op;
  const char* lead;
};

class BeginFailureTest : public RecordOpsTest, public ::testing::WithParamInterface<BeginCase> {};

TEST_P(BeginFailureTest, AFailedBeginRecordsNoTransaction) {
  // The spy fails only the parameter's operation, so the plain begin meets the failure through
  // 1019 and the multiple-lock begin through 1419; either way no transaction file is recorded.
  EngineSpy spy([&](SpyCall& c) -> int16_t { return c.op == GetParam().op ? 2 : spy.Forward(c); });
  EXPECT_EQ(AbortMessage([] { BeginLockTransaction(GetParam().multiple); }),
            std::string(GetParam().lead) + "\rBtrieve status 2.\r" + StatusText(2));
  EXPECT_EQ(TransactionFile, -1);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BeginFailureTest,
    ::testing::Values(BeginCase{false, 1019, "Unable to start a transaction."},
                      BeginCase{true, 1419, "Unable to start a multiple lock transaction."}),
    [](const auto& info) { return info.param.multiple ? "MultipleLock" : "Plain"; });

TEST_F(RecordOpsTest, ASecondBeginFailsAndKeepsTheOpenTransactionRecorded) {
  BeginTransaction();
  // A second begin while one is open fails; the status in the message is not pinned.
  const std::string message = AbortMessage([] { BeginTransaction(); });
  EXPECT_EQ(message.rfind("Unable to start a transaction.\rBtrieve status ", 0), 0u) << message;
  // The failure leaves the first transaction recorded under 10, so it can still be rolled back.
  EXPECT_EQ(TransactionFile, kFile);
  AbortTransaction();
  EXPECT_EQ(TransactionFile, -1);
}

// The engine here refuses the commit but keeps the transaction: the layer rolls it back
// itself, so nothing stays open or pending, and the caller hears of the failure once.
TEST_F(RecordOpsTest, AFailedCommitIsRolledBackAndEndsTheTransaction) {
  BeginTransaction();
  InsertRecord(kFile, Data("C030", "G1  ", "uncommitted"));
  {
    // The commit message shows that 20 is the operation the commit issues; it is failed with
    // status 2, and the message carries the bare status without the engine's text.
    EngineSpy spy([&](SpyCall& c) -> int16_t { return c.op == 20 ? 2 : spy.Forward(c); });
    EXPECT_EQ(AbortMessage([] { CommitTransaction(); }),
              "Unable to commit a transaction.\rBtrieve status 2.");
  }
  EXPECT_EQ(TransactionFile, -1);
  EXPECT_FALSE(GetEqualRecord(kFile, "C030", buffer, 0));
  BeginTransaction();  // the engine's transaction is over: a new one begins
  EXPECT_EQ(TransactionFile, kFile);
  AbortTransaction();
}

TEST_F(RecordOpsTest, AFailedRollBackIsReportedAndKeptForAnotherTry) {
  BeginTransaction();
  {
    // Failing operation 21 makes the roll-back raise; unlike after a failed commit, the
    // transaction stays recorded, so the next AbortTransaction succeeds.
    EngineSpy spy([&](SpyCall& c) -> int16_t { return c.op == 21 ? 2 : spy.Forward(c); });
    EXPECT_EQ(AbortMessage([] { AbortTransaction(); }),
              "Unable to roll back a transaction.\rBtrieve status 2.");
  }
  EXPECT_EQ(TransactionFile, kFile);
  AbortTransaction();
  EXPECT_EQ(TransactionFile, -1);
}

TEST_F(RecordOpsTest, AnEndTheEngineKnowsNoTransactionForIsNotKeptForARollBack) {
  BeginTransaction();
  FileBtr(kFile).AbortTransaction();  // ended behind the layer's back
  // The engine answers the commit with status 39, and the layer clears its record, so a roll-back
  // afterwards is refused as having no transaction.
  EXPECT_EQ(AbortMessage([] { CommitTransaction(); }),
            "Unable to commit a transaction.\rBtrieve status 39.");
  EXPECT_EQ(TransactionFile, -1);
  EXPECT_EQ(AbortMessage([] { AbortTransaction(); }),
            "Unable to roll back a transaction.\r\rNo active transaction!");
}

// The transaction belongs to the client, not to the file it was begun through: closing that
// file must not leave a transaction nobody can end (every later begin failing with 37).
TEST_F(RecordOpsTest, ClosingTheFileATransactionWasBegunThroughStillLetsItEnd) {
  OpenFile(3, path, 0);
  BeginTransaction();
  ASSERT_EQ(TransactionFile, 3);
  InsertRecord(kFile, Data("C040", "G1  ", "committed"));
  // File 3 closes while the transaction begun through it is open, and the commit afterwards still
  // ends that transaction.
  CloseFile(3);
  CommitTransaction();
  EXPECT_EQ(TransactionFile, -1);
  BeginTransaction();  // no transaction is left open in the engine
  InsertRecord(kFile, Data("C041", "G1  ", "rolled back"));
  CloseFile(kFile);
  AbortTransaction();  // with no file open at all
  EXPECT_EQ(TransactionFile, -1);
  // Reopening shows C040 kept by the commit and C041 undone by the roll-back.
  OpenFile(kFile, path, 0);
  EXPECT_TRUE(GetEqualRecord(kFile, "C040", buffer, 0));
  EXPECT_FALSE(GetEqualRecord(kFile, "C041", buffer, 0));
}

// A small layout over the test records: automatic number, code, group and text.
std::shared_ptr<TMVFileStructure> TestLayout(uint8_t n) {
  // Positions are 1-based and match the fixture's keys: code at 5 and group at 9, 4 bytes each,
  // and text from 13 for 28 bytes.
  auto layout = std::make_shared<TMVFileStructure>();
  AddStringField(*layout, "Auto", 0, 5, 1, 4);
  AddStringField(*layout, "Code", 1, 1, 5, 4);
  AddStringField(*layout, "Group", 2, 1, 9, 4);
  AddStringField(*layout, "Text", 3, 1, 13, 28);
  // The buffer is allocated once all four fields are in; FileNumber ties the layout's reads to
  // slot n.
  layout->AllocBuffer();
  layout->FileNumber = n;
  // Auto-unpack makes each read fill the fields, which the test reads back through GetField.
  layout->SetAutoUnpack(true);
  return layout;
}

TEST_F(RecordOpsTest, LayoutReadsUnpackWhatTheyReadAndKeepFieldsAtTheEnd) {
  auto layout = TestLayout(kFile);
  layout->GetFirst();
  EXPECT_EQ(layout->GetField(1)->GetAsString(), "C001");
  layout->GetNext();
  layout->GetNext();
  EXPECT_EQ(layout->GetField(1)->GetAsString(), "C003");
  layout->GetNext();
  EXPECT_TRUE(layout->GetEof());
  EXPECT_EQ(layout->GetField(1)->GetAsString(), "C003");

  EXPECT_TRUE(layout->FindKey("C002", fmEqual));
  EXPECT_EQ(layout->GetField(1)->GetAsString(), "C002");
  // A key that is not found leaves eof false and the fields on the last record found.
  EXPECT_FALSE(layout->FindKey("C009", fmEqual));
  EXPECT_FALSE(layout->GetEof());
  EXPECT_EQ(layout->GetField(1)->GetAsString(), "C002");

  // An emptied buffer makes the layout's read fail the buffer check.
  layout->Buffer.clear();
  EXPECT_EQ(AbortMessage([&] { layout->GetFirst(); }), "Databuffer is invalid!");
}

}  // namespace
