// Without a conversion library (none beside this program, none on the search path), the
// extended types are conversion failures and everything else still converts.
#include "ConvTestSupport.h"
#include "dataset/btrieve/BtrConvDll.h"

namespace {

TEST_F(ConvTest, NoLibraryLoadsUnderEitherName) {
  EXPECT_FALSE(ConversionAvailable());
  // The function table exists even with no library, and its entries stay unbound.
  ASSERT_NE(ConversionFunctions(), nullptr);
  EXPECT_EQ(ConversionFunctions()->Module, 32u);
  EXPECT_EQ(ConversionFunctions()->Get_MagicDate, nullptr);
}

TEST_F(ConvTest, ExtendedReadFailsOrReadsZerosWithRead) {
  const Bytes field = I32(46369);
  int32_t day = 7;
  int16_t blank = 0;
  // Without the Read flag the read raises the failure status; with it, day goes from 7 to 0 and
  // blank stays 0.
  EXPECT_EQ(StatusOf([&] { ReadBtrieveValue(233, 4, 0, blank, &day, field.data(), 4); }),
            kConversionFailedStatus);
  BtrFieldFlags.Read = true;
  ReadBtrieveValue(233, 4, 0, blank, &day, field.data(), 4);
  EXPECT_EQ(day, 0);
  EXPECT_EQ(blank, 0);
}

TEST_F(ConvTest, ExtendedWriteFailsOrIsSkippedWithWrite) {
  const double amount = 12.5;
  Guarded out(8, 0xEE);
  EXPECT_EQ(StatusOf([&] { WriteBtrieveValue(254, 8, 0, out.data(), &amount); }),
            kConversionFailedStatus);
  BtrFieldFlags.Write = true;
  // With Write set, the field's bytes stay zero and the guards around the buffer are untouched.
  WriteBtrieveValue(254, 8, 0, out.data(), &amount);
  EXPECT_EQ(out.Inner(), Bytes(8, 0));
  EXPECT_TRUE(out.GuardsIntact());
}

TEST_F(ConvTest, BlankExtendedFieldsNeedNoLibrary) {
  const Bytes zeros(4, 0);
  int32_t day = 7;
  int16_t blank = 0;
  // An all-zero field is reported blank (-1) before any conversion is tried, so nothing fails.
  ReadBtrieveValue(233, 4, 0, blank, &day, zeros.data(), 4);
  EXPECT_EQ(blank, -1);
}

TEST_F(ConvTest, NativeTypesNeedNoLibrary) {
  const Bytes field = Hex("12 34 5F");
  double value = 0;
  int16_t blank = 0;
  // A native type, so it converts without any library.
  ReadBtrieveValue(btDecimal, 3, 2, blank, &value, field.data(), 3);
  EXPECT_EQ(value, 123.45);
}

}  // namespace
