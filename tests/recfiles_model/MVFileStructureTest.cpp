#include <gtest/gtest.h>

#include <string>

#include "classlib/SysUtils.h"
#include "recfiles/LayoutCatalogue.h"
#include "recfiles/MVFileStructure.h"

namespace {

std::string BufferText(const TMVFileStructure& layout) {
  return std::string(layout.Buffer.begin(), layout.Buffer.end());
}

// Three text fields at indexes 0, 2 and 5 (a gap at 1, 3 and 4), 4 + 3 + 2 bytes.
struct GappedLayout : testing::Test {
  void SetUp() override {
    a = AddStringField(layout, "A", 0, 1, 1, 4);
    b = AddStringField(layout, "B", 2, 1, 5, 3);
    c = AddStringField(layout, "C", 5, 1, 8, 2);
    layout.AllocBuffer();
  }
  TMVFileStructure layout;
  std::shared_ptr<TFieldInfo> a, b, c;
};

TEST_F(GappedLayout, CountsCoverTheGapAndSizesAddUp) {
  EXPECT_EQ(layout.FieldCount, 6);
  EXPECT_EQ(layout.RecordLength, 9);
  EXPECT_EQ(layout.Buffer.size(), 9u);
  EXPECT_EQ(layout.GetField(2), b);
  EXPECT_EQ(layout.GetField(1), nullptr);
  EXPECT_EQ(layout.GetField(-1), nullptr);
  EXPECT_EQ(layout.GetField(256), nullptr);
}

TEST_F(GappedLayout, PacksAndUnpacksTheFieldsThatExist) {
  a->SetAsString("1234");
  b->SetAsString("abc");
  c->SetAsString("XY");
  layout.PackFields();
  EXPECT_EQ(BufferText(layout), "1234abcXY");

  const std::string record = "9876zyxQR";
  layout.Buffer.assign(record.begin(), record.end());
  layout.UnpackFields();
  EXPECT_EQ(a->GetAsString(), "9876");
  EXPECT_EQ(b->GetAsString(), "zyx");
  EXPECT_EQ(c->GetAsString(), "QR");
}

TEST_F(GappedLayout, ShortTextIsPaddedWithBlanksAndLongTextCut) {
  a->SetAsString("1");
  b->SetAsString("");
  c->SetAsString("XYZW");  // longer than its 2 bytes: never spills into the next field
  layout.PackFields();
  EXPECT_EQ(BufferText(layout), "1      XY");
}

TEST_F(GappedLayout, FieldsThatDoNotFitTheBufferAreAnErrorNotAnOverrun) {
  a->SetAsString("1234");
  layout.SetBufferSize(8);
  layout.Buffer.assign(8, '.');
  EXPECT_THROW(layout.PackFields(), EAbort);
  EXPECT_EQ(BufferText(layout), "........");  // nothing written
  b->SetAsString("old");
  try {
    layout.UnpackFields();
    FAIL() << "unpacked past the buffer";
  } catch (const EAbort& e) {
    EXPECT_EQ(e.Message(), "The field C (bytes 8-9) lies outside the 8-byte record buffer.");
  }
  EXPECT_EQ(b->GetAsString(), "old");  // no field half-read
}

TEST(MVFileStructure, PackingWhatWasUnpackedGivesTheRecordBackWhereFieldsOverlap) {
  TMVFileStructure layout;
  auto multi = AddStringField(layout, "MultiRange", 0, 5, 2, 1);
  auto start = AddStringField(layout, "RangeStart", 1, 5, 2, 3);
  layout.SetBufferSize(6);
  const std::string record = "XABCDE";
  layout.Buffer.assign(record.begin(), record.end());
  layout.UnpackFields();
  EXPECT_EQ(multi->GetAsString(), "A");
  EXPECT_EQ(start->GetAsString(), "ABC");
  layout.PackFields();
  EXPECT_EQ(BufferText(layout), record);

  // The report-definition layouts overlap their fields: a packed record is the one read.
  for (uint8_t id : {2, 3, 4}) {
    auto report = BuildCatalogueLayout(id);
    for (size_t i = 0; i < report->Buffer.size(); ++i)
      report->Buffer[i] = static_cast<uint8_t>('!' + i % 90);
    const TBytes read = report->Buffer;
    report->UnpackFields();
    report->PackFields();
    EXPECT_EQ(report->Buffer, read) << int{id};
  }
}

TEST(MVFileStructure, SetFieldSizesTheValueAndBufferGrowsWithZeros) {
  TMVFileStructure layout;
  auto f = AddStringField(layout, "Code", 0, 1, 1, 7);
  EXPECT_EQ(f->Value.size(), 7u);
  layout.SetBufferSize(3);
  layout.Buffer = {1, 2, 3};
  layout.SetBufferSize(5);
  EXPECT_EQ(layout.Buffer, (TBytes{1, 2, 3, 0, 0}));
  EXPECT_EQ(&layout.GetBuffer(), &layout.Buffer);
  EXPECT_THROW(layout.SetCurrentIndex(256), EAbort);
  EXPECT_THROW(AddStringField(layout, "Bad", 0, 1, 0, 7), EAbort);
}

}  // namespace
