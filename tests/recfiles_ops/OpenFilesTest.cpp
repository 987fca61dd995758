// The open-file table: opening by text and code, numbers in use, the file-lock retry,
// closing, key selection and the layout clone.
#include <set>

#include "recfiles/LayoutCatalogue.h"
#include "tests/binding_twinbtr/EngineSpy.h"
#include "tests/recfiles_ops/RecfilesFixture.h"

namespace {

using namespace recfiles_test;

// Adds nothing to the shared fixture: each test starts with the engine loaded, an empty data.lf of
// 40-byte records, and every slot freed again in TearDown.
class OpenFilesTest : public RecfilesTest {};

TEST_F(OpenFilesTest, OpensByTextAndTakesTheRecordLengthFromTheEngine) {
  OpenFile(4, path, 0);
  EXPECT_TRUE(IsFileOpen(4));
  EXPECT_EQ(FileSlots[4].FileName, path);
  EXPECT_EQ(FileSlots[4].Position, 0);
  // A bare path has no code after a semicolon, so no layout is bound to the slot.
  EXPECT_EQ(FileSlots[4].Structure, nullptr) << "no code, no layout";
  int32_t length = 0;
  GetRecordLength(4, length);
  EXPECT_EQ(length, kRecordLength);
  InsertRecord(4, Data("C001", "G1  ", "one"));
  EXPECT_EQ(GetRecordCount(4), 1);
  CloseFile(4);
  EXPECT_FALSE(IsFileOpen(4));
  EXPECT_EQ(FileSlots[4].Btr, nullptr);
  CloseFile(4);  // an unused number does nothing
}

TEST_F(OpenFilesTest, ClientCodeBuildsABareBufferOrTheCatalogueLayout) {
  OpenFile(1, path + ";CL", 0);
  ASSERT_NE(FileSlots[1].Structure, nullptr);
  // The slot and the global ClientLayout hold the same object, not a copy.
  EXPECT_EQ(FileSlots[1].Structure, ClientLayout) << "kept in the code's layout variable";
  // Without the catalogue the ";CL" code yields only a 393-byte buffer with no fields, but the
  // layout is still stamped with the slot number.
  EXPECT_EQ(FileSlots[1].Structure->Buffer.size(), 393u);
  EXPECT_EQ(FileSlots[1].Structure->FieldCount, 0);
  EXPECT_EQ(FileSlots[1].Structure->FileNumber, 1);
  CloseFile(1);

  // With the catalogue switched on (TearDown switches it off again), the same code yields the
  // 23-field layout with the same buffer size.
  UseLayoutCatalogue = true;
  OpenFile(2, path + ";CL", 0);
  ASSERT_NE(FileSlots[2].Structure, nullptr);
  EXPECT_EQ(FileSlots[2].Structure->FieldCount, 23);
  EXPECT_EQ(FileSlots[2].Structure->Buffer.size(), 393u);
  EXPECT_EQ(FileSlots[2].Structure->FileNumber, 2);
  EXPECT_FALSE(FileSlots[2].Structure->ShowInControls);
}

TEST_F(OpenFilesTest, AnOpenWithoutALayoutLeavesNoEarlierLayoutBound) {
  OpenFile(7, path + ";CL", 0);
  ASSERT_NE(FileSlots[7].Structure, nullptr);
  CloseFile(7);
  EXPECT_NE(FileSlots[7].Structure, nullptr) << "a layout survives the close";

  // Every pass starts from a ";CL" open, since the loop reopens ";CL" at the end of each pass, so
  // each unbound code is checked against a layout that was just bound.
  for (const char* text : {";ZZ", ";HF", ""}) {
    OpenFile(7, path + text, 0);
    EXPECT_TRUE(IsFileOpen(7)) << text;
    EXPECT_EQ(FileSlots[7].Structure, nullptr) << text;
    CloseFile(7);
    OpenFile(7, path + ";CL", 0);
    CloseFile(7);
  }
}

TEST_F(OpenFilesTest, AFailedCloseNamesTheStatusAndKeepsTheFile) {
  OpenFile(4, path, 0);
  {
    // The handler captures the spy itself to forward every other call; only the close gets the I/O
    // error, which the message shows as status 2.
    twinbtr_test::EngineSpy spy(
        [&](twinbtr_test::SpyCall& c) -> int16_t {
          return c.op == btrieve::ops::kClose ? btrieve::kIoError : spy.Forward(c);
        });
    EXPECT_EQ(AbortMessage([] { CloseFile(4); }),
              "The file " + path + " could not be closed.\r\rBtrieve status 2.\r" + StatusText(2));
  }
  // After the spy is gone the slot still holds its engine object and name: the failed close left
  // the file open in the table.
  EXPECT_NE(FileSlots[4].Btr, nullptr);
  EXPECT_EQ(FileSlots[4].FileName, path);
}

TEST_F(OpenFilesTest, BareReportCodeTakesTheCatalogueLayoutAlreadyBuilt) {
  ReportMCLayout.reset();
  OpenFile(8, path + ";MC", 0);
  EXPECT_EQ(FileSlots[8].Structure, nullptr) << "nothing built yet";
  CloseFile(8);

  // CreateFileStructure(2) builds the layout that ReportMCLayout then holds; the next ";MC" open
  // binds that same object and renumbers it to 8.
  const auto built = CreateFileStructure(2);
  OpenFile(8, path + ";MC", 0);
  EXPECT_EQ(FileSlots[8].Structure, built);
  EXPECT_EQ(built->FileNumber, 8);
  EXPECT_EQ(ReportMCLayout, built) << "taken, not replaced";
}

TEST_F(OpenFilesTest, ANumberInUseIsRefusedAndTheFirstFileStaysOpen) {
  OpenFile(3, path, 0);
  const std::string second = dir.File("second.lf");
  ASSERT_EQ(engine_test::CreateRecordFile(second, 20, {{1, 4, 0}}), 0);
  // The refusal names the file already under number 3, not the one asked for.
  EXPECT_EQ(AbortMessage([&] { OpenFile(3, second, 0); }),
            "File already opened as number 3:\r" + path);
  EXPECT_TRUE(IsFileOpen(3));
  EXPECT_EQ(FileSlots[3].FileName, path);
}

TEST_F(OpenFilesTest, AFailedOpenFreesTheNumberAndNamesTheWholeText) {
  // The suffix ";FE" appears in the message, so the message names the whole open text and not only
  // the path.
  const std::string text = dir.File("missing.lf") + ";FE";
  EXPECT_EQ(AbortMessage([&] { OpenFile(9, text, 0); }),
            "The file " + text + " could not be opened.\r\rBtrieve status 12.\r"
            "The MicroKernel cannot find the specified file.");
  EXPECT_EQ(FileSlots[9].Btr, nullptr);
  EXPECT_EQ(AbortMessage([] { CheckFileNumber(9); }), "Filenumber is not valid!");
  EXPECT_TRUE(ui->boxes().empty());
}

TEST_F(OpenFilesTest, FileLockIsRetriedSilentlyThenAskedAndNoFailsWithTheLockStatus) {
  Other(-4);  // exclusive: another workstation holds the file
  twinbtr_test::EngineSpy spy;
  // Collects the ClientLayout pointer seen on each tick; a single entry after all the retries
  // means the object was not rebuilt between attempts.
  std::set<TMVFileStructure*> layouts;
  onTick = [&] { layouts.insert(ClientLayout.get()); };
  ui->Answer(mrNo);
  const std::string text = path + ";CL";
  const std::string message = AbortMessage([&] { OpenFile(5, text, 0); });

  ASSERT_EQ(ui->boxes().size(), 1u);
  EXPECT_EQ(ui->boxes()[0].text, "File:  " + text + "\r\rA file lock was encountered.  Retry?");
  EXPECT_EQ(ui->boxes()[0].kind, mtConfirmation);
  EXPECT_EQ(ui->boxes()[0].buttons, unsigned{mbYes | mbNo});
  // Ticks of 500 ms: attempts at +500 ... +3000 are silent, the one at +3500 asks.
  size_t opens = 0;
  // Opens are counted as operation code 0 in the spy's record of calls.
  for (uint16_t op : spy.ops()) opens += op == 0;
  EXPECT_EQ(opens, 7u);
  EXPECT_EQ(message, "The file " + text + " could not be opened.\r\rBtrieve status 85.\r" +
                         StatusText(85) + ".");
  EXPECT_EQ(FileSlots[5].Btr, nullptr);
  EXPECT_EQ(layouts.size(), 1u) << "the layout is built once, not on every attempt";
}

TEST_F(OpenFilesTest, FileLockYesGoesOnUntilTheOtherStationLetsGo) {
  Other(-4);
  ui->Answer(mrYes);
  // The other station lets go on the first tick after the question, so the retries that follow the
  // Yes end in a successful open with only one box shown.
  onTick = [&] {
    if (ui->boxes().size() == 1 && other) other.reset();
  };
  OpenFile(5, path, 0);
  EXPECT_TRUE(IsFileOpen(5));
  EXPECT_EQ(ui->boxes().size(), 1u);
}

TEST_F(OpenFilesTest, SetIndexRefusesTheKeyCountItself) {
  OpenFile(6, path, 0);  // two keys
  SetIndex(6, 1);
  EXPECT_EQ(FileBtr(6).KeyNumber(), 1);
  // Key 2 equals the file's key count of two and is refused like 5 and the negatives; each refusal
  // leaves status 6 and key 1 in place.
  for (int8_t key : {int8_t{2}, int8_t{5}, int8_t{-1}, int8_t{-128}}) {
    EXPECT_EQ(AbortMessage([&] { SetIndex(6, key); }),
              "Unable to set an index for file #6.\r\rBtrieve status 6.\r" + StatusText(6))
        << int{key};
    EXPECT_EQ(FileBtr(6).Status(), 6);
    EXPECT_EQ(FileBtr(6).KeyNumber(), 1) << "the current key is kept";
  }
}

TEST_F(OpenFilesTest, OpenAtAKeyTheFileLacksClosesItAgainEvenWhenTheCloseFails) {
  OpenFileAtKey(6, path, 0, 1);  // two keys
  EXPECT_EQ(FileBtr(6).KeyNumber(), 1);
  CloseFile(6);
  OpenFileAtKey(6, path, 0, -1);
  EXPECT_EQ(FileBtr(6).KeyNumber(), 0) << "the key it opened with";
  CloseFile(6);

  // Key 2 is past the file's two keys, so the open fails and the file is closed again before the
  // exception reaches the caller.
  EXPECT_EQ(AbortMessage([&] { OpenFileAtKey(6, path, 0, 2); }),
            "Unable to set an index for file #6.\r\rBtrieve status 6.\r" + StatusText(6));
  EXPECT_FALSE(IsFileOpen(6));
  // Closed for the engine too: another station may now hold it exclusively.
  Other(-4);
  other.reset();

  OpenFile(6, path, 0);
  {
    twinbtr_test::EngineSpy spy(
        [&](twinbtr_test::SpyCall& c) -> int16_t {
          return c.op == btrieve::ops::kClose ? btrieve::kIoError : spy.Forward(c);
        });
    // CloseUnusableFile frees the slot and its name even though the spy makes the engine close
    // fail, unlike CloseFile, which keeps the file on a failed close.
    CloseUnusableFile(6);
  }
  EXPECT_FALSE(IsFileOpen(6));
  EXPECT_EQ(FileSlots[6].Btr, nullptr);
  EXPECT_TRUE(FileSlots[6].FileName.empty());
  OpenFile(6, path, 0);  // the number is free again
  EXPECT_TRUE(IsFileOpen(6));
}

TEST_F(OpenFilesTest, SetIndexAsksTheEngineForTheKeyCountOncePerOpen) {
  OpenFile(6, path, 0);  // two keys
  {
    twinbtr_test::EngineSpy spy([&](twinbtr_test::SpyCall& c) { return spy.Forward(c); });
    // Ten calls alternate between keys 0 and 1, both valid, so any statistics request comes from
    // the key-count check alone.
    for (int i = 0; i < 10; ++i) SetIndex(6, static_cast<int8_t>(i % 2));
    size_t stats = 0;
    for (uint16_t op : spy.ops()) stats += op == btrieve::ops::kStat;
    EXPECT_LE(stats, 1u) << "statistics count every record of the file: asked once, not per call";
  }
  // The count belongs to the open file: another file under the same number is asked again.
  CloseFile(6);
  const std::string oneKey = dir.File("onekey.lf");
  ASSERT_EQ(engine_test::CreateRecordFile(oneKey, 20, {{1, 4, 0}}), 0);
  OpenFile(6, oneKey, 0);
  // The file now under 6 has one key: 1 is refused and 0 accepted, so the count was asked anew for
  // this file and not kept from the two-key file.
  EXPECT_EQ(AbortMessage([] { SetIndex(6, 1); }),
            "Unable to set an index for file #6.\r\rBtrieve status 6.\r" + StatusText(6));
  SetIndex(6, 0);
}

TEST_F(OpenFilesTest, ValidityChecks) {
  // 200 is not an open slot; an empty buffer fails the check by raising, while a single byte is
  // enough to pass.
  EXPECT_EQ(AbortMessage([] { CheckFileNumber(200); }), "Filenumber is not valid!");
  EXPECT_EQ(AbortMessage([] { CheckDataBuffer({}); }), "Databuffer is invalid!");
  EXPECT_TRUE(CheckDataBuffer(TBytes(1)));
}

struct DeadlineCase {
  uint32_t tick;
  uint32_t deadline;
};

class DeadlineTest : public ::testing::TestWithParam<DeadlineCase> {};

TEST_P(DeadlineTest, DeadlineWrapsAtTheTopOfTheTickCount) {
  const uint32_t tick = GetParam().tick;
  // The source ignores the fixture and returns one fixed count; it is set back to empty
  // afterwards.
  platform::SetTickSource([tick] { return tick; });
  EXPECT_EQ(LockRetryDeadline(), GetParam().deadline);
  platform::SetTickSource({});
}

// The rows match tick plus 3000 reduced modulo 0xFFFFFFFF, not 2^32: 0xFFFFF447 + 3000 is exactly
// 0xFFFFFFFF and gives 0, and 0xFFFFFF00 + 3000 = 0x100000AB8 gives 2745, one more than a plain
// 32-bit wrap.
INSTANTIATE_TEST_SUITE_P(Ticks, DeadlineTest,
                         ::testing::Values(DeadlineCase{0, 3000}, DeadlineCase{1000, 4000},
                                           DeadlineCase{0xFFFFF000u, 0xFFFFFBB8u},
                                           DeadlineCase{0xFFFFF446u, 0xFFFFFFFEu},
                                           DeadlineCase{0xFFFFF447u, 0},
                                           DeadlineCase{0xFFFFFF00u, 2745}),
                         [](const auto& info) { return "Tick" + std::to_string(info.param.tick); });

// Where the tick count wraps during the silent retries, the user is still asked once after
// the interval: neither at once, nor (when the deadline fell just below the wrap and the
// tick jumped past it) never again for the 49 days until the count comes round.
class LockRetryAcrossTheWrapTest : public RecfilesTest,
                                   public ::testing::WithParamInterface<uint32_t> {};

TEST_P(LockRetryAcrossTheWrapTest, AsksOnceAfterTheIntervalOfSilentRetries) {
  // The second client holds C001, the first record by key, so the read with 1 as its last argument
  // meets its lock.
  OpenFilled(2);
  OtherLocks("C001");
  // Each tick call runs onTick, then adds 500 and returns; starting from 0xFFFFF252 the first call
  // returns 0xFFFFF446, whose deadline is 0xFFFFFFFE as in the table above, and the seventh call
  // returns exactly that value.
  now = GetParam();
  int ticks = 0;
  onTick = [&] {
    if (++ticks == 100) other.reset();  // ends a retry that would otherwise never ask
  };
  ui->Answer(mrNo);
  bool eof = false;
  TBytes buffer(kRecordLength);
  EXPECT_EQ(AbortMessage([&] { ReadFirstRecord(2, buffer, eof, 1); }),
            "A record lock was encountered.");
  EXPECT_EQ(ui->boxes().size(), 1u);
  // The first tick starts the interval; six silent retries of 500 ms, then the question.
  EXPECT_EQ(ticks, 8);
}

INSTANTIATE_TEST_SUITE_P(Ticks, LockRetryAcrossTheWrapTest,
                         ::testing::Values(0xFFFFFA00u, 0xFFFFF252u, 0xFFFFFF00u),
                         [](const auto& info) { return "Tick" + std::to_string(info.param); });

TEST_F(OpenFilesTest, ACloneSharesItsSourcesFieldsAndTakesTheNumber) {
  UseLayoutCatalogue = true;
  OpenFile(1, path + ";CL", 0);
  const auto source = FileSlots[1].Structure;
  // CloneForFile binds the clone to slot 12 with its own 500-byte buffer while taking over the
  // field count and record length.
  const auto clone = TMVFileStructure::CloneForFile(*source, 12, 500);
  EXPECT_EQ(FileSlots[12].Structure, clone);
  EXPECT_EQ(clone->FileNumber, 12);
  EXPECT_EQ(clone->Buffer.size(), 500u);
  EXPECT_EQ(clone->FieldCount, source->FieldCount);
  EXPECT_EQ(clone->RecordLength, source->RecordLength);
  ASSERT_NE(clone->GetField(1), nullptr);
  // The fields are the same objects, not copies: a value set through the source reads back through
  // the clone.
  EXPECT_EQ(clone->GetField(1), source->GetField(1));
  source->GetField(1)->SetAsString("ABC1234");
  EXPECT_EQ(clone->GetField(1)->GetAsString(), "ABC1234");
}

}  // namespace
