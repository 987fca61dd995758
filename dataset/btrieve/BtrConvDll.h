// The outside conversion library ("queltc32.dll", else "s2dtconv.dll") that knows the date,
// time and number formats of the extended field types 228-247 and 254. It is loaded on first
// use and bound by name; every entry answers 0 for success. Dates and times cross it as its
// neutral date-time value: an 8-byte double, passed by address to the Get_ entries and by
// value to the Set_ entries.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Module.h"

using TConvDateTime = double;

using TConvGetDate = int16_t (*)(const void* source, TConvDateTime* value);
using TConvSetDate = int16_t (*)(void* destination, TConvDateTime value);
using TConvGetDateBase = int16_t (*)(const void* source, TConvDateTime* value, int32_t base);
using TConvSetDateBase = int16_t (*)(void* destination, TConvDateTime value, int32_t base);
using TConvGetBinary = int16_t (*)(const void* source, int16_t length, int16_t decimals,
                                   int16_t a, int16_t b, double* value);
using TConvSetBinary = int16_t (*)(void* destination, int16_t length, int16_t decimals,
                                   int16_t a, int16_t b, double value);
using TConvGetNum = int16_t (*)(const void* source, int16_t length, double* value);
using TConvSetNum = int16_t (*)(void* destination, int16_t length, double value);
using TConvGetNumDec = int16_t (*)(const void* source, int16_t length, int16_t decimals,
                                   double* value);
using TConvSetNumDec = int16_t (*)(void* destination, int16_t length, int16_t decimals,
                                   double value);
using TConvGetMoney = int16_t (*)(const void* source, double* value);
using TConvSetMoney = int16_t (*)(void* destination, double value);

class TConversionFunctions {
 public:
  static constexpr const char* kDllName = "queltc32.dll";
  static constexpr const char* kAlternateDllName = "s2dtconv.dll";

  // Loads the first of the two modules that loads and binds its entries; a missing entry
  // is reported to the user and ends the application, the others are bound all the same.
  TConversionFunctions();
  ~TConversionFunctions();
  TConversionFunctions(const TConversionFunctions&) = delete;
  TConversionFunctions& operator=(const TConversionFunctions&) = delete;

  bool Loaded() const { return Module > 32; }

  platform::ModuleHandle Module = 32;
  TConvGetDate Get_LongYMD = nullptr;
  TConvSetDate Set_LongDate = nullptr;
  TConvGetBinary Get_Binary = nullptr;
  TConvSetBinary Set_Binary = nullptr;
  TConvGetDateBase Get_MagicDate = nullptr;
  TConvSetDateBase Set_MagicDate = nullptr;
  TConvGetDate Get_Ctime = nullptr;
  TConvSetDate Set_Ctime = nullptr;
  TConvGetNum Get_MagicNum100 = nullptr;
  TConvSetNum Set_MagicNum100 = nullptr;
  TConvGetDate Get_TasProTime = nullptr;
  TConvSetDate Set_TasProTime = nullptr;
  TConvGetNumDec Get_TasProNum = nullptr;
  TConvSetNumDec Set_TasProNum = nullptr;
  TConvGetDate Get_MagicTime = nullptr;
  TConvSetDate Set_MagicTime = nullptr;
  TConvGetDate Get_YMD = nullptr;
  TConvSetDate Set_YMD = nullptr;
  TConvGetDate Get_YYMMDD = nullptr;
  TConvSetDate Set_YYMMDD = nullptr;
  TConvGetDate Get_YYYYMMDD = nullptr;
  TConvSetDate Set_YYYYMMDD = nullptr;
  TConvGetDate Get_TasProDate = nullptr;
  TConvSetDate Set_TasProDate = nullptr;
  TConvGetNumDec Get_UDecimal = nullptr;
  TConvSetNumDec Set_UDecimal = nullptr;
  TConvGetMoney Get_VBCurrency = nullptr;
  TConvSetMoney Set_VBCurrency = nullptr;
  TConvGetDate Get_BtrieveDate = nullptr;
  TConvSetDate Set_BtrieveDate = nullptr;
  TConvGetDate Get_BtrieveTime = nullptr;
  TConvSetDate Set_BtrieveTime = nullptr;

 private:
  bool Load(const char* dllName);
  void Bind(const char* dllName);
};

// The process's instance, created on first call; whether a module is loaded.
bool ConversionAvailable();
// The instance (null before the first ConversionAvailable).
TConversionFunctions* ConversionFunctions();

// The codecs of the extended types: false when the value cannot be converted (no module, an
// unbound entry, an entry's failure, a field of a length the codec cannot hold). The
// Btrieve type must be one of 228-247 (but 232 and 238) or 254, and the blank test is the
// caller's. Dates are written through the conversion library's date entries only (also the
// C time of type 234), and each date type writes the format it reads.
bool ReadConverted(uint16_t btrieveType, uint16_t length, int16_t decimals, void* destination,
                   const uint8_t* source);
bool WriteConverted(uint16_t btrieveType, uint16_t length, int16_t decimals,
                    uint8_t* destination, const void* source);
