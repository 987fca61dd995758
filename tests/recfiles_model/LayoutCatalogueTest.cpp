/*
 * Checks the layout catalogue. CreateFileStructure builds the layout for a file id, stores it in a
 * global layout variable and re-points the global field variables at its fields.
 * BuildCatalogueLayout builds a layout without touching those globals. The table test compares
 * each layout's field count, record length, buffer size and offsets with known figures. Later
 * tests check named fields, field kinds, a full unpack and pack of a fee record, and the code and
 * file-name tables. Because globals are replaced on every build, tests that read them first build
 * the layouts they need.
 */
#include <gtest/gtest.h>

#include <string>

#include "recfiles/LayoutCatalogue.h"

namespace {

// sumOfSizes is also the expected RecordLength. The buffer may differ from it, as for MT (71
// against 61) and DI (0 against 8).
struct LayoutFacts {
  int id;
  const char* code;
  int fields;
  int sumOfSizes;
  size_t buffer;
  bool contiguous;  // offsets follow one another in index order
};

// The counts, sizes and buffers of every catalogue layout.
const LayoutFacts kFacts[] = {
    {0, "CL", 23, 393, 393, true},   {1, "FE", 18, 80, 80, true},
    {2, "MC", 16, 75, 75, false},    {3, "MT", 13, 61, 71, false},
    {4, "MR", 19, 89, 89, false},    {5, "CA", 73, 439, 439, true},
    {10, "AD", 11, 359, 359, true},  {16, "DC", 18, 779, 779, true},
    {17, "DI", 1, 8, 0, true},       {18, "TA", 26, 127, 127, true},
    {19, "TD", 4, 91, 91, true},     {20, "HF", 18, 80, 80, true},
    {21, "RD", 33, 261, 261, true},  {24, "TI", 25, 127, 127, true},
};

class CatalogueLayout : public testing::TestWithParam<LayoutFacts> {};

// Offsets are 1-based, so a contiguous layout starts at 1 and each field begins at the previous
// offset plus size.
TEST_P(CatalogueLayout, HasItsFieldsSizesAndBuffer) {
  const LayoutFacts& facts = GetParam();
  auto layout = CreateFileStructure(static_cast<uint8_t>(facts.id));
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(FileCodes[static_cast<size_t>(facts.id)].Code, std::string(facts.code));
  // FileCodes holds a pointer to the layout variable, so dereferencing it must give the layout
  // just built.
  EXPECT_EQ(*FileCodes[static_cast<size_t>(facts.id)].Layout, layout);
  EXPECT_EQ(layout->FieldCount, facts.fields);
  EXPECT_EQ(layout->RecordLength, facts.sumOfSizes);
  EXPECT_EQ(layout->Buffer.size(), facts.buffer);
  int sum = 0, next = 1;
  for (int i = 0; i < layout->FieldCount; ++i) {
    auto f = layout->GetField(i);
    ASSERT_NE(f, nullptr) << i;
    EXPECT_EQ(f->Value.size(), static_cast<size_t>(f->Size));
    if (facts.contiguous) {
      EXPECT_EQ(f->Offset, next) << facts.code << " field " << i;
    }
    next = f->Offset + f->Size;
    sum += f->Size;
  }
  EXPECT_EQ(sum, facts.sumOfSizes);
  // Every layout's first field is Auto, except DI, whose one field is KeyOnly.
  EXPECT_EQ(layout->GetField(0)->FieldName, facts.id == 17 ? "KeyOnly" : "Auto");
}

// Each instance is named by its two-letter code.
INSTANTIATE_TEST_SUITE_P(All, CatalogueLayout, testing::ValuesIn(kFacts),
                         [](const auto& info) { return std::string(info.param.code); });

// Ids are masked to seven bits, so 128 builds layout 0, the 393-byte client layout.
TEST(Catalogue, OnlyTheLowSevenBitsOfTheIdCount) {
  auto layout = CreateFileStructure(128);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout, ClientLayout);
  EXPECT_EQ(layout->RecordLength, 393);
}

// EmplLayout is cleared before each try, so the final check shows that none of these ids assigned
// it.
TEST(Catalogue, IdsWithoutALayoutBuildNothing) {
  for (int id : {6, 7, 8, 9, 11, 12, 13, 14, 15, 22, 23, 25, 26, 27, 28, 29, 127}) {
    EmplLayout = nullptr;
    EXPECT_EQ(CreateFileStructure(static_cast<uint8_t>(id)), nullptr) << id;
  }
  EXPECT_EQ(EmplLayout, nullptr);
}

// A second build of the same id gives a new layout and moves the globals to it. The first layout
// and its fields live on through the held shared_ptrs.
TEST(Catalogue, FieldVariablesHoldTheFieldsOfTheLastLayoutBuilt) {
  auto first = CreateFileStructure(1);
  auto firstClientCode = FeeClientCode;
  firstClientCode->SetAsString("OLD    ");
  auto second = CreateFileStructure(1);
  EXPECT_NE(first, second);
  EXPECT_EQ(FeeLayout, second);
  EXPECT_EQ(FeeClientCode, second->GetField(1));
  // the earlier layout lives on with its own field while something refers to it
  EXPECT_EQ(first->GetField(1), firstClientCode);
  EXPECT_EQ(firstClientCode->GetAsString(), "OLD    ");
}

// These builds fill the globals read below. Many Case fields share the name CTD, so their
// variables carry the field index instead.
TEST(Catalogue, NamedFieldsSitWhereTheRecordsHaveThem) {
  CreateFileStructure(0);
  CreateFileStructure(5);
  CreateFileStructure(10);
  CreateFileStructure(21);
  CreateFileStructure(24);
  struct {
    std::shared_ptr<TMVFileStructure> layout;
    int index;
    std::shared_ptr<TFieldInfo> variable;
    const char* name;
    int offset, size;
  } cases[] = {
      {ClientLayout, 1, ClientCode, "Code", 5, 7},
      {ClientLayout, 22, ClientThreshhold, "Threshhold", 391, 3},
      {CaseLayout, 33, CaseCTD33, "CTD", 187, 6},
      {CaseLayout, 52, CaseCTD52, "CTD", 301, 6},
      {CaseLayout, 53, CaseCTDRetPmts, "CTDRetPmts", 307, 6},
      {CaseLayout, 65, CaseCTDRetTrans, "CTDRetTrans", 379, 6},
      {CaseLayout, 70, CaseCTD70, "CTD", 407, 5},
      {CaseLayout, 72, CaseRightCaseClient, "RightCaseClient", 426, 14},
      {CaseAddrLayout, 1, CaseAddrCode, "Code", 5, 14},
      {RptOptionsLayout, 25, RptOptionsStartBillDate25, "StartBillDate", 228, 6},
      {TransLayout, 24, TransUnAssigned, "UnAssigned", 117, 11},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.layout->GetField(c.index), c.variable) << c.name;
    EXPECT_EQ(c.variable->FieldName, c.name);
    EXPECT_EQ(c.variable->Offset, c.offset) << c.name;
    EXPECT_EQ(c.variable->Size, c.size) << c.name;
  }
  EXPECT_EQ(ClientThreshhold->DisplayFormat, "####0");
  int ctd = 0;
  for (int i = 0; i < CaseLayout->FieldCount; ++i) ctd += CaseLayout->GetField(i)->FieldName == "CTD";
  EXPECT_EQ(ctd, 36);
}

// Each variable must be of the derived type its cast names. The fee amount has 2 decimals and
// display kind 4, the audit amount 0 decimals and kind 5.
TEST(Catalogue, FieldKindsAndDecimals) {
  CreateFileStructure(1);
  CreateFileStructure(18);
  EXPECT_NE(dynamic_cast<TDateFieldInfo*>(FeeTrDate.get()), nullptr);
  EXPECT_NE(dynamic_cast<TStringFieldInfo*>(FeeInvoice.get()), nullptr);
  auto* amt = dynamic_cast<TPacDecFieldInfo*>(FeeActAmt.get());
  ASSERT_NE(amt, nullptr);
  EXPECT_EQ(amt->Decimals, 2);
  auto* audit = dynamic_cast<TPacDecFieldInfo*>(AuditTransActAmt.get());
  ASSERT_NE(audit, nullptr);
  EXPECT_EQ(audit->Decimals, 0);
  EXPECT_EQ(FeeActAmt->DisplayKind, 4);
  EXPECT_EQ(AuditTransActAmt->DisplayKind, 5);
}

// Buffer positions are zero-based, so the client code at offset 5 is Buffer[4..10] and the 6-byte
// ActAmt at offset 45 is Buffer[44..49].
TEST(Catalogue, AReadFeeRecordUnpacksIntoItsNamedFields) {
  auto fee = CreateFileStructure(1);
  std::string record = std::string("\0\0\1\x2c", 4) + "ACME   " + "    001" + "F" + "200229" + "S" +
                       "JD  " + "200301" + " " + "G1" + "N" +
                       std::string("\x00\x01\x25\x0F", 4) + std::string("\x00\x00\x00\x18\x75\x0D", 6) +
                       "JD  " + std::string("\x00\x01\x25\x0F", 4) +
                       std::string("\x00\x00\x00\x18\x75\x0F", 6) + "INV00001" + "SEQ00001";
  ASSERT_EQ(record.size(), 80u);
  fee->Buffer.assign(record.begin(), record.end());
  fee->UnpackFields();
  EXPECT_EQ(FeeClientCode->GetAsString(), "ACME   ");
  EXPECT_EQ(FeeCaseSuffix->GetAsString(), "    001");
  EXPECT_DOUBLE_EQ(FeeActHrs->GetAsFloat(), 12.5);
  EXPECT_DOUBLE_EQ(FeeActAmt->GetAsFloat(), -187.5);
  EXPECT_DOUBLE_EQ(FeeBilAmt->GetAsFloat(), 187.5);
  EXPECT_EQ(FeeSequence->GetAsString(), "SEQ00001");
  // Only the code and the amount change. The zero amount packs with a positive sign, and every
  // byte from index 50 on must come back as read.
  FeeClientCode->SetAsString("NEWCO  ");
  FeeActAmt->SetAsFloat(0);
  fee->PackFields();
  EXPECT_EQ(std::string(fee->Buffer.begin() + 4, fee->Buffer.begin() + 11), "NEWCO  ");
  EXPECT_EQ(std::string(fee->Buffer.begin() + 44, fee->Buffer.begin() + 50),
            std::string("\x00\x00\x00\x00\x00\x0F", 6));
  EXPECT_EQ(std::string(fee->Buffer.begin() + 50, fee->Buffer.end()),
            record.substr(50));
}

// Lookup is exact: case and trailing blanks matter, and an unknown code gives -1.
TEST(FileCodeTable, CodesMatchExactly) {
  EXPECT_EQ(FindFileCode("CL"), 0);
  EXPECT_EQ(FindFileCode("TI"), 24);
  EXPECT_EQ(FindFileCode("CF"), 28);
  EXPECT_EQ(FindFileCode("cl"), -1);
  EXPECT_EQ(FindFileCode("ZZ"), -1);
  EXPECT_EQ(FindFileCode("CL "), -1);
  EXPECT_EQ(FileCodes[15].Layout, nullptr);  // M2 has no layout variable
  // BareBufferSize holds either a byte count or one of the kBareCatalogue and kBareNone markers.
  EXPECT_EQ(FileCodes[5].BareBufferSize, 439);
  EXPECT_EQ(FileCodes[11].BareBufferSize, 2404);
  EXPECT_EQ(FileCodes[2].BareBufferSize, kBareCatalogue);
  EXPECT_EQ(FileCodes[20].BareBufferSize, kBareNone);
}

// Each entry is a file name, followed by ';' and its file code where it has one. Entries 16
// through kStandardFileCount are empty.
TEST(StandardFileTable, OpenTextsByNumber) {
  EXPECT_EQ(StandardFiles[ClientFileNo], "YClient.lf;CL");
  EXPECT_EQ(StandardFiles[FeeFileNo], "Fee.lf;FE");
  EXPECT_EQ(StandardFiles[HFeeFileNo], "HFee.lf");
  EXPECT_EQ(StandardFiles[TrDescFileNo], "TrDesc.lf;TD");
  for (int n = 16; n <= kStandardFileCount; ++n) EXPECT_EQ(StandardFiles[n], "") << n;
}

}  // namespace

namespace {

// 24 | 128 masks to 24, yet TransLayout and TransInvoice stay where CreateFileStructure put them.
// An id without a layout still gives null.
TEST(Catalogue, BuildingAsideLeavesTheVariablesAlone) {
  auto held = CreateFileStructure(24);
  auto heldInvoice = TransInvoice;
  auto aside = BuildCatalogueLayout(24 | 128);
  ASSERT_NE(aside, nullptr);
  EXPECT_NE(aside, held);
  EXPECT_EQ(TransLayout, held);
  EXPECT_EQ(TransInvoice, heldInvoice);
  EXPECT_NE(aside->GetField(22), heldInvoice);
  EXPECT_EQ(aside->GetField(22)->FieldName, "Invoice");
  EXPECT_EQ(BuildCatalogueLayout(6), nullptr);
}

}  // namespace
