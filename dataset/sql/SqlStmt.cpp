/*
 * Drives one engine cursor through compile, parameter substitution and execution, and turns
 * parameter values into the texts the engine substitutes. SetText rewrites the text so that each
 * '?' becomes a numbered variable, and BindParams then feeds each positional value under the
 * matching QVARnnnn name through XQLSubst. Prepare always frees any earlier cursor first, so
 * cursorId_ is either kNoCursor or a cursor compiled from the current text. Execute prepares
 * lazily, runs the cursor and hands the same cursor id to the result table it opens.
 */
#include "dataset/sql/SqlStmt.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>

#include "binding/BseUtils.h"
#include "classlib/DateUtils.h"
#include "dataset/sql/SqlErrs.h"
#include "dataset/sql/SqlIntrf.h"
#include "dataset/sql/SqlTable.h"

namespace {

// Logical types of the parameter descriptors.
enum : uint16_t {
  kString = 1, kDate = 2, kBool = 4, kInt16 = 5, kInt32 = 6, kFloat = 7, kBcd = 8, kTime = 10,
  kUInt16 = 12, kUInt32 = 13, kExtended = 14, kInt64 = 18, kUInt64 = 19,
};

// The engine takes value texts of at most 255 characters and the terminator.
constexpr size_t kMaxParamText = 255;

template <class T>
std::string Number(T value) {
  char buffer[64];
  // to_chars writes the shortest text that reads back as the same value, with '.' as the decimal
  // point whatever the locale; the string is cut where the digits end.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// The 10-byte extended value as the platform's long double.
long double ReadExtended(const void* at) {
  static_assert(std::numeric_limits<long double>::digits == 64 && sizeof(long double) >= 10,
                "10-byte floating values need the x87 extended format");
  long double v = 0;
  // Zeroing first leaves the bytes past the tenth, which are padding when long double takes 12 or
  // 16 bytes, at 0 before the ten value bytes are copied in.
  std::memset(&v, 0, sizeof v);
  std::memcpy(&v, at, 10);
  return v;
}

std::string DateText(TDateTime value) {
  int year, month, day;
  DecodeDate(value, year, month, day);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
  return buffer;
}

std::string TimeText(TDateTime value) {
  int hour, minute, second, msec;
  DecodeTime(value, hour, minute, second, msec);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", hour, minute, second, msec);
  return buffer;
}

}  // namespace

std::string RewriteSqlText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  bool quoted = false;
  unsigned variable = 0;
  for (char c : text) {
    // The quote toggles before the tests, so the quote itself is copied; for example "a = ? AND b
    // = ':x'" becomes "a = @QVAR0000 AND b = ':x'".
    if (c == '\'') quoted = !quoted;
    if (!quoted && c == ':') {
      out += '@';
    } else if (!quoted && c == '?') {
      char name[16];
      // Variables are numbered from 0 on each call, in the order the '?' marks appear; the
      // precision pads each number to at least four digits.
      std::snprintf(name, sizeof name, "@QVAR%4.4u", variable++);
      out += name;
    } else {
      out += c;
    }
  }
  return out;
}

std::string SqlParamText(uint16_t type, const void* value, size_t length) {
  switch (type) {
    case kString: {
      // The text ends at its terminator or at the end of its field, whichever comes first.
      const char* text = static_cast<const char*>(value);
      return std::string(text, strnlen(text, length));
    }
    case kDate: return DateText(Load<double>(value));
    // One byte: any non-zero value is TRUE.
    case kBool: return *static_cast<const uint8_t*>(value) ? "TRUE" : "FALSE";
    case kInt16: return Number(Load<int16_t>(value));
    case kInt32: return Number(Load<int32_t>(value));
    case kFloat: return Number(Load<double>(value));
    // A BCD value is read the same way as the 10-byte extended value.
    case kBcd:
    case kExtended: return Number(ReadExtended(value));
    case kTime: return TimeText(Load<double>(value));
    case kUInt16: return Number(Load<uint16_t>(value));
    case kUInt32: return Number(Load<uint32_t>(value));
    case kInt64:
    case kUInt64: return Number(Load<int64_t>(value));
    // An unknown type yields an empty text, which is still substituted.
    default: return {};
  }
}

TSSQLSqlStmt::TSSQLSqlStmt(TBapiListItem* database, const void* clientId, int16_t value,
                           const char* text, TQueltCollection* collection)
    : TSqlStmt(database, collection, text, value), clientId_(clientId) {}

void TSSQLSqlStmt::BeforeDestruction() {
  try {
    // Unprepare forgets the id before it frees the cursor, so the id is gone even when the free
    // throws.
    Unprepare();
  } catch (const EQueltEngineError&) {
    // The engine is gone or refuses: the id is forgotten all the same.
  }
  TSqlStmt::BeforeDestruction();
}

void TSSQLSqlStmt::SetText(const char* text) {
  // A new text needs a new compile: the engine cursor holds the old statement.
  Unprepare();
  if (!text || !*text) {
    StoreText(text);
    return;
  }
  StoreText(RewriteSqlText(text).c_str());
}

void TSSQLSqlStmt::Prepare() {
  Unprepare();
  // An empty text leaves no cursor, and Execute then raises an invalid-parameter error.
  if (Text().empty()) return;
  // The engine takes the length as a 16-bit value.
  if (Text().size() > UINT16_MAX) RaiseEngineError(DBIERR_INVALIDPARAM);
  SqlCheck(sqlapi::XQLCursor(&cursorId_));
  uint16_t length = static_cast<uint16_t>(Text().size());
  const int16_t status = sqlapi::XQLCompile(cursorId_, &length, Text().c_str());
  // A compile with a warning (-108) is accepted; any other non-zero status raises, and cursorId_
  // keeps the new cursor so a later Unprepare still frees it.
  if (status != kSqlCompiledWithWarning) SqlCheck(status);
}

void TSSQLSqlStmt::Unprepare() {
  if (cursorId_ == kNoCursor) return;
  const uint16_t cursor = cursorId_;
  cursorId_ = kNoCursor;
  SqlCheck(sqlapi::XQLFree(cursor));
}

void TSSQLSqlStmt::BindParams(uint16_t count, const TFieldDesc* descriptors, const void* values) {
  if (count == 0) return;
  if (!descriptors || !values) RaiseEngineError(DBIERR_INVALIDPARAM);
  // Substitution needs a compiled cursor, so binding before Prepare compiles the current text
  // first.
  if (cursorId_ == kNoCursor) Prepare();
  const auto* base = static_cast<const uint8_t*>(values);
  for (uint16_t k = 0; k < count; ++k) {
    const TFieldDesc& d = descriptors[k];
    // Named descriptors are skipped, yet each unnamed one is bound under its own index k: with
    // descriptor 0 named and descriptor 1 unnamed, the value is bound as QVAR0001.
    if (d.FieldName[0] != '\0') continue;
    std::string text = SqlParamText(d.FieldType, base + d.FieldOffset, d.FieldLength);
    // Cut to the engine's 255-character limit; the length passed below adds 1 for the terminator.
    if (text.size() > kMaxParamText) text.resize(kMaxParamText);
    char name[16];
    std::snprintf(name, sizeof name, "QVAR%4.4u", static_cast<unsigned>(k));
    // The length counts the terminator: "QVAR0000" has 8 characters, so 9 is passed.
    const uint16_t nameLength = static_cast<uint16_t>(std::strlen(name) + 1);
    SqlCheck(sqlapi::XQLSubst(cursorId_, 1, nameLength, name,
                              static_cast<uint16_t>(text.size() + 1), text.c_str()));
  }
}

void TSSQLSqlStmt::Execute(TBaseTable** cursor) {
  if (cursorId_ == kNoCursor) Prepare();
  if (cursorId_ == kNoCursor) RaiseEngineError(DBIERR_INVALIDPARAM);
  SqlCheck(sqlapi::XQLExec(cursorId_));
  if (!cursor) return;
  *cursor = nullptr;
  TBtrSqlBaseTable* result;
  // A non-zero statement property opens the aggregate table, which keeps row numbers itself
  // instead of engine positions.
  if (StatementProp() != 0)
    result = NewObject<TBtrSqlAggTable>(this, clientId_, cursorId_, nullptr);
  else
    result = NewObject<TBtrSqlBaseTable>(this, clientId_, cursorId_, nullptr);
  // The statement has just run: opening the result must not run it again (a change or a
  // procedure would be applied twice).
  result->MarkExecuted();
  *cursor = OpenOrFree(result);
}
