/*
 * Compiles a caller's text into a transaction step or one prepared SQLite statement, binds the
 * caller's variables, runs it and serves its rows in the fixed byte layout of SqlApi.h. The calls
 * go in order: Compile, then Subst for every parameter, then Exec, then Fetch, GoTo or
 * ReadPosition, and for a writable result Insert, Update or Remove. Result rows are read from
 * SQLite only as fetches reach them and are kept as copies, rowSize_ bytes each, so the cursor can
 * also move backward. A result that is one table's SELECT * gets two extra hidden columns, the
 * rowid and the raw record, and writes go through to that table's file.
 */
#include "engines/sql/SqlCursor.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engines/sql/SqlApi.h"

namespace sqlengine {
namespace {

// Bound on nested EXEC: a procedure chain deeper than this returns kNoSuchProcedure, which also
// stops a procedure that names itself.
constexpr int kMaxProcedureDepth = 8;
// Row sizes and buffer lengths travel as 16-bit values, so a result whose row is longer fails in
// ReadUntilDescribed with kBadValue.
constexpr size_t kMaxRowSize = 65535;
// SQLite's name for a virtual table's rowid: added to a writable SELECT * and refused as a field
// name.
constexpr const char* kRowidName = "_rowid_";
// The columns a writable result has after the table's: the rowid and the record column.
constexpr int kWritableExtra = 2;

// Upper case with every run of blanks made one blank: how the engine's own texts compare.
std::string Canonical(const std::string& text) {
  // Leading blanks are dropped because `out` is still empty, and a blank that follows a blank is
  // dropped; "select \t *" becomes "SELECT *".
  std::string out;
  for (char c : Trim(text, true)) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

// The word must stand whole in `upper` (a Canonical text, so one blank separates words): "EXEC P"
// matches "EXEC", "EXECUTE" does not.
bool StartsWithWord(const std::string& upper, const char* word) {
  const size_t n = std::strlen(word);
  return upper.compare(0, n, word) == 0 && (upper.size() == n || upper[n] == ' ');
}

// The first "*" outside quotes, when the text up to it is only the word SELECT.
size_t SelectStar(const std::string& text) {
  // `quote` holds the closing character awaited, "]" for "["; a doubled quote closes and reopens,
  // so the state stays right.
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"' || c == '[' || c == '`') {
      quote = c == '[' ? ']' : c;
    } else if (c == '*') {
      // "SELECT a, * FROM t" and "SELECT DISTINCT * FROM t" give npos, since more than SELECT
      // stands before the star.
      return Canonical(text.substr(0, i)) == "SELECT" ? i : std::string::npos;
    }
  }
  return std::string::npos;
}

// memcpy writes in native byte order at any alignment.
void PutWord(char* p, uint16_t v) { std::memcpy(p, &v, 2); }
void PutLong(char* p, uint32_t v) { std::memcpy(p, &v, 4); }

// A number written as numbers are written: no "+", no leading zeros, no zeros ending a
// fraction. Any other text ("0012", "1.50") may be a code and stays text, which a
// numeric column still compares as the number it reads.
bool CanonicalNumber(const std::string& text) {
  // "0012" fails on its leading zero, "1.50" and "2." on the end of their fraction; "-5", "1.5"
  // and "1e5" pass, and a lone "-" fails.
  size_t i = text.size() > 1 && text[0] == '-' ? 1 : 0;
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  if (text[i] == '0' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) return false;
  const size_t point = text.find('.');
  if (point != std::string::npos && text.find_first_of("eE") == std::string::npos &&
      (text.back() == '0' || text.back() == '.'))
    return false;
  // Only the character set is checked here, so "1-2" passes and is then turned away by the
  // full-read checks in BindValue, staying text.
  return text.find_first_not_of("0123456789.eE+-") == std::string::npos;
}

// A whole number of at most 18 digits written as numbers are written (see CanonicalNumber):
// the common value, read here without strtoll, since no such number overflows.
bool ShortInteger(std::string_view text, int64_t& out) {
  // "-42" gives -42. Eighteen nines is below the int64 maximum, so the running value cannot
  // overflow; "+5" and "05" are refused.
  const bool negative = text.size() > 1 && text[0] == '-';
  const std::string_view digits = text.substr(negative ? 1 : 0);
  if (digits.empty() || digits.size() > 18 || (digits[0] == '0' && digits.size() > 1)) return false;
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  out = negative ? -value : value;
  return true;
}

// A variable's value from the caller's text: TRUE and FALSE, integers, numbers with a
// ".", dates and times in the fixed forms (made like the columns' values), else text.
// `scratch` holds the text with its #0 for the library's readers.
void BindValue(sqlite3_stmt* stmt, int index, std::string_view value, std::string& scratch) {
  // A number first: it is the common value, and no number reads as TRUE or FALSE.
  int64_t whole;
  if (ShortInteger(value, whole)) {
    sqlite3_bind_int64(stmt, index, whole);
    return;
  }
  scratch.assign(value);
  const std::string& text = scratch;
  const char* t = text.c_str();
  // strtoll takes integers too long for ShortInteger; one beyond int64 sets errno and falls to
  // strtod, and isfinite sends "1e999" on to be text.
  if (CanonicalNumber(text)) {
    char* end = nullptr;
    errno = 0;
    const long long i = std::strtoll(t, &end, 10);
    if (*end == 0 && errno == 0) {
      sqlite3_bind_int64(stmt, index, i);
      return;
    }
    const double d = std::strtod(t, &end);
    if (*end == 0 && std::isfinite(d)) {
      sqlite3_bind_double(stmt, index, d);
      return;
    }
  }
  // Canonical makes " true " and "True" match too.
  const std::string upper = Canonical(text);
  if (upper == "TRUE" || upper == "FALSE") {
    sqlite3_bind_int(stmt, index, upper == "TRUE");
    return;
  }
  std::string dateTime;
  if (NormalizeDateTime(t, dateTime)) {
    // SQLITE_TRANSIENT makes SQLite copy the text, since `dateTime` ends with this call.
    sqlite3_bind_text(stmt, index, dateTime.data(), static_cast<int>(dateTime.size()), SQLITE_TRANSIENT);
    return;
  }
  sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

}  // namespace

SqlCursor::~SqlCursor() { Clear(); }

// Puts the cursor back to having no statement; the scratch buffers (value_, values_, record_,
// fresh_, added_) keep their storage.
void SqlCursor::Clear() {
  if (stmt_) sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  kind_ = Kind::kNone;
  variables_.clear();
  bound_.clear();
  unbound_ = 0;
  writable_ = nullptr;
  resultColumns_ = 0;
  columns_.clear();
  described_ = false;
  rowSize_ = 0;
  executed_ = stepped_ = done_ = onRow_ = false;
  readError_ = 0;
  rows_.clear();
  rowCount_ = current_ = 0;
}

int16_t SqlCursor::Compile(const std::string& text) {
  Clear();
  // Compile clears again after a failure, so a text that fails leaves the cursor with kNone rather
  // than a half-set statement.
  const int16_t st = CompileText(text, 0);
  if (st) Clear();
  return st;
}

int16_t SqlCursor::CompileText(const std::string& text, int depth) {
  const std::string upper = Canonical(text);
  // Compared canonically, so "commit   work" in any letter case is also a transaction step.
  if (upper == "START TRANSACTION") return kind_ = Kind::kBegin, kOk;
  if (upper == "COMMIT WORK") return kind_ = Kind::kCommit, kOk;
  if (upper == "ROLLBACK WORK") return kind_ = Kind::kRollback, kOk;
  if (StartsWithWord(upper, "EXEC")) {
    if (depth >= kMaxProcedureDepth) return kNoSuchProcedure;
    // The name is what follows the first four characters of the trimmed text; the procedure's body
    // is then compiled in place of the EXEC text.
    const std::string name = Trim(Trim(text, true).substr(4), true);
    std::string body;
    if (int16_t st = session_.dictionary().Procedure(session_.engine(), name, body)) return st;
    return CompileText(body, depth + 1);
  }
  const std::string sql = Trim(text, true);
  if (sql.empty()) return kSyntaxError;
  const char* tail = nullptr;
  // Drops a status left by an earlier statement so it is not reported as this one's.
  session_.TakeFailure();
  if (sqlite3_prepare_v2(session_.db(), sql.c_str(), static_cast<int>(sql.size()), &stmt_, &tail) != SQLITE_OK ||
      !stmt_)
    return kSyntaxError;
  // `tail` points past the first statement: "SELECT 1;" passes, "SELECT 1; SELECT 2" is refused.
  if (tail && !Trim(tail, true).empty()) return kSyntaxError;  // one statement per cursor
  kind_ = Kind::kQuery;
  // Zero columns marks a change rather than a query; Exec runs such a statement whole and Fetch
  // answers it with kEndOfRows.
  resultColumns_ = sqlite3_column_count(stmt_);
  TryWritable(sql);
  const int parameters = sqlite3_bind_parameter_count(stmt_);
  for (int i = 1; i <= parameters; ++i) {
    // Names keep their prefix character; an unnamed "?" is kept as "", and since VariableIndex
    // finds only names beginning with "@", such a parameter is never bound and Exec returns
    // kValueNotSet.
    const char* name = sqlite3_bind_parameter_name(stmt_, i);
    variables_.emplace_back(name ? name : "");
  }
  bound_.assign(parameters, false);
  unbound_ = bound_.size();
  return kOk;
}

// A result becomes writable only when every column comes, in order, from field i of one dictionary
// table and the text begins "SELECT *"; RowToRecord and RecordToRow pair column i with field i on
// that ground.
void SqlCursor::TryWritable(const std::string& sql) {
  if (resultColumns_ == 0) return;
  const char* table = sqlite3_column_table_name(stmt_, 0);
  TableFile* file = table ? session_.FileOf(table) : nullptr;
  if (!file || file->table().fields.size() != static_cast<size_t>(resultColumns_)) return;
  for (int i = 0; i < resultColumns_; ++i) {
    const char* t = sqlite3_column_table_name(stmt_, i);
    const char* origin = sqlite3_column_origin_name(stmt_, i);
    if (!t || !origin || Lower(t) != Lower(table) || Lower(origin) != Lower(file->table().fields[i].name)) return;
    if (Lower(origin) == kRowidName) return;  // a field of that name would hide the position
  }
  const size_t star = SelectStar(sql);
  if (star == std::string::npos) return;
  // Each row's position, and its record as read, from which the row is made.
  const std::string positioned =
      sql.substr(0, star + 1) + ", " + kRowidName + ", " + kRecordColumn + sql.substr(star + 1);
  sqlite3_stmt* stmt = nullptr;
  // The rewritten statement is taken only if it has exactly the two extra columns and the same
  // parameters; otherwise the result stays read-only on the first statement.
  if (sqlite3_prepare_v2(session_.db(), positioned.c_str(), -1, &stmt, nullptr) != SQLITE_OK || !stmt ||
      sqlite3_column_count(stmt) != resultColumns_ + kWritableExtra ||
      sqlite3_bind_parameter_count(stmt) != sqlite3_bind_parameter_count(stmt_)) {
    sqlite3_finalize(stmt);
    return;
  }
  // resultColumns_ stays the table's column count; the rowid sits at resultColumns_ and the record
  // at resultColumns_ + 1.
  sqlite3_finalize(stmt_);
  stmt_ = stmt;
  writable_ = file;
}

// The index of parameter "@" + `name` (names compare exactly, as SQLite's do); 0 for none.
int SqlCursor::VariableIndex(std::string_view name) const {
  // With variables "@QVAR0000" and "@name", VariableIndex("name") gives 2; the caller's name comes
  // without "@".
  for (size_t i = 0; i < variables_.size(); ++i) {
    const std::string& v = variables_[i];
    if (v.size() == name.size() + 1 && v[0] == '@' && std::memcmp(v.data() + 1, name.data(), name.size()) == 0)
      return static_cast<int>(i) + 1;
  }
  return 0;
}

int16_t SqlCursor::Subst(std::string_view name, std::string_view value) {
  if (kind_ == Kind::kNone) return kNoStatement;
  if (kind_ != Kind::kQuery) return kNoSuchVariable;
  const int index = VariableIndex(name);
  if (index <= 0) return kNoSuchVariable;
  executed_ = false;  // the old result ends: a new value needs a new run
  // sqlite3_bind refuses a statement that was stepped and not reset, so the reset comes before the
  // value is bound.
  if (stepped_) {
    sqlite3_reset(stmt_);
    stepped_ = false;
  }
  BindValue(stmt_, index, value, value_);
  // Binding a variable again counts once; unbound_ reaches 0 when each parameter has a value.
  if (!bound_[index - 1]) {
    bound_[index - 1] = true;
    --unbound_;
  }
  return kOk;
}

int16_t SqlCursor::StepStatus(int rc) {
  // A status a callback noted through Session::Fail wins over SQLite's own code, since it is the
  // record engine's answer.
  const int16_t failure = session_.TakeFailure();
  if (failure) return failure;
  return rc == SQLITE_CONSTRAINT ? kBadValue : kStatementFailed;
}

int16_t SqlCursor::Exec() {
  switch (kind_) {
    case Kind::kNone: return kNoStatement;
    case Kind::kBegin: return session_.Begin();
    case Kind::kCommit: return session_.Commit();
    case Kind::kRollback: return session_.Rollback();
    case Kind::kQuery: break;
  }
  if (unbound_) return kValueNotSet;
  // When stepped_ is false the statement is fresh from Compile, Subst or a finished change, and
  // needs no reset.
  if (stepped_) sqlite3_reset(stmt_);  // else it stands at its start
  rows_.clear();
  rowCount_ = current_ = 0;
  onRow_ = done_ = false;
  readError_ = 0;
  executed_ = stepped_ = true;
  session_.TakeFailure();
  // Any rows a change yields are stepped past unread; after the reset it can be run again.
  if (resultColumns_ == 0) {  // a change: it runs whole now
    int rc;
    while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
    }
    done_ = true;
    const int16_t st = rc == SQLITE_DONE ? kOk : StepStatus(rc);
    sqlite3_reset(stmt_);
    stepped_ = false;
    return st;
  }
  // Only the first run reads ahead; later runs, or a run after Describe already built the columns,
  // leave the reading to the fetches.
  if (!described_) return ReadUntilDescribed();
  return kOk;
}

// A computed column takes its type from its first value that is not NULL, so rows are
// read now until each such column has shown one (usually the first row does) or the
// result ends; the rows read meanwhile are kept as copies until the columns are known.
int16_t SqlCursor::ReadUntilDescribed() {
  // Values from sqlite3_column_value last only until the next step, so each row is copied;
  // `sample` points into these copies and is freed with them.
  std::vector<std::vector<sqlite3_value*>> pending;
  std::vector<sqlite3_value*> sample(resultColumns_, nullptr);
  auto release = [&] {
    for (auto& row : pending)
      for (sqlite3_value* v : row) sqlite3_value_free(v);
  };
  const int width = resultColumns_ + (writable_ ? kWritableExtra : 0);
  int rc;
  while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
    pending.emplace_back();
    for (int i = 0; i < width; ++i) pending.back().push_back(sqlite3_value_dup(sqlite3_column_value(stmt_, i)));
    bool settled = true;
    for (int i = 0; i < resultColumns_; ++i) {
      sqlite3_value* v = pending.back()[i];
      if (!sample[i] && v && sqlite3_value_type(v) != SQLITE_NULL) sample[i] = v;
      // A column with a table and an origin takes its shape from the field, so only computed
      // columns wait for a value; "SELECT a, count(*) FROM t" settles on its first row.
      if (!sample[i] && !(sqlite3_column_table_name(stmt_, i) && sqlite3_column_origin_name(stmt_, i)))
        settled = false;
    }
    if (settled) break;
  }
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    release();
    done_ = true;
    return StepStatus(rc);
  }
  // When no row came, computed columns get the shape ComputedShape gives a null value.
  BuildColumns(sample);
  if (rowSize_ > kMaxRowSize) {
    release();
    done_ = true;
    return kBadValue;
  }
  // sqlite3_value_dup returns NULL when it runs out of memory.
  for (auto& row : pending)
    for (sqlite3_value* v : row)
      if (!v) {  // out of memory copying a value
        release();
        done_ = true;
        return kStatementFailed;
      }
  for (const auto& row : pending) AppendRow(row.data());
  release();
  // A loop that broke on a settled row leaves the statement on that row with more to come, so
  // done_ stays false and ReadMore steps on from it.
  done_ = rc == SQLITE_DONE;
  return kOk;
}

void SqlCursor::BuildColumns(const std::vector<sqlite3_value*>& sample) {
  columns_.clear();
  // Columns of lengths 4 and 10 sit at offsets 2 and 6, giving rowSize_ 2 + 14 + 4 = 20.
  size_t offset = kRowPrefixSize;
  for (int i = 0; i < resultColumns_; ++i) {
    Column c;
    const char* name = sqlite3_column_name(stmt_, i);
    c.name = name ? name : "";
    const char* table = sqlite3_column_table_name(stmt_, i);
    const char* origin = sqlite3_column_origin_name(stmt_, i);
    const Field* field = nullptr;
    // Fields match by name in any letter case; the last field of that name wins.
    if (TableFile* file = table && origin ? session_.FileOf(table) : nullptr)
      for (const Field& f : file->table().fields)
        if (Lower(f.name) == Lower(origin)) field = &f;
    if (field) {
      c.shape = {field->type, field->length, field->decimals};
    } else {
      // Describe before Exec passes no samples, so computed columns then take the shape of a null
      // value.
      c.shape = ComputedShape(static_cast<size_t>(i) < sample.size() ? sample[i] : nullptr);
      c.computed = true;
    }
    c.offset = offset;
    offset += c.shape.length;
    columns_.push_back(std::move(c));
  }
  rowSize_ = offset + kRowSuffixSize;
  described_ = true;
}

void SqlCursor::AppendRow(sqlite3_value* const* values) {
  rows_.resize(rows_.size() + rowSize_, '\0');
  char* row = Row(rowCount_);
  ++rowCount_;
  // values[resultColumns_] is the rowid, used as the row's position, and the record blob follows
  // it.
  if (writable_) {  // made from the record itself, which holds what no SQL value can
    sqlite3_value* record = values[resultColumns_ + 1];
    RecordToRow(static_cast<const uint8_t*>(sqlite3_value_blob(record)),
                static_cast<size_t>(sqlite3_value_bytes(record)),
                static_cast<uint32_t>(sqlite3_value_int64(values[resultColumns_])), row);
    return;
  }
  PutWord(row, static_cast<uint16_t>(rowSize_));
  for (int i = 0; i < resultColumns_; ++i) {
    const Column& c = columns_[i];
    uint8_t* out = reinterpret_cast<uint8_t*>(row + c.offset);
    sqlite3_value* v = values[i];
    if (EncodeField(c.shape, v, out) == kOk) continue;
    // A computed column whose later values differ in kind from its first one: text is
    // cut to the column, numbers are rounded to it.
    std::memset(out, 0, c.shape.length);
    if (c.shape.type == kString) {
      const unsigned char* text = sqlite3_value_text(v);
      const size_t n = text ? std::min<size_t>(sqlite3_value_bytes(v), c.shape.length) : 0;
      std::memset(out, ' ', c.shape.length);
      if (n) std::memcpy(out, text, n);
    } else if (c.shape.type == kInteger && c.shape.length == 8) {
      const double d = sqlite3_value_double(v);
      // Values outside about ±9.2e18 cannot be rounded into an int64 and are written as 0; other
      // numeric shapes stay zero-filled.
      const int64_t rounded = std::fabs(d) < 9.2e18 ? std::llround(d) : 0;
      std::memcpy(out, &rounded, 8);
    }
  }
  // Rows of a result that is not writable carry position 0.
  PutLong(row + rowSize_ - kRowSuffixSize, 0);
}

// Appends the row the statement stands on.
void SqlCursor::AppendCurrentRow() {
  const int width = resultColumns_ + (writable_ ? kWritableExtra : 0);
  values_.resize(width);
  // The pointers are used by AppendRow at once, before the next step ends them.
  for (int i = 0; i < width; ++i) values_[i] = sqlite3_column_value(stmt_, i);
  AppendRow(values_.data());
}

bool SqlCursor::ReadMore() {
  // A step error ends the result and is kept in readError_ for Fetch, GoTo and CheckWrite to
  // return.
  if (done_ || !executed_) return false;
  session_.TakeFailure();
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) {
    AppendCurrentRow();
    return true;
  }
  done_ = true;
  if (rc != SQLITE_DONE) readError_ = StepStatus(rc);
  return false;
}

void SqlCursor::ReadAll() {
  while (ReadMore()) {
  }
}

bool SqlCursor::HasRow(size_t index) {
  // Rows are counted from 0, so row `index` exists once rowCount_ exceeds it; rows are read from
  // SQLite until then.
  while (rowCount_ <= index)
    if (!ReadMore()) return false;
  return true;
}

bool SqlCursor::MoveNext() {
  // With onRow_ false the cursor stands before row current_: after Fetch first, after a Remove, or
  // at 0 before any fetch. Past the last row current_ becomes rowCount_, so MovePrior then finds
  // the last row.
  const size_t target = onRow_ ? current_ + 1 : current_;
  if (HasRow(target)) {
    current_ = target;
    return onRow_ = true;
  }
  current_ = rowCount_;
  return onRow_ = false;
}

bool SqlCursor::MovePrior() {
  // At row 0 the cursor stays at 0 off the row, so the next MoveNext returns row 0 again.
  if (current_ == 0) return onRow_ = false;
  --current_;
  return onRow_ = true;
}

uint32_t SqlCursor::RowPosition(size_t index) {
  uint32_t pos;
  std::memcpy(&pos, Row(index) + rowSize_ - kRowSuffixSize, 4);
  return pos;
}

int16_t SqlCursor::LockCurrent() {
  if (!writable_ || !onRow_) return kOk;  // rows of other results stand for no record
  // Reads the record at the row's position again with a no-wait lock, overwriting record_.
  return writable_->ReadAt(RowPosition(current_), record_, kSingleNoWaitLock);
}

int16_t SqlCursor::Fetch(uint16_t option, uint16_t* bufferLength, char* buffer, int32_t* rowCount) {
  if (kind_ != Kind::kQuery || resultColumns_ == 0) return kind_ == Kind::kNone ? kNoStatement : kEndOfRows;
  if (!executed_) return kNotExecuted;
  if (!bufferLength || !buffer || !rowCount) return kBufferTooShort;
  if (*rowCount < 1) return kBadArgument;
  if (*bufferLength < rowSize_) return kBufferTooShort;
  const bool lock = option & kFetchLock;
  const uint16_t move = option & ~kFetchLock;
  const size_t wanted = static_cast<size_t>(*rowCount);
  // With bufferLength 100, rowSize_ 20 and rowCount 10, room is 5: five rows are copied and
  // kFewerRows returned with rowCount 5.
  const size_t room = std::min(wanted, *bufferLength / rowSize_);
  size_t fetched = 0;
  auto take = [&] { std::memcpy(buffer + fetched++ * rowSize_, Row(current_), rowSize_); };
  bool backward = false;
  bool ok;
  switch (move) {
    case kFetchCurrent: ok = onRow_; break;
    case kFetchFirst: current_ = 0, onRow_ = false, ok = MoveNext(); break;
    case kFetchNext: ok = MoveNext(); break;
    // Backward moves keep copying toward the start, so the buffer holds rows in descending order.
    case kFetchPrior: ok = MovePrior(), backward = true; break;
    case kFetchLast: ReadAll(), current_ = rowCount_, onRow_ = false, ok = MovePrior(), backward = true; break;
    default: return kNotSupported;
  }
  while (ok) {
    take();
    if (fetched == room) break;
    ok = backward ? MovePrior() : MoveNext();
  }
  *rowCount = static_cast<int32_t>(fetched);
  *bufferLength = static_cast<uint16_t>(fetched * rowSize_);
  // A read error wins even when rows were copied; the counts written above still describe them.
  if (readError_) return readError_;
  if (fetched == 0) return kEndOfRows;
  // Only the record of the row the cursor ends on is locked, and only while it stands on one.
  if (lock)
    if (int16_t st = LockCurrent()) return st;
  return fetched < wanted ? kFewerRows : kOk;
}

int16_t SqlCursor::Describe(uint16_t column, FieldShape& shape, std::string& name) {
  if (kind_ == Kind::kNone) return kNoStatement;
  if (column < 1 || column > resultColumns_) return kNoSuchColumn;
  // Building the columns here sets described_, so a later Exec skips reading ahead.
  if (!described_) BuildColumns({});
  const Column& c = columns_[column - 1];
  shape = c.shape;
  name = c.name;
  return kOk;
}

// The position written is the row's 0-based index in this result, not the record's position in the
// file; off a row nothing is written and rowCount is 0.
int16_t SqlCursor::ReadPosition(uint16_t* bufferLength, char* buffer, int32_t* rowCount) {
  if (kind_ != Kind::kQuery) return kNoStatement;
  if (!bufferLength || !buffer || !rowCount) return kBufferTooShort;
  if (!onRow_) {
    *rowCount = 0;
    return kOk;
  }
  if (*bufferLength < kRowPrefixSize + kPositionLength) return kBufferTooShort;
  std::memset(buffer, 0, std::min<size_t>(*bufferLength, kPositionSize));
  PutWord(buffer, kPositionLength);
  PutLong(buffer + kRowPrefixSize, static_cast<uint32_t>(current_));
  *bufferLength = kRowPrefixSize + kPositionLength;
  *rowCount = 1;
  return kOk;
}

int16_t SqlCursor::GoTo(uint16_t option, uint16_t* bufferLength, char* buffer, int32_t* rowCount) {
  if (kind_ != Kind::kQuery) return kNoStatement;
  if (!executed_) return kNotExecuted;
  if (!bufferLength || !buffer || !rowCount || *bufferLength < kRowPrefixSize + kPositionLength)
    return kBufferTooShort;
  uint16_t length;
  uint32_t index;
  std::memcpy(&length, buffer, 2);
  std::memcpy(&index, buffer + kRowPrefixSize, 4);
  if (length != kPositionLength) return kBadPosition;
  // Reads the result as far as the index; past its end rowCount is 0 and the status is readError_,
  // which is 0 when the result merely ended.
  if (!HasRow(index)) {
    *rowCount = 0;
    return readError_;
  }
  if (*bufferLength < rowSize_) return kBufferTooShort;
  current_ = index;
  onRow_ = true;
  std::memcpy(buffer, Row(current_), rowSize_);
  *bufferLength = static_cast<uint16_t>(rowSize_);
  *rowCount = 1;
  return option & kFetchLock ? LockCurrent() : kOk;
}

// ------------------------------------------------------------ writes

void SqlCursor::RowToRecord(const char* row, std::string& record, const char* fetched) const {
  // The record is grown to the table's blank size. With `fetched`, a column whose bytes equal the
  // fetched row is skipped so the record keeps its own bytes there; Insert passes none, so every
  // field is stored.
  const auto& fields = writable_->table().fields;
  if (record.size() < writable_->blankSize()) record.resize(writable_->blankSize(), '\0');
  for (size_t i = 0; i < fields.size(); ++i) {
    const Column& c = columns_[i];
    if (fetched && std::memcmp(row + c.offset, fetched + c.offset, c.shape.length) == 0) continue;
    StoreRowImage(c.shape, reinterpret_cast<const uint8_t*>(row + c.offset),
                  reinterpret_cast<uint8_t*>(record.data()) + fields[i].offset);
  }
}

void SqlCursor::RecordToRow(const uint8_t* record, size_t size, uint32_t pos, char* row) const {
  PutWord(row, static_cast<uint16_t>(rowSize_));
  const auto& fields = writable_->table().fields;
  for (size_t i = 0; i < fields.size(); ++i) {
    const size_t offset = fields[i].offset;
    // A record that ends before a field gives RowImage no bytes: with size 10 and offset 12 it
    // gets record + 10 and length 0.
    RowImage(columns_[i].shape, record + std::min(offset, size), size > offset ? size - offset : 0,
             reinterpret_cast<uint8_t*>(row + columns_[i].offset));
  }
  PutLong(row + rowSize_ - kRowSuffixSize, pos);
}

void SqlCursor::RecordToRow(const std::string& record, uint32_t pos, char* row) const {
  RecordToRow(reinterpret_cast<const uint8_t*>(record.data()), record.size(), pos, row);
}

// Reads the record to change and rebuilds its row; if its column bytes differ from the fetched
// row, the record changed since it was fetched and kConflict is returned.
int16_t SqlCursor::ReadFetched(uint32_t pos) {
  if (int16_t st = writable_->ReadToChange(pos, record_)) return st;
  fresh_.resize(rowSize_);
  RecordToRow(record_, pos, fresh_.data());
  const char* fetched = Row(current_);
  const size_t columns = rowSize_ - kRowPrefixSize - kRowSuffixSize;
  return std::memcmp(fresh_.data() + kRowPrefixSize, fetched + kRowPrefixSize, columns) == 0 ? kOk
                                                                                            : btrieve::kConflict;
}

int16_t SqlCursor::CheckWrite(int32_t* rowCount, bool needRow) {
  if (kind_ != Kind::kQuery) return kNoStatement;
  if (!executed_) return kNotExecuted;
  if (!writable_) return kReadOnlyResult;
  if (!rowCount) return kBadArgument;
  // The whole result is read first, so the scan cannot meet the rows written now.
  ReadAll();
  if (readError_) return readError_;
  if (needRow && !onRow_) return kNoCurrentRow;
  return kOk;
}

// Every row goes in inside one change transaction, so a failure takes back the rows already added.
// Each record is read back so the result shows what was stored; the new rows go after the current
// row, and the cursor ends on the last: from row 2, three rows become 3 to 5 and current_ is 5.
int16_t SqlCursor::Insert(const char* buffer, int32_t* rowCount) {
  if (int16_t st = CheckWrite(rowCount, false)) return st;
  if (!buffer) return kBufferTooShort;
  const int32_t wanted = *rowCount;
  *rowCount = 0;
  if (wanted < 1) return kBadArgument;
  if (int16_t st = session_.EnterChange()) return st;
  std::string& added = added_;
  added.assign(static_cast<size_t>(wanted) * rowSize_, '\0');
  for (int32_t k = 0; k < wanted; ++k) {
    writable_->Blank(record_);
    RowToRecord(buffer + static_cast<size_t>(k) * rowSize_, record_);
    uint32_t pos = 0;
    int16_t st = writable_->Insert(record_, pos);
    if (!st) st = writable_->ReadAt(pos, record_);
    if (st) {
      session_.LeaveChange(false);
      return st;
    }
    RecordToRow(record_, pos, added.data() + static_cast<size_t>(k) * rowSize_);
  }
  // A failed commit returns its status and the rows are not added to the result.
  if (int16_t st = session_.LeaveChange(true)) return st;
  const size_t at = onRow_ ? current_ + 1 : current_;
  rows_.insert(at * rowSize_, added);
  rowCount_ += wanted;
  current_ = at + wanted - 1;
  onRow_ = true;
  *rowCount = wanted;
  return kOk;
}

int16_t SqlCursor::Update(const char* buffer, int32_t* rowCount) {
  if (int16_t st = CheckWrite(rowCount, true)) return st;
  if (!buffer) return kBufferTooShort;
  *rowCount = 0;
  const uint32_t pos = RowPosition(current_);
  // Fails with kConflict when the record no longer matches the fetched row.
  if (int16_t st = ReadFetched(pos)) return st;
  // The row is sent whole: a field left as fetched keeps the bytes the record holds.
  RowToRecord(buffer, record_, Row(current_));
  if (int16_t st = writable_->Update(record_)) return st;
  if (int16_t st = writable_->ReadAt(pos, record_)) return st;
  // The row is rebuilt from the record read back after the write.
  RecordToRow(record_, pos, Row(current_));
  *rowCount = 1;
  return kOk;
}

int16_t SqlCursor::Remove(int32_t* rowCount) {
  if (int16_t st = CheckWrite(rowCount, true)) return st;
  *rowCount = 0;
  // ReadFetched reads the record to change just before Delete, which takes no position.
  if (int16_t st = ReadFetched(RowPosition(current_))) return st;
  if (int16_t st = writable_->Delete()) return st;
  // current_ is kept, so after the erase it names the row that followed the removed one.
  rows_.erase(current_ * rowSize_, rowSize_);
  --rowCount_;
  onRow_ = false;  // between the rows on either side of the removed one
  *rowCount = 1;
  return kOk;
}

}  // namespace sqlengine
