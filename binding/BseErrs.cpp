/*
 * Raising and recording engine errors. The Raise and Check helpers throw EQueltEngineError or its
 * EOF/BOF kinds, MapErrorCode turns a native status into a DBI code through a pair table, and
 * DbiErrorName gives a code its text. TErrorStack keeps recent errors as fixed-size packed
 * entries. PushError fills an entry from an exception, reading the virtual NativeMessage so that a
 * subclass supplies its own native text.
 */
#include "binding/BseErrs.h"

#include <algorithm>
#include <cstring>

#include "resources/DbiErrorCodes.h"
#include "resources/StringTable.h"

std::string ShortString(std::string_view s) {
  return std::string(s.substr(0, std::min(s.size(), ShortStringMax)));
}

EQueltEngineError::EQueltEngineError(uint16_t code) : errorCode_(code) {}

// The context is cut to ShortStringMax characters here, so every reader of Context() gets at most
// 255.
EQueltEngineError::EQueltEngineError(uint16_t code, std::string_view context)
    : errorCode_(code), context_(ShortString(context)) {}

void RaiseEngineError(uint16_t code) { throw EQueltEngineError(code); }

void RaiseEngineErrorContext(uint16_t code, std::string_view context) {
  throw EQueltEngineError(code, context);
}

void RaiseEOF() { throw EQueltEOFError(); }
void RaiseBOF() { throw EQueltBOFError(); }

// Never returns false: a failed condition throws, so the true result only lets the call sit inside
// an expression.
bool EngineCheck(bool condition, uint16_t code) {
  if (!condition) RaiseEngineError(code);
  return true;
}

void NotSupported(int messageId) { RaiseNotSupported(messageId); }

void RaiseNotSupported(int messageId) {
  RaiseEngineErrorContext(DBIERR_NOTSUPPORTED, resources::LoadStr(messageId));
}

const void* CheckAssigned(const void* pointer, uint16_t code) {
  if (!pointer) RaiseEngineError(code);
  return pointer;
}

const void* CheckParam(const void* pointer) { return CheckAssigned(pointer, DBIERR_INVALIDPARAM); }
const void* CheckHandle(const void* pointer) { return CheckAssigned(pointer, DBIERR_INVALIDHNDL); }

uint16_t MapErrorCode(const TErrorCodePair* pairs, int16_t count, uint16_t code) {
  // A code of 0 passes through unmapped, even when a table pair has status 0.
  if (code == 0 || count <= 0 || !pairs) return code;
  for (int16_t i = 0; i < count; ++i)
    if (static_cast<uint16_t>(pairs[i].status) == code) return pairs[i].code;
  return code;
}

std::string DbiErrorName(uint16_t code, size_t maxLength) {
  std::string text;
  const uint16_t* begin = resources::kDbiErrorCodes;
  const uint16_t* end = begin + resources::kDbiErrorCount;
  const uint16_t* found = std::find(begin, end, code);
  if (found != end) {
    // The position in the code table picks the name's string resource: the third code reads
    // resource kDbiErrorNameBase + 2.
    int index = static_cast<int>(found - begin);
    text = "DBIERR_" + std::string(resources::LoadStr(resources::kDbiErrorNameBase + index));
  } else {
    text = Format("Quelt (DBI) Error %d.", {static_cast<unsigned>(code)});
  }
  text = ShortString(text);
  return text.substr(0, std::min(text.size(), maxLength));
}

namespace {
// Copies text into a fixed null-terminated field, cut to fit.
template <size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}
}  // namespace

TErrorStack::TErrorStack(uint16_t capacity)
    : capacity_(std::min<uint16_t>(capacity, kMaxCapacity)) {}

bool TErrorStack::Push(const TErrorStackEntry& entry) {
  if (capacity_ == 0) return false;
  if (!entries_) entries_ = std::make_unique<TErrorStackEntry[]>(capacity_);
  // Newest first: the kept entries shift down one slot. With capacity 3 and 3 entries, kept is 2,
  // entries 0 and 1 move to 1 and 2, the oldest is overwritten and count stays 3.
  uint16_t kept = std::min<uint16_t>(count_, static_cast<uint16_t>(capacity_ - 1));
  std::memmove(&entries_[1], &entries_[0], kept * sizeof(TErrorStackEntry));
  entries_[0] = entry;
  count_ = std::min<uint16_t>(static_cast<uint16_t>(count_ + 1), capacity_);
  return true;
}

void TErrorStack::PushError(const EQueltEngineError& e) {
  TErrorStackEntry entry;
  // Zeroed first so that every byte after each text's terminator is 0.
  std::memset(&entry, 0, sizeof entry);
  entry.nativeCode = e.NativeCode();
  CopyText(entry.nativeMessage, e.NativeMessage());
  entry.errorCode = e.ErrorCode();
  CopyText(entry.codeName, DbiErrorName(e.ErrorCode()));
  CopyText(entry.context, e.Context());
  Push(entry);
}

bool TErrorStack::GetEntry(uint16_t index, TErrorStackEntry& out) const {
  if (index == 0 || index > count_) return false;
  // Indices are 1-based, and entry 1 is the newest.
  out = entries_[index - 1];
  return true;
}
