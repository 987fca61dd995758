#include "recfiles/FieldInfo.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "classlib/SysUtils.h"
#include "platform/Locale.h"
#include "recfiles/FileDate.h"
#include "recfiles/MVFileStructure.h"

// ---- TFieldInfo: the accesses a kind does not support ----

int64_t TFieldInfo::GetAsInt64() const { return 0; }

void TFieldInfo::SetSize(int32_t n) {
  if (n == Size) return;
  Size = n;
  Value.resize(static_cast<size_t>(n));
}

Variant TFieldInfo::GetAsVariant() const { return Variant::FromString(""); }
void TFieldInfo::SetAsVariant(const Variant&) { throw EAbort("variant"); }
double TFieldInfo::GetAsFloat() const { return 0; }
void TFieldInfo::SetAsFloat(double) { throw EAbort("float"); }
std::string TFieldInfo::GetAsString() const { return {}; }
void TFieldInfo::SetAsString(const std::string&) { throw EAbort("string"); }
TDateTime TFieldInfo::GetAsDate() const { return filedate::Now(); }
void TFieldInfo::SetAsDate(double) { throw EAbort("date"); }

// ---- TStringFieldInfo ----

Variant TStringFieldInfo::GetAsVariant() const { return Variant::FromString(GetAsString()); }
void TStringFieldInfo::SetAsVariant(const Variant& v) { SetAsString(VarToStr(v)); }
std::string TStringFieldInfo::GetAsString() const { return Value; }
void TStringFieldInfo::SetAsString(const std::string& s) { Value = s; }

// ---- TDateFieldInfo ----

namespace {

bool IsBlank(const std::string& s) { return Trim(s).empty(); }

filedate::Ymd ParseOrRaise(const std::string& value) {
  const auto date = filedate::Parse(value);
  if (!date) throw EConvertError("'" + value + "' is not a valid date");
  return *date;
}

std::string DigitText(int n, int width) {
  std::string s = std::to_string(n);
  return std::string(s.size() < static_cast<size_t>(width) ? width - s.size() : 0, '0') + s;
}

}  // namespace

Variant TDateFieldInfo::GetAsVariant() const { return Variant::FromDate(GetAsDate()); }
void TDateFieldInfo::SetAsVariant(const Variant& v) { SetAsDate(VarToReal(v)); }
void TDateFieldInfo::SetAsString(const std::string& s) { Value = s; }

TDateTime TDateFieldInfo::GetAsDate() const {
  const auto date = filedate::Parse(Value);
  return date ? filedate::ToDateTime(*date) : filedate::Now();
}

void TDateFieldInfo::SetAsDate(double d) {
  const auto date = filedate::FromDateTime(d);
  if (!date) return;
  if (const auto text = filedate::Make(*date)) Value = *text;
}

std::string TDateFieldInfo::GetDisplayText() {
  if (!FourDigitYear) return DisplayText = GetShortDisplayText();
  if (IsBlank(Value)) return std::string(10, ' ');
  const filedate::Ymd date = ParseOrRaise(Value);
  DisplayText = filedate::Ordered(DateOrder, Value.substr(4, 2), Value.substr(2, 2),
                                  DigitText(date.year, 4),
                                  platform::GetLocaleFacts().dateSeparator);
  return DisplayText;
}

std::string TDateFieldInfo::GetShortDisplayText() {
  if (IsBlank(Value)) return std::string(8, ' ');
  const filedate::Ymd date = ParseOrRaise(Value);
  DisplayText = filedate::Ordered(DateOrder, Value.substr(4, 2), Value.substr(2, 2),
                                  DigitText(date.year % 100, 2),
                                  platform::GetLocaleFacts().dateSeparator);
  return DisplayText;
}

// ---- TPacDecFieldInfo ----

namespace {

int64_t PowerOfTen(int n) {
  int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// Significant digits taken from a double: what it holds exactly for any value typed.
constexpr int kSignificantDigits = 15;

// |x| * 10^decimals rounded half away from zero, taken from x's decimal expansion to 15
// significant digits so that an amount rounds as it reads (1.005 gives 1.01). -1 when the
// result has more than maxDigits digits.
int64_t ScaledMagnitude(double x, int decimals, int maxDigits) {
  if (x == 0) return 0;
  char text[40];  // d.dddddddddddddde+XX
  std::snprintf(text, sizeof text, "%.*e", kSignificantDigits - 1, std::fabs(x));
  const std::string digits = std::string(1, text[0]) + std::string(text + 2, kSignificantDigits - 1);
  // |x| is digits * 10^(exponent - 14): the first `kept` digits are the integer part of the
  // scaled value and the next one decides the rounding.
  const int kept = std::atoi(text + kSignificantDigits + 2) + 1 + decimals;
  if (kept > maxDigits) return -1;
  int64_t scaled = 0;
  for (int i = 0; i < kept; ++i)
    scaled = scaled * 10 + (i < kSignificantDigits ? digits[static_cast<size_t>(i)] - '0' : 0);
  if (kept >= 0 && kept < kSignificantDigits && digits[static_cast<size_t>(kept)] >= '5') ++scaled;
  return scaled >= PowerOfTen(maxDigits) ? -1 : scaled;
}

}  // namespace

void TPacDecFieldInfo::SetSize(int32_t n) {
  TFieldInfo::SetSize(n);
  const int hashes = 2 * Size - Decimals - 2;
  DisplayFormat = std::string(hashes > 0 ? hashes : 0, '#') + "0";
  if (Decimals > 0) DisplayFormat += "." + std::string(Decimals, '0');
}

int64_t TPacDecFieldInfo::GetAsInt64() const {
  int64_t digits = 0;
  int sign = 15;
  const auto digit = [&](int nibble) {
    if (nibble > 9)
      throw EAbort("The field " + FieldName + " holds an invalid packed decimal value.");
    digits = digits * 10 + nibble;
  };
  for (size_t i = 0; i < Value.size(); ++i) {
    const auto byte = static_cast<uint8_t>(Value[i]);
    digit(byte >> 4);
    if (i + 1 < Value.size())
      digit(byte & 15);
    else
      sign = byte & 15;
  }
  return sign == 15 ? digits : -digits;
}

Variant TPacDecFieldInfo::GetAsVariant() const { return Variant::FromDouble(GetAsFloat()); }
void TPacDecFieldInfo::SetAsVariant(const Variant& v) { SetAsFloat(VarToReal(v)); }

double TPacDecFieldInfo::GetAsFloat() const {
  return static_cast<double>(GetAsInt64()) / static_cast<double>(PowerOfTen(Decimals));
}

void TPacDecFieldInfo::SetAsFloat(double x) {
  // The accepted magnitude is the largest stored value plus a slack of 0.004, compared in
  // thousandths of the last digit so that no binary rounding moves the edge.
  const int digitCount = 2 * Size - 1;
  const int64_t largest = PowerOfTen(digitCount) - 1;
  const int64_t thousandths =
      std::isfinite(x) ? ScaledMagnitude(x, Decimals + 3, digitCount + 3) : -1;
  const int64_t scaled = ScaledMagnitude(x, Decimals, digitCount);
  if (thousandths < 0 || thousandths > largest * 1000 + 4 * PowerOfTen(Decimals) || scaled < 0)
    throw EAbort("Value exceeds allowable range.");
  const bool negative = x < 0 && scaled != 0;
  std::string text = std::to_string(scaled);
  text.insert(0, static_cast<size_t>(digitCount) - text.size(), '0');
  std::string packed(static_cast<size_t>(Size), '\0');
  for (int i = 0; i < Size; ++i) {
    const int high = text[2 * i] - '0';
    const int low = i + 1 < Size ? text[2 * i + 1] - '0' : (negative ? 13 : 15);
    packed[i] = static_cast<char>(high << 4 | low);
  }
  Value = packed;
}

// ---- The field constructors ----

namespace {

void CheckPlace(const std::string& name, int index, int32_t offset, int32_t size) {
  if (index < 0 || index >= TMVFileStructure::kMaxFields || offset < 1 || size < 1)
    throw EAbort(Format("The field %s cannot be placed at index %d, offset %d, size %d.",
                        {name, index, offset, size}));
}

std::shared_ptr<TFieldInfo> Store(TMVFileStructure& layout, int index,
                                  std::shared_ptr<TFieldInfo> field) {
  layout.SetCurrentIndex(index);
  layout.SetField(layout.GetCurrentIndex(), field);
  return field;
}

}  // namespace

std::shared_ptr<TFieldInfo> AddStringField(TMVFileStructure& layout, const std::string& name,
                                           int index, uint8_t displayKind, int32_t offset,
                                           int32_t size) {
  CheckPlace(name, index, offset, size);
  auto field = std::make_shared<TStringFieldInfo>();
  field->FieldName = name;
  field->Offset = offset;
  field->SetSize(size);
  field->DisplayKind = displayKind;
  return Store(layout, index, field);
}

std::shared_ptr<TFieldInfo> AddPacDecField(TMVFileStructure& layout, const std::string& name,
                                           int index, uint8_t displayKind, int32_t decimals,
                                           int32_t offset, int32_t size) {
  CheckPlace(name, index, offset, size);
  if (size > kMaxPackedSize || decimals < 0 || decimals > 2 * size - 1)
    throw EAbort(Format("The packed field %s cannot have %d bytes and %d decimals.",
                        {name, size, decimals}));
  auto field = std::make_shared<TPacDecFieldInfo>();
  field->FieldName = name;
  field->Offset = offset;
  field->Decimals = decimals;
  field->SetSize(size);
  field->DisplayKind = displayKind;
  return Store(layout, index, field);
}

std::shared_ptr<TFieldInfo> AddDateField(TMVFileStructure& layout, const std::string& name,
                                         int index, uint8_t displayKind, int32_t offset,
                                         int32_t size) {
  CheckPlace(name, index, offset, size);
  auto field = std::make_shared<TDateFieldInfo>();
  field->FieldName = name;
  field->Offset = offset;
  field->DisplayKind = displayKind;
  field->SetSize(size);
  const std::string& format = platform::GetLocaleFacts().shortDateFormat;
  field->DateOrder = filedate::DateOrderOf(format);
  field->FourDigitYear = UpperCase(format).find("YYYY") != std::string::npos;
  return Store(layout, index, field);
}
