// A cursor converts every field of every record it reads or writes: once the conversion
// library is bound, the codecs allocate nothing. Every C++ allocation of the process is
// counted while each type is read and written.
#include <atomic>
#include <cstdlib>
#include <new>

#include "ConvTestSupport.h"
#include "dataset/btrieve/BtrConvDll.h"

namespace {
// Counts every call of the replaced global operator new below. Relaxed order is enough because
// only the totals before and after the loop are compared.
std::atomic<long> gNews{0};
}

// Replaces the allocator for the whole test program, so an allocation by a codec, by gtest or by
// the fixture is counted. A zero-size request asks malloc for one byte, so the result stays
// non-null.
void* operator new(std::size_t n) {
  gNews.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Both deletes must free with std::free, because every block now comes from malloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST_F(ConvTest, CodecsAllocateNothing) {
  ASSERT_TRUE(ConversionAvailable());
  struct {
    uint16_t type, length;
    int16_t decimals;
    Bytes logical;
  } fields[] = {
      {0, 30, 0, Z("text")},      {1, 4, 0, I32(-5)},        {2, 4, 0, D(1.5)},
      {2, 10, 0, D(1.5)},         {3, 4, 0, I32(739962)},    {4, 4, 0, I32(1000)},
      {5, 8, 2, D(-12.34)},       {6, 8, 0, D(12.34)},       {7, 2, 0, I32(-1)},
      {8, 8, 2, D(-12.34)},       {9, 8, 0, D(3.5)},         {10, 20, 0, Z("text")},
      {11, 20, 0, Z("text")},     {13, 8, 0, D(1)},          {14, 4, 0, I32(9)},
      {15, 4, 0, I32(9)},         {16, 1, 2, I16(-1)},       {17, 8, 2, D(-12.34)},
      {19, 8, 0, D(12.34)},       {20, 8, 0, D(6.4e13)},     {228, 4, 0, I32(739962)},
      {229, 4, 2, D(-1.5)},       {233, 4, 0, I32(739962)},  {234, 4, 0, I32(739962)},
      {236, 4, 0, I32(1000)},     {237, 8, 2, D(-1.5)},      {238, 10, 0, D(-1.5)},
      {243, 6, 0, I32(739962)},   {247, 4, 2, D(1.5)},       {253, 8, 0, D(6.4e13)},
      {254, 8, 0, D(1.5)},        {255, 6, 0, D(1.5)},
  };
  // Zero-pads each value to 32 bytes, so a codec that reads more bytes than the case supplied,
  // such as eight for a double, reads zeros. This happens before the count starts.
  for (auto& f : fields) f.logical.resize(32, 0);
  uint8_t image[64];
  uint8_t back[64];
  // The baseline is taken after the table is built, so only the loop's own work is counted.
  const long before = gNews.load();
  for (const auto& f : fields) {
    int16_t blank = 0;
    WriteBtrieveValue(f.type, f.length, f.decimals, image, f.logical.data());
    ReadBtrieveValue(f.type, f.length, f.decimals, blank, back, image, f.length);
  }
  EXPECT_EQ(gNews.load() - before, 0);
}

}  // namespace
