/*
 * Checks TMVFileStructure, which holds fields by index and copies them between its byte Buffer and
 * their Values with PackFields and UnpackFields. It can also show unpacked fields in UI controls.
 * GappedLayout leaves holes in the index range, and ShownLayout attaches each field to a control
 * on a form. The standalone tests cover overlapping fields, buffer sizing and argument checks.
 * Fields are placed by 1-based offset and size, and AllocBuffer sizes the buffer to the record
 * length.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Locale.h"

#include "classlib/SysUtils.h"
#include "classlib/ui/Forms.h"
#include "components/KxDateTimePicker.h"
#include "recfiles/FileDate.h"
#include "recfiles/LayoutCatalogue.h"
#include "recfiles/MVFileStructure.h"

namespace {

// Copying the bytes into a string lets EXPECT_EQ print readable text on failure.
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

// FieldCount is the highest index plus one, so the gaps count. GetField gives null for a gap, for
// -1 and for 256.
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

// Short text is padded with blanks and long text is cut, so each field writes exactly its own
// bytes.
TEST_F(GappedLayout, ShortTextIsPaddedWithBlanksAndLongTextCut) {
  a->SetAsString("1");
  b->SetAsString("");
  c->SetAsString("XYZW");  // longer than its 2 bytes: never spills into the next field
  layout.PackFields();
  EXPECT_EQ(BufferText(layout), "1      XY");
}

// The buffer is one byte short of C, which needs bytes 8-9. Each direction checks the fields
// before copying: PackFields writes nothing and UnpackFields reads no field.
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

// A control that is only its text, visibility and enabled state.
class ControlDouble : public TControl {
 public:
  // Only forwards form and name to TControl.
  ControlDouble(TForm& form, std::string name) : TControl(form, std::move(name)) {}
};

// A record of a date (kind 0), a text (kind 1), an amount (kind 4) and a hidden code
// (kind 5), each attached to a control.
struct ShownLayout : testing::Test {
  // The record holds the date at offsets 1-6, the name at 7-11, the amount at 12-15 and the code
  // at 16-17. The preset captions show which controls were left alone.
  void SetUp() override {
    date = AddDateField(layout, "TrDate", 0, fdDateEdit, 1, 6);
    name = AddStringField(layout, "Name", 1, fdTextEdit, 7, 5);
    amount = AddPacDecField(layout, "ActAmt", 2, fdNumber, 2, 12, 4);
    hidden = AddStringField(layout, "Code", 3, fdHidden, 16, 2);
    layout.AllocBuffer();
    const std::string record = std::string("200229") + "Baker" + std::string("\x00\x01\x25\x0D", 4) + "ZZ";
    layout.Buffer.assign(record.begin(), record.end());
    date->Control = &dateEdit;
    name->Control = &nameEdit;
    amount->Control = &amountEdit;
    hidden->Control = &hiddenEdit;
    for (TControl* c : std::initializer_list<TControl*>{&nameEdit, &amountEdit, &hiddenEdit})
      c->SetCaption("untouched");
  }
  TForm form{"Form1"};
  TkxDBDateTimePicker dateEdit{form, "DateEdit"};
  ControlDouble nameEdit{form, "NameEdit"}, amountEdit{form, "AmountEdit"},
      hiddenEdit{form, "HiddenEdit"};
  TMVFileStructure layout;
  std::shared_ptr<TFieldInfo> date, name, amount, hidden;
};

// With ShowInControls false, UnpackFields only fills the field values.
TEST_F(ShownLayout, UnpackingShowsNothingUnlessTheLayoutIsSetToShowItsFields) {
  ASSERT_FALSE(layout.GetShowInControls());
  layout.UnpackFields();
  EXPECT_EQ(name->Value, "Baker");
  EXPECT_EQ(dateEdit.DateTime(), 0);
  EXPECT_EQ(nameEdit.Caption(), "untouched");
  EXPECT_EQ(amountEdit.Caption(), "untouched");
}

// The amount bytes carry sign D, so 1250 at 2 decimals is shown through its mask as -12.50.
TEST_F(ShownLayout, EachFieldIsShownInItsControlByItsDisplayKind) {
  layout.ShowInControls = true;
  layout.UnpackFields();
  EXPECT_EQ(dateEdit.DateTime(), filedate::ToDateTime({2000, 2, 29})) << "through SetDate";
  EXPECT_EQ(nameEdit.Caption(), "Baker");
  EXPECT_EQ(amountEdit.Caption(), "-12.50");  // the mask ####0.00 of 4 bytes, 2 decimals
  EXPECT_EQ(hiddenEdit.Caption(), "untouched");
}

// Invisible or disabled controls are skipped, the date picker included.
TEST_F(ShownLayout, ControlsThatAreHiddenOrDisabledAreLeftAlone) {
  layout.ShowInControls = true;
  nameEdit.SetVisible(false);
  amountEdit.SetEnabled(false);
  dateEdit.SetEnabled(false);
  layout.UnpackFields();
  EXPECT_EQ(nameEdit.Caption(), "untouched");
  EXPECT_EQ(amountEdit.Caption(), "untouched");
  EXPECT_EQ(dateEdit.DateTime(), 0);
  EXPECT_EQ(name->Value, "Baker") << "the fields are unpacked all the same";
}

// The error names both field and control. Showing happens only after every field is unpacked, so
// the amount already holds its value.
TEST_F(ShownLayout, ADateFieldInAControlThatIsNoDateEditIsAClearError) {
  layout.ShowInControls = true;
  date->Control = &nameEdit;
  try {
    layout.UnpackFields();
    ADD_FAILURE() << "no exception";
  } catch (const EAbort& e) {
    EXPECT_EQ(e.Message(), "The date field TrDate is attached to NameEdit, which is no date-time edit.");
  }
  EXPECT_EQ(amount->GetAsFloat(), -12.5) << "every field is unpacked before any is shown";
}

// Both fields start at offset 2, with sizes 1 and 3, and both hold the bytes just read, so packing
// gives the record back. The report layouts are filled with printable characters from '!' onwards
// and must survive unpack and pack byte for byte.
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

// SetBufferSize keeps the existing bytes and fills growth with zeros, and GetBuffer returns Buffer
// itself. Index 256 and offset 0 are refused with EAbort.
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
