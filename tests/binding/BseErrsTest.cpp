/*
 * Checks the binding's error layer with no engine loaded: Btrieve statuses become exceptions
 * carrying a DBI code and native text, engine codes are raised, checked and named, and TErrorStack
 * keeps a bounded, newest-first history of entries.
 */
#include <gtest/gtest.h>

#include "binding/BseErrs.h"
#include "binding/BtrErrs.h"

namespace {

TEST(EngineErrors, Status9RaisesEndOfFile) {
  // The EBtrieveEngineError handler comes first, so an end-of-file exception that was also an
  // EBtrieveEngineError would land there and fail.
  try {
    RaiseBtrieveError(9);
    FAIL();
  } catch (const EBtrieveEngineError&) {
    FAIL() << "status 9 is the end-of-file error";
  } catch (const EQueltEOFError& e) {
    EXPECT_EQ(e.ErrorCode(), DBIERR_EOF);
  }
  // With a key, status 9 raises the boundary error instead.
  EXPECT_THROW(RaiseBtrieveErrorKey(9, "k"), EQueltBoundryError);
}

TEST(EngineErrors, StatusMapsToDbiCode) {
  // Statuses 9 and -109 both give DBIERR_EOF, 99 comes back unchanged, -108 comes back as its
  // 16-bit wrap (65428), and -101 gives 0.
  struct Case {
    int16_t status;
    uint16_t code;
  } cases[] = {{4, DBIERR_RECNOTFOUND}, {-101, 0}, {99, 99}, {9, DBIERR_EOF}, {-109, DBIERR_EOF},
               {2120, DBIERR_CLIENTSLIMIT}, {-108, static_cast<uint16_t>(-108)}, {0, 0}};
  for (const auto& c : cases) {
    EBtrieveEngineError e(c.status);
    EXPECT_EQ(e.ErrorCode(), c.code) << c.status;
    EXPECT_EQ(e.NativeCode(), c.status);
    EXPECT_TRUE(e.Message().empty());
  }
}

TEST(EngineErrors, NativeMessageForms) {
  EXPECT_EQ(EBtrieveEngineError(4).NativeMessage(),
            "Btrieve Status 4 - The application cannot find the key value.");
  // A status without text gets the short form; a key adds CRLF and the key in brackets.
  EXPECT_EQ(EBtrieveEngineError(163).NativeMessage(), "Btrieve Error 163.");
  EXPECT_EQ(EBtrieveEngineError(12, "/data/Fee.lf").NativeMessage(),
            "Btrieve Status 12 - The MicroKernel cannot find the specified file.\r\n"
            "Key=[/data/Fee.lf]");
}

TEST(EngineErrors, NativeMessageIsCutTo255) {
  std::string longKey(300, 'k');
  // The 300-character key is cut to 255, and so is the whole message.
  EBtrieveEngineError e(12, longKey);
  EXPECT_EQ(e.KeyText().size(), 255u);
  EXPECT_EQ(e.NativeMessage().size(), 255u);
}

TEST(EngineErrors, ExceptionsAreSilent) {
  // An invalid parameter raises EAbort; a 400-character context is cut to 255.
  EXPECT_THROW(RaiseEngineError(DBIERR_INVALIDPARAM), EAbort);
  try {
    RaiseEngineErrorContext(DBIERR_NOSUCHTABLE, std::string(400, 't'));
    ADD_FAILURE() << "nothing raised";
  } catch (const EQueltEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), DBIERR_NOSUCHTABLE);
    EXPECT_EQ(e.Context().size(), 255u);
  }
  try {
    // The number passed is not kept as context.
    RaiseNotSupported(9001);
    ADD_FAILURE() << "nothing raised";
  } catch (const EQueltEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), DBIERR_NOTSUPPORTED);
    EXPECT_TRUE(e.Context().empty());
  }
}

TEST(EngineErrors, Checks) {
  int x = 0;
  EXPECT_TRUE(EngineCheck(true, 1));
  EXPECT_THROW(EngineCheck(false, DBIERR_INVALIDPARAM), EQueltEngineError);
  EXPECT_EQ(CheckParam(&x), &x);
  try {
    CheckHandle(nullptr);
    FAIL();
  } catch (const EQueltEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), DBIERR_INVALIDHNDL);
  }
}

TEST(MapErrorCode, ZeroCountOrCodeReturnsCode) {
  EXPECT_EQ(MapErrorCode(StatusCodeMap, 0, 4), 4);
  // A count of zero or below returns the code unchanged.
  EXPECT_EQ(MapErrorCode(StatusCodeMap, -1, 4), 4);
  EXPECT_EQ(MapErrorCode(StatusCodeMap, kStatusCodeMapCount, 0), 0);
  EXPECT_EQ(MapErrorCode(StatusCodeMap, kStatusCodeMapCount, 85), DBIERR_FILEBUSY);
}

TEST(DbiErrorName, KnownAndUnknownCodes) {
  EXPECT_EQ(DbiErrorName(0x2204), "DBIERR_RECDELETED");
  EXPECT_EQ(DbiErrorName(0x2202), "DBIERR_EOF");
  EXPECT_EQ(DbiErrorName(0x2D02), "DBIERR_INVALIDOPTPARAM");
  // An unnamed code prints in decimal, so 0x1234 becomes 4660; the second argument cuts the name
  // to 5 characters.
  EXPECT_EQ(DbiErrorName(0x1234), "Quelt (DBI) Error 4660.");
  EXPECT_EQ(DbiErrorName(0x2202, 5), "DBIER");
}

TErrorStackEntry EntryWithCode(int32_t code) {
  TErrorStackEntry e{};
  e.nativeCode = code;
  return e;
}

TEST(ErrorStack, KeepsNewestFirstAndDropsOldest) {
  TErrorStack stack(10);
  // Once full, Push still returns true and drops the oldest entry: after 12 pushes into 10 slots,
  // index 1 holds 12 and index 10 holds 3, and indexes start at 1.
  for (int i = 1; i <= 12; ++i) EXPECT_TRUE(stack.Push(EntryWithCode(i)));
  EXPECT_EQ(stack.Count(), 10);
  TErrorStackEntry out;
  ASSERT_TRUE(stack.GetEntry(1, out));
  EXPECT_EQ(int32_t{out.nativeCode}, 12);
  ASSERT_TRUE(stack.GetEntry(10, out));
  EXPECT_EQ(int32_t{out.nativeCode}, 3);
  EXPECT_FALSE(stack.GetEntry(11, out));
  EXPECT_FALSE(stack.GetEntry(0, out));
  stack.Clear();
  EXPECT_FALSE(stack.HasErrors());
}

TEST(ErrorStack, CapacityIsBounded) {
  // A capacity of 30 is held to 20.
  EXPECT_EQ(TErrorStack(30).Capacity(), 20);
  TErrorStack one(1);
  one.Push(EntryWithCode(1));
  one.Push(EntryWithCode(2));
  TErrorStackEntry out;
  ASSERT_TRUE(one.GetEntry(1, out));
  EXPECT_EQ(int32_t{out.nativeCode}, 2);
  EXPECT_EQ(one.Count(), 1);
}

TEST(ErrorStack, CapacityZeroDropsPushes) {
  TErrorStack none(0);
  EXPECT_FALSE(none.Push(EntryWithCode(1)));
  none.PushError(EBtrieveEngineError(4));
  EXPECT_FALSE(none.HasErrors());
  TErrorStackEntry out;
  EXPECT_FALSE(none.GetEntry(1, out));
}

TEST(ErrorStack, PushErrorFillsEntry) {
  TErrorStack stack(10);
  stack.PushError(EBtrieveEngineError(4, "ABC"));
  TErrorStackEntry out;
  ASSERT_TRUE(stack.GetEntry(1, out));
  EXPECT_EQ(int32_t{out.nativeCode}, 4);
  uint16_t code = out.errorCode;  // packed field: read by value
  EXPECT_EQ(code, DBIERR_RECNOTFOUND);
  EXPECT_STREQ(out.codeName, "DBIERR_RECNOTFOUND");
  EXPECT_STREQ(out.nativeMessage,
               "Btrieve Status 4 - The application cannot find the key value.\r\nKey=[ABC]");
  // The key goes into the native message, not the context.
  EXPECT_STREQ(out.context, "");
}

}  // namespace
