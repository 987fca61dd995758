// TWinBtr against a stand-in engine, for the answers the real engine cannot be made to give
// (an allocation failure, a key buffer full of text, a failing close) and for the exact
// arguments of a call.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "binding/BtrErrs.h"
#include "binding/BtrWObj.h"
#include "tests/binding/EngineErrorsOf.h"
#include "tests/binding_twinbtr/EngineSpy.h"

namespace {

using twinbtr_test::EngineSpy;
using twinbtr_test::SpecImage;
using twinbtr_test::SpyCall;
using twinbtr_test::StatImage;

// One open file as the stand-in engine sees it: open and close succeed unless told
// otherwise, stat returns `stat` (status 22 when it does not fit the caller's length), and
// every other operation answers from `replies` (0 when absent).
struct FakeFile {
  std::vector<uint8_t> stat = StatImage(100, 1, {{1, 4, 0}});
  int16_t closeStatus = 0;
  std::map<uint16_t, std::function<int16_t(SpyCall&)>> replies;

  int16_t operator()(SpyCall& c) {
    if (c.op == 15) {
      const size_t n = std::min<size_t>(stat.size(), c.lengthIn);
      std::memcpy(c.data, stat.data(), n);
      *c.length = static_cast<uint16_t>(n);
      return n < stat.size() ? 22 : 0;
    }
    if (c.op == 1) return closeStatus;
    auto it = replies.find(c.op);
    if (it != replies.end()) return it->second(c);
    return 0;
  }
};

using test_support::StatusOf;

class TWinBtrDoubleTest : public ::testing::Test {
 protected:
  void OpenFile(TWinBtr& btr) { btr.Open("data.lf", nullptr, 0); }
  // Opens a file of 40-byte records with two keys over three segment descriptors and two
  // collating sequences after them (sequence 0 all 0xA0, sequence 1 each byte itself), and
  // checks that key 1 sorts by sequence 1 and that it is the sequence handed out.
  void OpenWithKeyOneOnSequenceOne(TWinBtr& btr, const std::vector<SpecImage>& specs) {
    file.stat = StatImage(40, 2, specs, 0, 1920 + 2 * 265);
    for (int i = 0; i < 265; ++i) {
      file.stat[16 + 3 * 16 + i] = 0xA0;
      file.stat[16 + 3 * 16 + 265 + i] = uint8_t(i);
    }
    OpenFile(btr);
    btr.SetKeyNumber(1);
    EXPECT_TRUE(btr.KeyHasAltCollation());
    uint8_t sequence[265];
    btr.GetAltCollation(sequence);
    EXPECT_EQ(sequence[0], 0);
    EXPECT_EQ(sequence[200], 200);
  }
  FakeFile file;
  EngineSpy spy{[this](SpyCall& c) { return file(c); }};
};

TEST_F(TWinBtrDoubleTest, BufferAllocationFailureAfterOpenClosesTheEngineFile) {
  auto saved = TWinBtr::AllocateBuffer;
  TWinBtr::AllocateBuffer = [](size_t) -> void* { return nullptr; };
  TWinBtr btr;
  const int16_t status = StatusOf([&] { OpenFile(btr); });
  TWinBtr::AllocateBuffer = saved;

  EXPECT_EQ(status, 22);
  EXPECT_FALSE(btr.IsOpen());
  EXPECT_EQ(btr.BufferSize(), 0);
  ASSERT_FALSE(spy.calls().empty());
  EXPECT_EQ(spy.calls().front().op, 0);
  EXPECT_EQ(spy.calls().back().op, 1) << "the engine file must be given back";
}

TEST_F(TWinBtrDoubleTest, StatFailureAfterOpenClosesTheEngineFile) {
  file.stat.clear();
  spy.SetHandler([this](SpyCall& c) -> int16_t { return c.op == 15 ? 2 : file(c); });
  TWinBtr btr;
  EXPECT_EQ(StatusOf([&] { OpenFile(btr); }), 2);
  EXPECT_FALSE(btr.IsOpen());
  EXPECT_EQ(spy.ops(), (std::vector<uint16_t>{0, 15, 1}));
}

TEST_F(TWinBtrDoubleTest, OpenPassesOwnerWithTerminatorAndModeAsKeyNumber) {
  TWinBtr btr;
  btr.Open("data.lf", "OWNER", -2);
  const SpyCall& open = spy.calls().front();
  EXPECT_EQ(open.op, 0);
  EXPECT_EQ(open.lengthIn, 6);
  EXPECT_EQ(open.keyNumber, -2);
  EXPECT_STREQ(reinterpret_cast<const char*>(open.key), "data.lf");
  EXPECT_TRUE(btr.IsOpen());
  EXPECT_EQ(btr.BufferSize(), 100);
  EXPECT_EQ(btr.KeyLength(), 7);
}

struct KeyLengthCase {
  uint16_t length;
  int16_t status;  // 0: copied whole and sent
};

class KeyOpLengthTest : public TWinBtrDoubleTest,
                        public ::testing::WithParamInterface<KeyLengthCase> {};

TEST_P(KeyOpLengthTest, KeyLongerThanTheKeyBufferIsRefusedWithoutACall) {
  TWinBtr btr;
  OpenFile(btr);
  spy.Clear();
  std::vector<uint8_t> key(GetParam().length);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>('A' + i % 26);

  EXPECT_EQ(StatusOf([&] { btr.GetEqual(key.data(), GetParam().length, 1); }),
            GetParam().status);
  if (GetParam().status != 0) {
    EXPECT_TRUE(spy.calls().empty());
    return;
  }
  ASSERT_EQ(spy.calls().size(), 1u);
  EXPECT_EQ(spy.calls()[0].op, 5);
  EXPECT_EQ(spy.calls()[0].keyNumber, 1);
  EXPECT_EQ(spy.calls()[0].keyLength, 255);
  EXPECT_EQ(std::memcmp(btr.KeyBuffer(), key.data(), key.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Lengths, KeyOpLengthTest,
                         ::testing::Values(KeyLengthCase{200, 0}, KeyLengthCase{256, 0},
                                           KeyLengthCase{257, 21}, KeyLengthCase{1000, 21}),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param.length); });

TEST_F(TWinBtrDoubleTest, KeyOpWithNilKeyRaises44WithoutACall) {
  TWinBtr btr;
  OpenFile(btr);
  spy.Clear();
  EXPECT_EQ(StatusOf([&] { btr.KeyOp(btrieve::ops::kGetEqual, nullptr, 4, 0); }), 44);
  EXPECT_TRUE(spy.calls().empty());
}

TEST_F(TWinBtrDoubleTest, SetDirectoryRefusesMoreThan254Characters) {
  TWinBtr btr;
  const std::string longest(254, 'd');
  btr.SetDirectory(longest.c_str());
  ASSERT_EQ(spy.calls().size(), 1u);
  EXPECT_EQ(spy.calls()[0].op, 17);
  EXPECT_EQ(btr.KeyLength(), 255);
  EXPECT_STREQ(reinterpret_cast<const char*>(btr.KeyBuffer()), longest.c_str());

  spy.Clear();
  const std::string tooLong(255, 'd');
  EXPECT_EQ(StatusOf([&] { btr.SetDirectory(tooLong.c_str()); }), 21);
  EXPECT_TRUE(spy.calls().empty());
}

TEST_F(TWinBtrDoubleTest, GetDirectoryNeverReadsPastTheKeyBuffer) {
  // An engine that fills all 256 bytes of the key buffer without a terminator; the bytes
  // after the key buffer (the position block) are not text either.
  spy.SetHandler([](SpyCall& c) -> int16_t {
    std::memset(c.key, 'K', 256);
    std::memset(c.posBlock, 'P', 128);
    return 0;
  });
  TWinBtr btr;
  char out[300];
  std::memset(out, 'x', sizeof out);
  btr.GetDirectory(out, 260);
  EXPECT_EQ(std::strlen(out), 256u);
  EXPECT_EQ(std::string(out), std::string(256, 'K'));

  char small[10];
  btr.GetDirectory(small, sizeof small);
  EXPECT_EQ(std::string(small), std::string(9, 'K'));
}

TEST_F(TWinBtrDoubleTest, GetDirectoryClearsOnlyWithinTheKeyBuffer) {
  spy.SetHandler([](SpyCall& c) -> int16_t {
    EXPECT_EQ(c.keyNumber, 0);
    std::memcpy(c.key, "/data/dir", 10);
    return 0;
  });
  TWinBtr btr;
  std::memset(btr.KeyBuffer(), 'z', TWinBtr::kKeyBufferSize);
  char out[300] = {};
  btr.GetDirectory(out, 260);
  EXPECT_STREQ(out, "/data/dir");
  EXPECT_EQ(btr.KeyBuffer()[20], 'z') << "a length above 256 clears nothing";
}

TEST_F(TWinBtrDoubleTest, AltCollationIsLookedUpByKeyNumberNotSegmentNumber) {
  // Key 0 has two segments; key 1 (the third descriptor) uses collating sequence 1.
  TWinBtr btr;
  OpenWithKeyOneOnSequenceOne(btr, {{1, 4, 0x10}, {5, 4, 0}, {9, 8, 0x20, 1}});

  btr.SetKeyNumber(0);
  EXPECT_FALSE(btr.KeyHasAltCollation());
  btr.SetKeyNumber(2);
  EXPECT_FALSE(btr.KeyHasAltCollation()) << "no key 2: nothing past the last key is read";
}

TEST_F(TWinBtrDoubleTest, AltCollationOfALaterSegmentOfTheKeyCounts) {
  // Key 0: one plain segment. Key 1: a number, then a name that sorts by sequence 1.
  TWinBtr btr;
  OpenWithKeyOneOnSequenceOne(btr, {{1, 4, 0}, {5, 4, 0x10}, {9, 8, 0x20, 1}});

  btr.SetKeyNumber(0);
  EXPECT_FALSE(btr.KeyHasAltCollation()) << "key 0 ends before the flagged segment";
}

TEST_F(TWinBtrDoubleTest, RecordOpZeroFillsACallersBufferOnlyWithinIt) {
  file.replies[6] = [](SpyCall& c) -> int16_t {
    std::memset(c.data, 'r', 3);
    *c.length = 3;
    return 0;
  };
  TWinBtr btr;
  OpenFile(btr);  // own buffer of 100 bytes
  auto small = std::make_unique<uint8_t[]>(10);  // ASan catches a write past its end
  std::memset(small.get(), 'x', 10);
  btr.SetDataBuffer(small.get(), 10);
  btr.GetNext();

  EXPECT_EQ(spy.calls().back().lengthIn, 10) << "the engine is told the buffer's own size";
  EXPECT_EQ(std::string(reinterpret_cast<char*>(small.get()), 10), std::string("rrr") + std::string(7, '\0'));
  EXPECT_EQ(btr.DataBuffer(), btr.OwnBuffer());
}

TEST_F(TWinBtrDoubleTest, RecordOpZeroFillsTheOwnBufferPastAShortRecord) {
  file.replies[12] = [](SpyCall& c) -> int16_t {
    std::memset(c.data, 'r', 30);
    *c.length = 30;
    return 0;
  };
  TWinBtr btr;
  OpenFile(btr);
  std::memset(btr.OwnBuffer(), 'x', btr.BufferSize());
  btr.GetFirst();
  EXPECT_EQ(btr.DataLength(), 30);
  EXPECT_EQ(btr.OwnBuffer()[29], 'r');
  for (int i = 30; i < 100; ++i) ASSERT_EQ(btr.OwnBuffer()[i], 0) << i;
}

TEST_F(TWinBtrDoubleTest, DestroyNeverThrowsWhenTheEngineRefusesTheClose) {
  file.closeStatus = 2;
  {
    TWinBtr btr;
    OpenFile(btr);
    EXPECT_EQ(StatusOf([&] { btr.Close(); }), 2);
    EXPECT_TRUE(btr.IsOpen()) << "a failed close leaves the object open";
  }  // the destructor closes again, meets status 2 and must not throw
  EXPECT_EQ(spy.ops().back(), 1);
}

TEST_F(TWinBtrDoubleTest, CloseOfAClosedObjectRaises3WithoutACall) {
  TWinBtr btr;
  EXPECT_EQ(StatusOf([&] { btr.Close(); }), 3);
  EXPECT_TRUE(spy.calls().empty());
}

TEST_F(TWinBtrDoubleTest, DirectCallRaisesStatus22EvenWithAcceptShortButStatDoesNot) {
  TWinBtr btr;
  OpenFile(btr);
  btr.SetAcceptShort(true);
  file.replies[23] = [](SpyCall&) -> int16_t { return 22; };
  uint8_t data[8] = {};
  EXPECT_EQ(StatusOf([&] { btr.DirectCall(btrieve::ops::kGetDirect, data, 8); }), 22);

  // A stat image larger than the area answers 22: the area keeps what fitted.
  btr.SetAcceptShort(false);
  file.stat = StatImage(77, 1, {{1, 4, 0x20}}, 5, 1920 + 265);
  btr.Stat();
  EXPECT_EQ(btr.Status(), 0);
  int32_t count = 0;
  btr.GetRecordCount(count);
  EXPECT_EQ(count, 5);
}

TEST_F(TWinBtrDoubleTest, StopPassesKeyLengthZeroAndNeverRaises) {
  spy.SetHandler([](SpyCall&) -> int16_t { return 20; });
  TWinBtr btr;
  btr.Stop();
  EXPECT_EQ(btr.Status(), 20);
  ASSERT_EQ(spy.calls().size(), 1u);
  EXPECT_EQ(spy.calls()[0].op, 25);
  EXPECT_EQ(spy.calls()[0].keyLength, 0);
  EXPECT_EQ(spy.calls()[0].lengthIn, 5);
}

TEST_F(TWinBtrDoubleTest, ClientIdSendsEveryCallThroughBtrcallid) {
  const uint8_t id[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 'O', 'P'};
  TWinBtr btr(id);
  OpenFile(btr);
  btr.GetFirst();
  for (const SpyCall& c : spy.calls()) EXPECT_TRUE(c.withClientId) << c.op;
}

TEST_F(TWinBtrDoubleTest, WithoutEngineEveryCallIsInactiveNotACrash) {
  auto savedCall = BTRCALL;
  BTRCALL = nullptr;
  TWinBtr btr;
  EXPECT_EQ(StatusOf([&] { OpenFile(btr); }), 20);
  BTRCALL = savedCall;
}

}  // namespace
