#include "recfiles/FieldInfo.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "classlib/SysUtils.h"
#include "formats/PackedDecimal.h"
#include "platform/Locale.h"
#include "recfiles/FileDate.h"
#include "recfiles/MVFileStructure.h"

// ---- TFieldInfo: the accesses a kind does not support ----

int64_t TFieldInfo::GetAsInt64() const { return 0; }

void TFieldInfo::SetSize(int32_t n) {
  if (n < 0) n = 0;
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

// Only the year is a number to the display; a non-numeric one is the caller's to hear of.
int YearOrRaise(const std::string& value) {
  const auto year = filedate::YearOf(value);
  if (!year) throw EConvertError("'" + value.substr(0, 2) + "' is not a valid integer value");
  return *year;
}

// Characters [pos, pos + 2) of the value, or as many of them as it has.
std::string_view TwoAt(const std::string& value, size_t pos) {
  return pos < value.size() ? std::string_view(value).substr(pos, 2) : std::string_view();
}

// Day and month as stored, so that a record holding an impossible date shows what it holds.
std::string Shown(const TDateFieldInfo& field, const std::string& year) {
  return filedate::Ordered(field.DateOrder, TwoAt(field.Value, 4), TwoAt(field.Value, 2), year,
                           platform::GetLocaleFacts().dateSeparator);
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
  return DisplayText = Shown(*this, DigitText(YearOrRaise(Value), 4));
}

std::string TDateFieldInfo::GetShortDisplayText() {
  if (IsBlank(Value)) return std::string(8, ' ');
  return DisplayText = Shown(*this, DigitText(YearOrRaise(Value) % 100, 2));
}

// ---- TPacDecFieldInfo ----

namespace {

// Every sign nibble but F reads as negative.
constexpr packed::SignRule kSignRule = packed::SignRule::kAllButF;

int64_t PowerOfTen(int n) {
  int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// Significant digits taken from a double: as many as it holds for any value typed.
constexpr int kSignificantDigits = 15;

// |x| as 15 significant decimal digits d0 d1 ... d14 times 10^(exponent - 14).
struct DecimalExpansion {
  char digits[kSignificantDigits];
  int exponent;
  bool zero;
};

DecimalExpansion Expand(double x) {
  DecimalExpansion e{};
  e.zero = x == 0;
  if (e.zero) return e;
  // to_chars writes what printf's %.14e writes in the C locale, without printf's
  // multi-precision work: a posting converts several amounts per record.
  char text[40] = {};  // d.dddddddddddddde+XX
  std::to_chars(text, text + sizeof text - 1, std::fabs(x), std::chars_format::scientific,
                kSignificantDigits - 1);
  e.digits[0] = text[0];
  std::copy_n(text + 2, kSignificantDigits - 1, e.digits + 1);
  e.exponent = std::atoi(text + kSignificantDigits + 2);
  return e;
}

// |x| * 10^decimals rounded half away from zero from the expansion, so that an amount
// rounds as it reads (1.005 gives 1.01). -1 when the result has more than maxDigits digits.
int64_t ScaledMagnitude(const DecimalExpansion& e, int decimals, int maxDigits) {
  if (e.zero) return 0;
  // The first `kept` digits are the integer part of the scaled value; the next one rounds.
  const int kept = e.exponent + 1 + decimals;
  if (kept > maxDigits) return -1;
  int64_t scaled = 0;
  for (int i = 0; i < kept; ++i) scaled = scaled * 10 + (i < kSignificantDigits ? e.digits[i] - '0' : 0);
  if (kept >= 0 && kept < kSignificantDigits && e.digits[kept] >= '5') ++scaled;
  return scaled >= PowerOfTen(maxDigits) ? -1 : scaled;
}

}  // namespace

void TPacDecFieldInfo::SetSize(int32_t n) {
  TFieldInfo::SetSize(n);
  const int hashes = 2 * Size - Decimals - 2;
  DisplayFormat.assign(static_cast<size_t>(hashes > 0 ? hashes : 0), '#');
  DisplayFormat += '0';
  if (Decimals > 0) {
    DisplayFormat += '.';
    DisplayFormat.append(static_cast<size_t>(Decimals), '0');
  }
}

int64_t TPacDecFieldInfo::GetAsInt64() const {
  if (Value.empty()) return 0;
  const auto* image = reinterpret_cast<const uint8_t*>(Value.data());
  uint64_t magnitude = 0;
  if (!packed::ReadMagnitude(image, Value.size(), magnitude))
    throw EAbort("The field " + FieldName + " holds an invalid packed decimal value.");
  const auto digits = static_cast<int64_t>(magnitude);
  return packed::IsNegative(image, Value.size(), kSignRule) ? -digits : digits;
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
  int64_t scaled = -1;
  if (std::isfinite(x)) {
    const DecimalExpansion expansion = Expand(x);
    const int64_t thousandths = ScaledMagnitude(expansion, Decimals + 3, digitCount + 3);
    if (thousandths >= 0 && thousandths <= largest * 1000 + 4 * PowerOfTen(Decimals))
      scaled = ScaledMagnitude(expansion, Decimals, digitCount);
  }
  if (scaled < 0) throw EAbort("Value exceeds allowable range.");
  std::string image(static_cast<size_t>(Size), '\0');
  packed::WriteMagnitude(static_cast<uint64_t>(scaled), x < 0 && scaled != 0,
                         reinterpret_cast<uint8_t*>(image.data()), image.size());
  Value = image;
}

void TPacDecFieldInfo::Negate() {
  if (Value.empty()) return;
  // The turned value is written as SetAsFloat writes it; a zero stays positive.
  auto* image = reinterpret_cast<uint8_t*>(Value.data());
  const bool positive = !packed::IsNegative(image, Value.size(), kSignRule);
  packed::SetSign(image, Value.size(), positive && GetAsInt64() != 0);
}

// ---- The field constructors ----

namespace {

void CheckPlace(const std::string& name, int index, int32_t offset, int32_t size) {
  if (index < 0 || index >= TMVFileStructure::kMaxFields || offset < 1 || size < 1)
    throw EAbort(Format("The field %s cannot be placed at index %d, offset %d, size %d.",
                        {name, index, offset, size}));
}

// A field of kind T named and placed; the caller sets what the kind adds, then its size.
template <typename T>
std::shared_ptr<T> NewField(const std::string& name, int index, uint8_t displayKind,
                            int32_t offset, int32_t size) {
  CheckPlace(name, index, offset, size);
  auto field = std::make_shared<T>();
  field->FieldName = name;
  field->Offset = offset;
  field->DisplayKind = displayKind;
  return field;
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
  auto field = NewField<TStringFieldInfo>(name, index, displayKind, offset, size);
  field->SetSize(size);
  return Store(layout, index, field);
}

std::shared_ptr<TFieldInfo> AddPacDecField(TMVFileStructure& layout, const std::string& name,
                                           int index, uint8_t displayKind, int32_t decimals,
                                           int32_t offset, int32_t size) {
  auto field = NewField<TPacDecFieldInfo>(name, index, displayKind, offset, size);
  if (size > kMaxPackedSize || decimals < 0 || decimals > 2 * size - 1)
    throw EAbort(Format("The packed field %s cannot have %d bytes and %d decimals.",
                        {name, size, decimals}));
  field->Decimals = decimals;  // before the size: the display format is built from both
  field->SetSize(size);
  return Store(layout, index, field);
}

std::shared_ptr<TFieldInfo> AddDateField(TMVFileStructure& layout, const std::string& name,
                                         int index, uint8_t displayKind, int32_t offset,
                                         int32_t size) {
  auto field = NewField<TDateFieldInfo>(name, index, displayKind, offset, size);
  field->SetSize(size);
  const std::string& format = platform::GetLocaleFacts().shortDateFormat;
  field->DateOrder = filedate::DateOrderOf(format);
  field->FourDigitYear = UpperCase(format).find("YYYY") != std::string::npos;
  return Store(layout, index, field);
}
