#include "components/KxDateTimePicker.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool IsQuote(char c) { return c == '\'' || c == '"'; }

// Position just after the quoted literal that starts at pos.
size_t SkipLiteral(std::string_view format, size_t pos) {
  const size_t close = format.find(format[pos], pos + 1);
  return close == std::string_view::npos ? format.size() : close + 1;
}

// Every occurrence of name outside quoted literals replaced by its format, without regard to
// case, scanning left to right.
std::string ReplaceNamedFormat(std::string_view format, std::string_view name,
                               const std::string& replacement) {
  std::string out;
  size_t i = 0;
  while (i < format.size()) {
    if (IsQuote(format[i])) {
      const size_t end = SkipLiteral(format, i);
      out.append(format.substr(i, end - i));
      i = end;
    } else if (format.size() - i >= name.size() &&
               std::equal(name.begin(), name.end(), format.begin() + i,
                          [](char a, char b) { return Upper(a) == Upper(b); })) {
      out += replacement;
      i += name.size();
    } else {
      out += format[i++];
    }
  }
  return out;
}

// The named formats spelled out, longest names of a letter first.
std::string ExpandNamedFormats(std::string format) {
  format = ReplaceNamedFormat(format, "c", ShortDateFormat() + " " + LongTimeFormat());
  format = ReplaceNamedFormat(format, "dddddd", LongDateFormat());
  format = ReplaceNamedFormat(format, "ddddd", ShortDateFormat());
  format = ReplaceNamedFormat(format, "tt", LongTimeFormat());
  return ReplaceNamedFormat(format, "t", ShortTimeFormat());
}

bool HasDateToken(std::string_view expanded) {
  size_t i = 0;
  while (i < expanded.size()) {
    const char c = expanded[i];
    if (IsQuote(c)) {
      i = SkipLiteral(expanded, i);
      continue;
    }
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    const char token = Upper(TkxDBDateTimePicker::GetFormatToken(c, expanded, i)[0]);
    if (token == 'D' || token == 'M' || token == 'Y') return true;
  }
  return false;
}

bool IsTokenChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool SameClass(char a, char b) {
  return (std::isdigit(static_cast<unsigned char>(a)) != 0) ==
         (std::isdigit(static_cast<unsigned char>(b)) != 0);
}

}  // namespace

TkxDateTimeKind TkxDBDateTimePicker::Kind() const {
  if (!Field) return UnboundKind;
  switch (Field->DataType) {
    case kxftDate: return dtkDate;
    case kxftTime: return dtkTime;
    default: return dtkDateTime;
  }
}

bool TkxDBDateTimePicker::IsTimeOnly() const {
  if (Kind() == dtkTime) return true;
  // A date-time field shown through a format without a date is edited as a time.
  if (!Field || Field->DataType != kxftDateTime) return false;
  const std::string format = ResolveFormat(false);
  return !format.empty() && !HasDateToken(ExpandNamedFormats(format));
}

bool TkxDBDateTimePicker::IsDateOnly() const { return Kind() == dtkDate; }

std::string TkxDBDateTimePicker::ResolveFormat(bool withDefaults) const {
  if (!DisplayFormat.empty()) return DisplayFormat;
  if (Field && !Field->DisplayFormat.empty()) return Field->DisplayFormat;
  if (!withDefaults) return {};
  if (IsTimeOnly()) return LongFormat ? LongTimeFormat() : ShortTimeFormat();
  if (IsDateOnly()) return LongFormat ? LongDateFormat() : ShortDateFormat();
  return LongFormat ? LongDateFormat() + " " + LongTimeFormat() : "c";
}

std::string TkxDBDateTimePicker::ExpandDisplayFormat() const {
  return ExpandNamedFormats(ResolveFormat(true));
}

std::string TkxDBDateTimePicker::DisplayText(TDateTime value) const {
  const bool timeOnly = IsTimeOnly();
  if (DatePart(value) == 0 && !timeOnly) return {};
  // A whole day in the long form shows as a long date alone, without "12:00:00 AM". A
  // time-only control has no date to show: midnight is a time like any other.
  if (!timeOnly && LongFormat && TimePart(value) == 0 && ResolveFormat(false).empty())
    return FormatDateTime(LongDateFormat(), value);
  return FormatDateTime(ResolveFormat(true), value);
}

std::string TkxDBDateTimePicker::GetFormatToken(char letter, std::string_view format,
                                                size_t& position) {
  if (position >= format.size() || Upper(format[position]) != Upper(letter)) return {};
  const size_t start = position;
  if (Upper(letter) == 'A') {
    if (const size_t len = AmPmDesignatorLength(format, start); len != 0) {
      position += len;
      return std::string(format.substr(start, len));
    }
  }
  while (position < format.size() && Upper(format[position]) == Upper(letter)) ++position;
  const size_t run = position - start;
  if (Upper(letter) == 'M' && run <= 2 && start >= 2 && Upper(format[start - 2]) == 'H' &&
      (format[start - 1] == ':' || format[start - 1] == TimeSeparator()))
    return std::string(run, 'n');
  return std::string(format.substr(start, run));
}

bool TkxDBDateTimePicker::HasAmPm(std::string_view format) {
  return format.find_first_of("Aa") != std::string_view::npos;
}

bool TkxDBDateTimePicker::CanModify() const {
  if (ReadOnly) return false;
  if (!Field) return true;
  if (Field->ReadOnly || !Field->DataSetCanModify) return false;
  return Field->AutoEdit || Field->Editing;
}

void TkxDBDateTimePicker::CheckLimits(TDateTime value) const {
  // The maximum is a day: any time on that day is within it.
  if (MaxDate != 0 && DatePart(value) > MaxDate)
    throw EDateTimeError(Format(SDateTimeMax, {DateToStr(MaxDate)}));
  if (MinDate != 0 && value < MinDate)
    throw EDateTimeError(Format(SDateTimeMin, {DateToStr(MinDate)}));
}

void TkxDBDateTimePicker::SetDate(TDateTime value) {
  if (IsTimeOnly()) return;
  if (!Field && value == 0) {
    SetDateTime(0);
    return;
  }
  TDateTime next = dateTime_;
  if (DatePart(value) != DatePart(dateTime_))
    next = ComposeDateTime(DatePart(value), TimePart(dateTime_));
  if (next == 0) {
    SetDateTime(0);
    return;
  }
  // Checked before anything changes, so a refused date leaves value and text as they were.
  CheckLimits(next);
  SetDateTime(next);
}

void TkxDBDateTimePicker::SetDateTime(TDateTime value) {
  if (value == 0) {
    dateTime_ = 0;
    if (!IsTimeOnly() && !text_.empty()) SetText({});
    return;
  }
  if (value == dateTime_) return;
  const bool timeOfDayOnly = IsTimeOnly() && DatePart(value) == 0;
  if (!timeOfDayOnly && !(Field && Field->ReadOnly)) CheckLimits(value);
  const bool modified = Modified;
  dateTime_ = value;
  std::string shown = DisplayText(value);
  if (shown != text_) SetText(shown);
  SelectCurrentToken();
  Modified = modified;
}

void TkxDBDateTimePicker::SetText(const std::string& text) {
  text_ = text;
  Modified = false;
  SetCaret(selStart_);
}

void TkxDBDateTimePicker::SetCaret(size_t position) {
  selStart_ = std::min(position, text_.size());
  selLength_ = 0;
}

// Selects the run of digits or letters the caret is in or just behind; from a separator, the
// run after it; past the last run, the last one.
void TkxDBDateTimePicker::SelectCurrentToken() {
  const size_t caret = std::min(selStart_, text_.size());
  size_t begin = text_.size(), end = text_.size();
  size_t i = 0;
  while (i < text_.size()) {
    if (!IsTokenChar(text_[i])) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < text_.size() && IsTokenChar(text_[j]) && SameClass(text_[i], text_[j])) ++j;
    begin = i;
    end = j;
    if (caret <= j) break;
    i = j;
  }
  selStart_ = begin;
  selLength_ = end - begin;
}
