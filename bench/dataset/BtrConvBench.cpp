// One field read and one field write through the codecs, for the kinds a Btrieve cursor meets
// most: text, packed decimal, date, and an extended date through the conversion library.
#include <benchmark/benchmark.h>

#include <cstring>

#include "dataset/btrieve/BtrConv.h"
#include "dataset/btrieve/BtrConvDll.h"

namespace {

// Type code, byte length and decimal count, handed unchanged to both codec calls; each benchmark
// passes a copy by value.
struct Field {
  uint16_t type, length;
  int16_t decimals;
};

constexpr Field kText{0, 30, 0};
constexpr Field kPacked{5, 8, 2};
constexpr Field kDate{3, 4, 0};
constexpr Field kLongYmd{228, 4, 0};

// The stored image is built once from the logical value before the timed loop, so each iteration
// measures only the decoding of f.length bytes of that image into out.
void Read(benchmark::State& state, Field f, const void* logical) {
  uint8_t image[64] = {};
  WriteBtrieveValue(f.type, f.length, f.decimals, image, logical);
  uint8_t out[64];
  for (auto _ : state) {
    // The blank flag is reset on every pass so each read starts from the same state.
    int16_t blank = 0;
    ReadBtrieveValue(f.type, f.length, f.decimals, blank, out, image, f.length);
    benchmark::DoNotOptimize(out);
  }
}

// Encodes the same logical value into image on every iteration; DoNotOptimize keeps the stores
// although image is never read back.
void Write(benchmark::State& state, Field f, const void* logical) {
  uint8_t image[64];
  for (auto _ : state) {
    WriteBtrieveValue(f.type, f.length, f.decimals, image, logical);
    benchmark::DoNotOptimize(image);
  }
}

const char kTextValue[] = "Smith, Johnson & Partners";
const double kAmount = -1234567.89;
const int32_t kDay = 739962;

void BM_ReadText(benchmark::State& s) { Read(s, kText, kTextValue); }
void BM_WriteText(benchmark::State& s) { Write(s, kText, kTextValue); }
void BM_ReadPacked(benchmark::State& s) { Read(s, kPacked, &kAmount); }
void BM_WritePacked(benchmark::State& s) { Write(s, kPacked, &kAmount); }
void BM_ReadDate(benchmark::State& s) { Read(s, kDate, &kDay); }
void BM_WriteDate(benchmark::State& s) { Write(s, kDate, &kDay); }
void BM_ReadLongYmd(benchmark::State& s) {
  // After SkipWithError the state's loop runs no iterations, so nothing is timed when the library
  // is missing.
  if (!ConversionAvailable()) s.SkipWithError("no conversion library");
  Read(s, kLongYmd, &kDay);
}
void BM_WriteLongYmd(benchmark::State& s) {
  if (!ConversionAvailable()) s.SkipWithError("no conversion library");
  Write(s, kLongYmd, &kDay);
}

BENCHMARK(BM_ReadText);
BENCHMARK(BM_WriteText);
BENCHMARK(BM_ReadPacked);
BENCHMARK(BM_WritePacked);
BENCHMARK(BM_ReadDate);
BENCHMARK(BM_WriteDate);
BENCHMARK(BM_ReadLongYmd);
BENCHMARK(BM_WriteLongYmd);

}  // namespace
