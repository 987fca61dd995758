/*
 * Converts the extended Btrieve field types between record bytes and the dataset's logical buffers
 * by way of an outside conversion library that is loaded once per process. ConversionAvailable
 * creates the single TConversionFunctions on its first call. The constructor loads the first of
 * the two module names that loads, then binds every entry by name. ReadConverted copies the field
 * into a zero-padded scratch buffer and has the library decode it into a double or its date-time
 * value; dates and times then pass through the library's native Btrieve date or time entries and
 * BtrieveDateToDay or BtrieveTimeToMSecs. WriteConverted runs the same chain backwards and copies
 * the scratch buffer into the record only when nothing spilled past the field's length.
 */
#include "dataset/btrieve/BtrConvDll.h"

#include <cstring>
#include <mutex>
#include <string>

#include "classlib/Dialogs.h"
#include "classlib/ui/Forms.h"
#include "dataset/btrieve/BtrConv.h"

namespace {

// A function-local static, so the pointer exists before first use; it stays null until
// ConversionAvailable fills it and is then kept until the process ends.
std::unique_ptr<TConversionFunctions>& Instance() {
  static std::unique_ptr<TConversionFunctions> instance;
  return instance;
}

// The day-count bases the two magic-date types hand to the library.
constexpr int32_t kMagicDateBase = 693593;
// Type 233 passes the first base and type 241 this one to the same MagicDate entries.
constexpr int32_t kMagicDateBase367 = 367;

// Entries write and read fixed formats whose size the library alone knows; they work on a
// zero-padded copy of the field, so no format can reach past the field, and a written value
// must end within the field's length.
constexpr uint16_t kScratchSize = 64;

bool Done(int16_t result) { return result == 0; }

template <class F, class... Args>
bool Call(F entry, Args... args) {
  // A null entry, whether unbound or left by a failed load, counts as a failure instead of being
  // called, so every codec then answers false.
  return entry && Done(entry(args...));
}

// Types 233 and 241 share Get_MagicDate and differ only in the base they pass; any type outside
// the eight date types answers false.
bool GetDate(const TConversionFunctions& f, uint16_t type, const uint8_t* field,
             TConvDateTime& value) {
  switch (type) {
    case 228: return Call(f.Get_LongYMD, field, &value);
    case 233: return Call(f.Get_MagicDate, field, &value, kMagicDateBase);
    case 234: return Call(f.Get_Ctime, field, &value);
    case 241: return Call(f.Get_MagicDate, field, &value, kMagicDateBase367);
    case 242: return Call(f.Get_YMD, field, &value);
    case 243: return Call(f.Get_YYMMDD, field, &value);
    case 244: return Call(f.Get_YYYYMMDD, field, &value);
    case 245: return Call(f.Get_TasProDate, field, &value);
    default: return false;
  }
}

// Type 228 reads through Get_LongYMD but writes through Set_LongDate; every other date type uses
// the matching Set_ entry of its Get_ entry.
bool SetDate(const TConversionFunctions& f, uint16_t type, uint8_t* field, TConvDateTime value) {
  switch (type) {
    case 228: return Call(f.Set_LongDate, field, value);
    case 233: return Call(f.Set_MagicDate, field, value, kMagicDateBase);
    case 234: return Call(f.Set_Ctime, field, value);
    case 241: return Call(f.Set_MagicDate, field, value, kMagicDateBase367);
    // Written in the format it is read in (Set_LongDate's may differ).
    case 242: return Call(f.Set_YMD, field, value);
    case 243: return Call(f.Set_YYMMDD, field, value);
    case 244: return Call(f.Set_YYYYMMDD, field, value);
    case 245: return Call(f.Set_TasProDate, field, value);
    default: return false;
  }
}

bool IsDateType(uint16_t type) {
  // Must list exactly the cases GetDate and SetDate handle, or a date type would fall through to
  // the number path.
  return type == 228 || type == 233 || type == 234 || (type >= 241 && type <= 245);
}

// Type 236 goes through the TasProTime entries, 240 through the MagicTime entries.
bool IsTimeType(uint16_t type) { return type == 236 || type == 240; }

// The A and B flags of the three binary-number types.
void BinaryFlags(uint16_t type, int16_t& a, int16_t& b) {
  // For example, 229 gives a = 0 and b = 1, 230 gives a = 1 and b = 0, and 231 gives both 0.
  a = type == 230 ? 1 : 0;
  b = type == 229 ? 1 : 0;
}

bool GetNumber(const TConversionFunctions& f, uint16_t type, const uint8_t* field,
               int16_t len, int16_t dec, double& value) {
  int16_t a = 0, b = 0;
  switch (type) {
    case 229: case 230: case 231:
      BinaryFlags(type, a, b);
      return Call(f.Get_Binary, field, len, dec, a, b, &value);
    // MagicNum100 takes no decimals, and VBCurrency takes neither length nor decimals, so those
    // arguments are dropped for these types.
    case 235: case 239: return Call(f.Get_MagicNum100, field, len, &value);
    case 237: case 246: return Call(f.Get_TasProNum, field, len, dec, &value);
    case 247: return Call(f.Get_UDecimal, field, len, dec, &value);
    case 254: return Call(f.Get_VBCurrency, field, &value);
    default: return false;
  }
}

bool SetNumber(const TConversionFunctions& f, uint16_t type, uint8_t* field, int16_t len,
               int16_t dec, double value) {
  int16_t a = 0, b = 0;
  switch (type) {
    case 229: case 230: case 231:
      BinaryFlags(type, a, b);
      return Call(f.Set_Binary, field, len, dec, a, b, value);
    case 235: case 239: return Call(f.Set_MagicNum100, field, len, value);
    case 237: case 246: return Call(f.Set_TasProNum, field, len, dec, value);
    case 247: return Call(f.Set_UDecimal, field, len, dec, value);
    case 254: return Call(f.Set_VBCurrency, field, value);
    default: return false;
  }
}

template <class F>
void BindEntry(platform::ModuleHandle module, const char* dllName, const char* name, F& entry) {
  // When the entry is missing, it reports the error and asks the application to terminate, then
  // returns with the entry left null, so Bind goes on binding and reporting the entries that
  // remain.
  entry = reinterpret_cast<F>(platform::GetProcAddress(module, name));
  if (entry) return;
  MessageDlg(std::string("Error Loading Dynamic Function ") + name + " from " + dllName, mtError,
             mbOK);
  Application().Terminate();
}

}  // namespace

TConversionFunctions::TConversionFunctions() {
  // If neither module loads, Module keeps its initial 32, Loaded answers false and every entry
  // stays null.
  for (const char* name : {kDllName, kAlternateDllName})
    if (Load(name)) {
      Bind(name);
      break;
    }
}

TConversionFunctions::~TConversionFunctions() {
  if (Loaded()) platform::FreeLibrary(Module);
}

bool TConversionFunctions::Load(const char* dllName) {
  const platform::ModuleHandle handle = platform::LoadLibrary(dllName);
  // Uses the same threshold as Loaded, so a refused handle is never stored or freed.
  if (handle <= 32) return false;
  Module = handle;
  return true;
}

void TConversionFunctions::Bind(const char* dllName) {
  // The order in which missing entries are reported.
  BindEntry(Module, dllName, "Get_LongYMD", Get_LongYMD);
  BindEntry(Module, dllName, "Set_LongDate", Set_LongDate);
  BindEntry(Module, dllName, "Get_Binary", Get_Binary);
  BindEntry(Module, dllName, "Set_Binary", Set_Binary);
  BindEntry(Module, dllName, "Get_MagicDate", Get_MagicDate);
  BindEntry(Module, dllName, "Set_MagicDate", Set_MagicDate);
  BindEntry(Module, dllName, "Get_Ctime", Get_Ctime);
  BindEntry(Module, dllName, "Set_Ctime", Set_Ctime);
  BindEntry(Module, dllName, "Get_MagicNum100", Get_MagicNum100);
  BindEntry(Module, dllName, "Set_MagicNum100", Set_MagicNum100);
  BindEntry(Module, dllName, "Get_TasProTime", Get_TasProTime);
  BindEntry(Module, dllName, "Set_TasProTime", Set_TasProTime);
  BindEntry(Module, dllName, "Get_TasProNum", Get_TasProNum);
  BindEntry(Module, dllName, "Set_TasProNum", Set_TasProNum);
  BindEntry(Module, dllName, "Get_MagicTime", Get_MagicTime);
  BindEntry(Module, dllName, "Set_MagicTime", Set_MagicTime);
  BindEntry(Module, dllName, "Get_YMD", Get_YMD);
  BindEntry(Module, dllName, "Set_YMD", Set_YMD);
  BindEntry(Module, dllName, "Get_YYMMDD", Get_YYMMDD);
  BindEntry(Module, dllName, "Set_YYMMDD", Set_YYMMDD);
  BindEntry(Module, dllName, "Get_YYYYMMDD", Get_YYYYMMDD);
  BindEntry(Module, dllName, "Set_YYYYMMDD", Set_YYYYMMDD);
  BindEntry(Module, dllName, "Get_TasProDate", Get_TasProDate);
  BindEntry(Module, dllName, "Set_TasProDate", Set_TasProDate);
  BindEntry(Module, dllName, "Get_UDecimal", Get_UDecimal);
  BindEntry(Module, dllName, "Set_UDecimal", Set_UDecimal);
  BindEntry(Module, dllName, "Get_VBCurrency", Get_VBCurrency);
  BindEntry(Module, dllName, "Set_VBCurrency", Set_VBCurrency);
  BindEntry(Module, dllName, "Get_BtrieveTime", Get_BtrieveTime);
  BindEntry(Module, dllName, "Set_BtrieveDate", Set_BtrieveDate);
  BindEntry(Module, dllName, "Get_BtrieveDate", Get_BtrieveDate);
  BindEntry(Module, dllName, "Set_BtrieveTime", Set_BtrieveTime);
}

bool ConversionAvailable() {
  // Two threads asking first must not load the library twice.
  static std::once_flag created;
  std::call_once(created, [] { Instance() = std::make_unique<TConversionFunctions>(); });
  // After call_once the pointer is never null; a module that failed to load is not retried on
  // later calls.
  return Instance()->Loaded();
}

TConversionFunctions* ConversionFunctions() { return Instance().get(); }

bool ReadConverted(uint16_t type, uint16_t length, int16_t decimals, void* destination,
                   const uint8_t* source) {
  // Fields longer than the scratch buffer are refused: a length of 64 is converted, 65 fails.
  if (!ConversionAvailable() || length > kScratchSize) return false;
  const TConversionFunctions& f = *Instance();
  uint8_t field[kScratchSize] = {};
  std::memcpy(field, source, length);
  const auto len = static_cast<int16_t>(length);
  uint8_t image[4] = {};
  TConvDateTime value = 0;
  if (IsDateType(type)) {
    int32_t day = 0;
    // Chain: the field's format goes to the library's value, then to a native 4-byte date image,
    // then to a day number; any failing step returns false with destination untouched.
    if (!GetDate(f, type, field, value) || !Call(f.Set_BtrieveDate, image, value) ||
        !BtrieveDateToDay(image, day))
      return false;
    std::memcpy(destination, &day, sizeof day);
    return true;
  }
  if (IsTimeType(type)) {
    const bool got = type == 236 ? Call(f.Get_TasProTime, field, &value)
                                 : Call(f.Get_MagicTime, field, &value);
    int32_t msecs = 0;
    if (!got || !Call(f.Set_BtrieveTime, image, value)) return false;
    // A time image that BtrieveTimeToMSecs rejects still reads as midnight, whereas a rejected
    // date fails.
    if (!BtrieveTimeToMSecs(image, msecs)) msecs = 0;
    std::memcpy(destination, &msecs, sizeof msecs);
    return true;
  }
  double number = 0;
  // Types in neither list, such as 232 or 238, fail here.
  if (!GetNumber(f, type, field, len, decimals, number)) return false;
  std::memcpy(destination, &number, sizeof number);
  return true;
}

bool WriteConverted(uint16_t type, uint16_t length, int16_t decimals, uint8_t* destination,
                    const void* source) {
  if (!ConversionAvailable() || length > kScratchSize) return false;
  const TConversionFunctions& f = *Instance();
  uint8_t field[kScratchSize] = {};
  const auto len = static_cast<int16_t>(length);
  uint8_t image[4] = {};
  TConvDateTime value = 0;
  bool done = false;
  if (IsDateType(type)) {
    int32_t day = 0;
    std::memcpy(&day, source, sizeof day);
    // Succeeds without writing anything, so the record keeps the bytes the caller passed in.
    if (day == 0) return true;  // no date: the zero-filled field
    // The reverse of the read chain: the day goes to a native date image, then to the library's
    // value, then to the field's own format.
    done = DayToBtrieveDate(day, image) && Call(f.Get_BtrieveDate, image, &value) &&
           SetDate(f, type, field, value);
  } else if (IsTimeType(type)) {
    int32_t msecs = 0;
    std::memcpy(&msecs, source, sizeof msecs);
    done = MSecsToBtrieveTime(msecs, image) && Call(f.Get_BtrieveTime, image, &value) &&
           (type == 236 ? Call(f.Set_TasProTime, field, value)
                        : Call(f.Set_MagicTime, field, value));
  } else {
    double number = 0;
    std::memcpy(&number, source, sizeof number);
    done = SetNumber(f, type, field, len, decimals, number);
  }
  if (!done) return false;
  // For example, with length 4, an entry that writes 6 bytes leaves field[4] or field[5] non-zero
  // and the write fails; trailing bytes that happen to be zero are not detected.
  for (uint16_t i = length; i < kScratchSize; ++i)
    if (field[i] != 0) return false;  // the format does not fit the field
  // The record is touched only here, after every check has passed.
  std::memcpy(destination, field, length);
  return true;
}
