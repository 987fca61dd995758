// Variants, bit sets, memory streams, field value conversions and field and index
// definitions of the dataset base.
#include <gtest/gtest.h>

#include "classlib/Db.h"
#include "tests/classlib/ListDataSet.h"

namespace {

using testing_db::DatabaseErrorOf;
using testing_db::TListDataSet;

// A default Variant is empty, not null, so only VarIsEmptyOrNull accepts it. 1 << 40 does not fit
// in 32 bits and so reports varInt64.
TEST(Variants, NullIntegersBooleansAndArraysConvertAsTheClassLibraryDoes) {
  EXPECT_TRUE(VarIsNull(Variant::Null()));
  EXPECT_TRUE(VarIsEmptyOrNull(Variant()));
  EXPECT_FALSE(VarIsNull(Variant()));
  EXPECT_EQ(Variant::FromInteger(7).VarType(), varInteger);
  EXPECT_EQ(Variant::FromInteger(int64_t{1} << 40).VarType(), varInt64);
  EXPECT_EQ(VarToStr(Variant::FromInteger(-12)), "-12");
  EXPECT_EQ(VarToStr(Variant::FromBool(true)), "True");
  EXPECT_EQ(VarToStr(Variant::Null()), "");
  EXPECT_EQ(VarToInt(Variant::FromDouble(2.5)), 2) << "halves round to even";
  EXPECT_EQ(VarToInt(Variant::FromDouble(3.5)), 4);
  EXPECT_EQ(VarToInt(Variant::FromString(" 42 ")), 42);
  EXPECT_TRUE(VarToBool(Variant::FromString("true")));
  EXPECT_FALSE(VarToBool(Variant::FromInteger(0)));
  // True converts to the number -1, the same value a boolean field stores below.
  EXPECT_DOUBLE_EQ(VarToReal(Variant::FromBool(true)), -1);
  EXPECT_THROW(VarToInt(Variant::Null()), EVariantError);
  EXPECT_THROW(VarToBool(Variant::FromString("maybe")), EVariantError);
  // A two-item array has high bound 1, so index 2 is out of range. An array has no string form and
  // a scalar has no bounds, and both raise EVariantError.
  const Variant array = Variant::FromArray({Variant::FromInteger(1), Variant::FromString("b")});
  EXPECT_TRUE(VarIsArray(array));
  EXPECT_EQ(VarArrayHighBound(array), 1);
  EXPECT_EQ(VarArrayItem(array, 1), Variant::FromString("b"));
  EXPECT_THROW(VarArrayItem(array, 2), EVariantError);
  EXPECT_THROW(VarToStr(array), EVariantError);
  EXPECT_THROW(VarArrayHighBound(Variant::FromInteger(1)), EVariantError);
}

// After SetSize(3), bit 10 lies past the size and reads clear. Setting bit 5 grows the set to six
// bits, and OpenBit then finds index 1, the first clear bit. A negative index raises.
TEST(Bits, GrowWhenSetAndReadClearPastTheirSize) {
  TBits bits;
  bits.SetSize(3);
  EXPECT_FALSE(bits.Bits(10));
  bits.SetBits(0, true);
  bits.SetBits(5, true);
  EXPECT_EQ(bits.Size(), 6);
  EXPECT_TRUE(bits.Bits(5));
  EXPECT_EQ(bits.OpenBit(), 1);
  EXPECT_THROW(bits.Bits(-1), EBitsError);
}

// After six bytes are written the position is at the end. Seeking -2 from the end leaves two
// bytes, so a read of eight returns 2. Past the size, Read returns 0 while ReadBuffer raises.
// Shrinking the size to 3 cuts the bytes to 'abc'.
TEST(MemoryStream, ReadsWritesSeeksAndReportsShortMoves) {
  TMemoryStream stream;
  stream.WriteBuffer("abcdef", 6);
  EXPECT_EQ(stream.Size(), 6);
  EXPECT_EQ(stream.Position(), 6);
  stream.Seek(-2, soFromEnd);
  char buf[8] = {};
  EXPECT_EQ(stream.Read(buf, 8), 2);
  EXPECT_STREQ(buf, "ef");
  stream.SetPosition(10);
  EXPECT_EQ(stream.Read(buf, 1), 0);
  EXPECT_THROW(stream.ReadBuffer(buf, 1), EStreamError);
  stream.SetSize(3);
  EXPECT_EQ(stream.Bytes(), "abc");
}

// One column of each value type, with the dataset opened and appending, so that every field starts
// null and can be written.
class FieldValues : public ::testing::Test {
 protected:
  void SetUp() override {
    ds = new TListDataSet(&owner, {{"S", ftString, 4}, {"I16", ftSmallint}, {"W", ftWord},
                                   {"I32", ftInteger}, {"I64", ftLargeint}, {"F", ftFloat},
                                   {"B", ftBoolean}, {"D", ftDate}, {"T", ftTime},
                                   {"DT", ftDateTime}, {"BY", ftBytes, 3}, {"C", ftCurrency},
                                   {"A", ftAutoInc}});
    ds->Open();
    ds->Append();
  }
  TField* F(const char* name) { return ds->FieldByName(name); }
  TComponent owner{nullptr};
  TListDataSet* ds = nullptr;
};

// Each case gives the input, the value expected back and the field's DataSize. The size-4 string
// takes 5 bytes with its terminator and cuts 'abcdef' to 'abcd'. I32 parses the text '123456'.
// Booleans, dates and times take 4 bytes; date-times, floats, currency and 64-bit integers take 8;
// bytes take their declared 3.
TEST_F(FieldValues, EachTypeKeepsItsValueInItsOwnBufferFormat) {
  struct Case {
    const char* field;
    int dataSize;
    Variant in, out;
  } cases[] = {
      {"S", 5, Variant::FromString("abcdef"), Variant::FromString("abcd")},
      {"I16", 2, Variant::FromInteger(-300), Variant::FromInteger(-300)},
      {"W", 2, Variant::FromInteger(65535), Variant::FromInteger(65535)},
      {"I32", 4, Variant::FromString("123456"), Variant::FromInteger(123456)},
      {"I64", 8, Variant::FromInteger(int64_t{1} << 40), Variant::FromInteger(int64_t{1} << 40)},
      {"F", 8, Variant::FromDouble(2.25), Variant::FromDouble(2.25)},
      {"C", 8, Variant::FromDouble(-1.5), Variant::FromDouble(-1.5)},
      {"B", 4, Variant::FromBool(true), Variant::FromBool(true)},
      {"D", 4, Variant::FromDate(EncodeDate(2024, 2, 29)), Variant::FromDate(EncodeDate(2024, 2, 29))},
      {"T", 4, Variant::FromDate(EncodeTime(13, 5, 7, 250)), Variant::FromDate(EncodeTime(13, 5, 7, 250))},
      {"DT", 8, Variant::FromDate(EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 0, 0)),
       Variant::FromDate(EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 0, 0))},
      {"BY", 3, Variant::FromString(std::string("\x01\x00\x02", 3)), Variant::FromString(std::string("\x01\x00\x02", 3))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    TField* field = F(c.field);
    EXPECT_EQ(field->DataSize(), c.dataSize);
    EXPECT_TRUE(field->IsNull());
    field->SetValue(c.in);
    EXPECT_FALSE(field->IsNull());
    // Date values pass through floating-point conversion, so they are compared as numbers within
    // 1e-8 instead of exactly.
    if (c.out.VarType() == varDate)
      EXPECT_NEAR(field->Value().AsNumber(), c.out.AsNumber(), 1e-8);
    else
      EXPECT_EQ(field->Value(), c.out);
    // Writing Null clears the value again, so each case starts from a null field.
    field->SetValue(Variant::Null());
    EXPECT_TRUE(field->IsNull());
    EXPECT_TRUE(VarIsNull(field->Value()));
  }
  // These checks read the raw buffer. A true boolean fills all four bytes, and 1 January of year 1
  // is stored as day number 1.
  uint8_t raw[4];
  F("B")->SetAsBoolean(true);
  ASSERT_TRUE(F("B")->GetData(raw));
  EXPECT_EQ(raw[0], 0xFF);
  EXPECT_EQ(raw[3], 0xFF) << "a boolean is a 32-bit -1";
  F("D")->SetAsDateTime(EncodeDate(1, 1, 1));
  int32_t day;
  ASSERT_TRUE(F("D")->GetData(&day));
  EXPECT_EQ(day, 1) << "dates are time-stamp day numbers";
}

// Each refused value raises EDatabaseError naming the field, with the allowed range for integer
// types. 40000 is above 32767 for a smallint, and -1 is below 0 for a word. The field stays null
// afterwards.
TEST_F(FieldValues, ValuesOutsideAFieldsRangeOrTypeAreRefusedByName) {
  struct Case {
    const char* field;
    Variant value;
    const char* message;
  } cases[] = {
      {"I16", Variant::FromInteger(40000), "40000 is not a valid value for field 'I16'. The allowed range is -32768 to 32767"},
      {"W", Variant::FromInteger(-1), "-1 is not a valid value for field 'W'. The allowed range is 0 to 65535"},
      {"I32", Variant::FromString("12x"), "'12x' is not a valid integer value for field 'I32'"},
      {"F", Variant::FromString("abc"), "'abc' is not a valid floating point value for field 'F'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DatabaseErrorOf([&] { F(c.field)->SetValue(c.value); }), c.message);
    EXPECT_TRUE(F(c.field)->IsNull()) << "nothing was written";
  }
  // The boolean field accepts the text 'yes' as true but refuses a word it does not recognise.
  F("B")->SetAsString("yes");
  EXPECT_TRUE(F("B")->AsBoolean());
  EXPECT_THROW(F("B")->SetAsString("perhaps"), EDatabaseError);
  EXPECT_THROW(F("BY")->AsInteger(), EDatabaseError);  // no integer form
}

// Assign converts to the target's type: integer 9 becomes float 9.0, a null source makes the
// target null, and text that is not a number raises.
TEST_F(FieldValues, AssignCopiesValuesAndNulls) {
  F("I32")->SetAsInteger(9);
  F("F")->Assign(*F("I32"));
  EXPECT_EQ(F("F")->AsFloat(), 9.0);
  F("F")->Assign(*F("I16"));
  EXPECT_TRUE(F("F")->IsNull());
  F("S")->SetAsString("xy");
  EXPECT_THROW(F("I32")->Assign(*F("S")), EDatabaseError);  // text that is no number
}

// Name lookup ignores case, so 'NAME' finds index 0, and field numbers start at 1. A field created
// from its definition takes the size and the required flag and belongs to the dataset. The ftBCD
// definition is refused as an unknown type, so the field count stays at 1.
TEST(FieldDefs, FindAndCreateFieldsByType) {
  TComponent owner(nullptr);
  TListDataSet ds(&owner, {{"A", ftInteger}});
  TFieldDefs& defs = ds.FieldDefs();
  defs.Add("Name", ftString, 12, true);
  defs.Add("Amount", ftBCD);
  EXPECT_EQ(defs.IndexOf("NAME"), 0);
  EXPECT_EQ(defs.Items(1)->FieldNo, 2);
  EXPECT_THROW(defs.Find("missing"), EDatabaseError);
  TField* name = defs.Items(0)->CreateField(&ds);
  EXPECT_EQ(name->Size(), 12);
  EXPECT_TRUE(name->Required());
  EXPECT_EQ(name->DataSet(), &ds);
  EXPECT_EQ(DatabaseErrorOf([&] { defs.Items(1)->CreateField(&ds); }),
            "Field 'Amount' is of an unknown type");
  EXPECT_EQ(ds.FieldCount(), 1);
  defs.Items(0)->ChildDefs().Add("Inner", ftInteger);
  EXPECT_EQ(defs.Items(0)->ChildDefs().Count(), 1);
}

// Update on a closed dataset reads the definitions once through the cursor, logging one 'I' while
// the state stays inactive.
TEST(FieldDefs, UpdateAsksAClosedDatasetToOpenItsCursorForDefinitionsOnly) {
  TComponent owner(nullptr);
  TListDataSet ds(&owner, {{"A", ftInteger}, {"B", ftString, 3}});
  ds.FieldDefs().Update();
  EXPECT_EQ(ds.FieldDefs().Count(), 2);
  EXPECT_EQ(ds.cursorDefsLog, "I");
  EXPECT_EQ(ds.State(), dsInactive);
  ds.FieldDefs().Update();
  EXPECT_EQ(ds.cursorDefsLog, "I") << "definitions that are up to date are not read again";
}

// Field lists match ignoring case. An exact field match wins, so 'a' gives ByA and not the earlier
// descending ByADesc; failing that, an index whose fields begin with the list is used, so 'A;b'
// gives ByAB. Asking for case-insensitivity picks ByAC, the only index with that option. A
// trailing separator or an unindexed field gives null, where FindIndexForFields raises instead.
TEST(IndexDefs, IndexForFieldsPrefersAnExactMatchThenALeadingOne) {
  TComponent owner(nullptr);
  TListDataSet ds(&owner, {{"A", ftInteger}});
  TIndexDefs defs(&ds);
  // Marked up to date, so the lookups see only the four definitions added here.
  defs.Updated = true;
  defs.Add("ByAB", "A;B", 0);
  defs.Add("ByAC", "A;C", ixCaseInsensitive);
  defs.Add("ByADesc", "A", ixDescending);
  defs.Add("ByA", "A", 0);
  EXPECT_EQ(defs.GetIndexForFields("a", false)->Name, "ByA");
  EXPECT_EQ(defs.GetIndexForFields("A;b", false)->Name, "ByAB");
  EXPECT_EQ(defs.GetIndexForFields("A", true)->Name, "ByAC");
  EXPECT_EQ(defs.GetIndexForFields("A;", false), nullptr);
  EXPECT_EQ(defs.GetIndexForFields("B", false), nullptr);
  EXPECT_EQ(DatabaseErrorOf([&] { defs.FindIndexForFields("B"); }),
            "No index for fields 'B'");
  EXPECT_EQ(defs.Find("bya")->Fields, "A");
  EXPECT_THROW(defs.Find("none"), EDatabaseError);
  // Assign copies every definition together with its options; the second definition keeps
  // ixCaseInsensitive.
  TIndexDefs copy(&ds);
  copy.Assign(defs);
  EXPECT_EQ(copy.Count(), 4);
  EXPECT_EQ(copy.Items(1)->Options, static_cast<TIndexOptions>(ixCaseInsensitive));
}

}  // namespace
