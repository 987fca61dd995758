#include "binding/BtrErrs.h"

#include "resources/StringTable.h"

const TErrorCodePair StatusCodeMap[kStatusCodeMapCount] = {
    {0, 0},          {1, 0x2702},     {2, 0x2401},     {3, 0x2401},     {4, 0x2206},
    {5, 0x2A10},     {6, 0x270D},     {7, 0x2726},     {8, 0x2205},     {9, 0x2202},
    {9, 0x2201},     {10, 0x2601},    {11, 0x2703},    {12, 0x2704},    {13, 0x2708},
    {14, 0x2708},    {15, 0x2401},    {16, 0x2402},    {17, 0x2732},    {18, 0x2503},
    {19, 0x2103},    {20, 0x2A06},    {35, 0x2722},    {42, 0x280C},    {47, 0x2502},
    {51, 0x271F},    {66, 0x2511},    {78, 0x280F},    {80, 0x2803},    {81, 0x2801},
    {82, 0x2205},    {84, 0x2801},    {85, 0x2803},    {86, 0x250B},    {87, 0x2506},
    {88, 0x2731},    {91, 0x2B66},    {101, 0x2501},   {130, 0x2517},   {133, 0x2729},
    {204, 0x2728},   {205, 0x271F},   {206, 0x2506},   {209, 0x2734},   {211, 0x2505},
    {231, 0x2713},   {285, 0x2A0E},   {348, 0x271E},   {538, 0x2727},   {2120, 0x250E},
    {-101, 0},       {-102, 0},       {-103, 0},       {-104, 0},       {-105, 0},
    {-106, 0},       {-107, 0},       {-109, 0x2202},  {-110, 0},       {-111, 0},
    {-112, 0},       {-113, 0},       {-114, 0},       {-115, 0},       {-116, 0},
};

EBtrieveEngineError::EBtrieveEngineError(int16_t status)
    : EQueltEngineError(
          MapErrorCode(StatusCodeMap, kStatusCodeMapCount, static_cast<uint16_t>(status))) {
  nativeCode_ = status;
}

EBtrieveEngineError::EBtrieveEngineError(int16_t status, std::string_view key)
    : EBtrieveEngineError(status) {
  keyText_ = ShortString(key);
}

std::string BtrieveStatusText(int16_t status) {
  return ShortString(resources::LoadStr(resources::kStatusTextBase + status));
}

std::string EBtrieveEngineError::NativeMessage() const {
  std::string text = BtrieveStatusText(Status());
  if (text.empty()) return ShortString(Format("Btrieve Error %d.", {nativeCode_}));
  std::string out = ShortString(Format("Btrieve Status %d - %s", {nativeCode_, text}) + ".");
  if (!keyText_.empty()) out = ShortString(out + "\r\nKey=[" + keyText_ + "]");
  return out;
}

void RaiseBtrieveError(int16_t status) {
  if (status == 9) RaiseEOF();
  throw EBtrieveEngineError(status);
}

void RaiseBtrieveErrorKey(int16_t status, std::string_view key) {
  if (status == 9) RaiseEOF();
  throw EBtrieveEngineError(status, key);
}
