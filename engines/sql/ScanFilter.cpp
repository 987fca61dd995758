/*
 * Lets a record-table scan drop rows itself by testing WHERE comparisons against raw records. Plan
 * picks usable comparisons on non-BLOB columns and writes them as "column:op;" text. Start parses
 * that text against the values SQLite passes for a scan and builds one test each. Accept decodes
 * each tested field and rejects the row on the first failing comparison. Because omit stays 0,
 * SQLite still checks every constraint itself, so a test skipped here only lets extra rows
 * through.
 */
#include "engines/sql/ScanFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace sqlengine {
namespace {

// Only the six plain comparisons qualify; LIKE, IS and the rest are left to SQLite.
bool Filterable(unsigned char op) {
  switch (op) {
    case SQLITE_INDEX_CONSTRAINT_EQ:
    case SQLITE_INDEX_CONSTRAINT_NE:
    case SQLITE_INDEX_CONSTRAINT_LT:
    case SQLITE_INDEX_CONSTRAINT_LE:
    case SQLITE_INDEX_CONSTRAINT_GT:
    case SQLITE_INDEX_CONSTRAINT_GE: return true;
    default: return false;
  }
}

bool TextColumn(uint8_t type) { return std::strcmp(DeclaredType(type), "TEXT") == 0; }

// order is the sign of field minus value; the default case is GE, the only filterable operator
// left.
bool Holds(unsigned char op, int order) {
  switch (op) {
    case SQLITE_INDEX_CONSTRAINT_EQ: return order == 0;
    case SQLITE_INDEX_CONSTRAINT_NE: return order != 0;
    case SQLITE_INDEX_CONSTRAINT_LT: return order < 0;
    case SQLITE_INDEX_CONSTRAINT_LE: return order <= 0;
    case SQLITE_INDEX_CONSTRAINT_GT: return order > 0;
    default: return order >= 0;
  }
}

template <typename T>
int Order(T a, T b) {
  // NaN compares as 0 here, so callers screen NaN out first.
  return a < b ? -1 : a > b ? 1 : 0;
}

// Integers a double holds exactly, so that one compared with a real compares as SQLite does.
constexpr int64_t kExactInDouble = int64_t{1} << 53;

// A number (SQLITE_INTEGER or SQLITE_FLOAT) as a double that compares as it does.
bool ExactDouble(int type, int64_t integer, double real, double& out) {
  if (type == SQLITE_FLOAT) {
    out = real;
    return !std::isnan(out);
  }
  out = static_cast<double>(integer);
  // Past 2^53 a double loses integers: 2^53+1 rounds to 2^53 and would compare equal, so such
  // integers make no test.
  return integer >= -kExactInDouble && integer <= kExactInDouble;
}

}  // namespace

bool ScanFilter::Plan(const Table& table, sqlite3_index_info* info, std::string& plan) {
  plan.clear();
  int used = 0;
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& c = info->aConstraint[i];
    // Skips rowid constraints (iColumn -1), columns outside the dictionary, and constraints that
    // already have an argvIndex.
    if (!c.usable || c.iColumn < 0 || static_cast<size_t>(c.iColumn) >= table.fields.size() || !Filterable(c.op) ||
        info->aConstraintUsage[i].argvIndex)
      continue;
    // An IN list given value by value would make one scan for each.
    if (sqlite3_vtab_in(info, i, -1)) continue;
    const uint8_t type = table.fields[c.iColumn].type;
    if (std::strcmp(DeclaredType(type), "BLOB") == 0) continue;
    if (TextColumn(type)) {
      const char* collation = sqlite3_vtab_collation(info, i);
      // memcmp order matches only BINARY collation, so NOCASE or RTRIM comparisons are not
      // filtered.
      if (!collation || sqlite3_stricmp(collation, "BINARY") != 0) continue;
    }
    // Numbering 1, 2, ... in plan order means Start's k-th argument belongs to the k-th plan
    // entry.
    info->aConstraintUsage[i].argvIndex = ++used;
    info->aConstraintUsage[i].omit = 0;
    // For example, column 3 with GT (4) appends "3:4;".
    plan += std::to_string(c.iColumn) + ":" + std::to_string(c.op) + ";";
  }
  return used > 0;
}

bool ScanFilter::Start(const Table& table, const char* plan, int argc, sqlite3_value** argv) {
  tests_.clear();
  for (int k = 0; plan && *plan && k < argc; ++k) {
    char* end = nullptr;
    const unsigned long column = std::strtoul(plan, &end, 10);
    // Malformed text ends parsing but keeps the tests already built.
    if (end == plan || *end != ':') break;
    const char* opText = end + 1;
    const unsigned long op = std::strtoul(opText, &end, 10);
    if (end == opText || *end != ';' || column >= table.fields.size() || !Filterable(static_cast<unsigned char>(op)))
      break;
    plan = end + 1;
    sqlite3_value* v = argv[k];
    const int type = sqlite3_value_type(v);
    // A NULL makes no row match, which false reports.
    if (type == SQLITE_NULL) return false;  // not true for any row
    const Field& f = table.fields[column];
    // Only values of the kind the column's values are compared as make a test.
    if (TextColumn(f.type) ? type != SQLITE_TEXT : type != SQLITE_INTEGER && type != SQLITE_FLOAT) continue;
    Test t;
    t.shape = {f.type, f.length, f.decimals};
    t.offset = f.offset;
    t.op = static_cast<unsigned char>(op);
    t.type = type;
    if (type == SQLITE_INTEGER) t.integer = sqlite3_value_int64(v);
    else if (type == SQLITE_FLOAT) t.real = sqlite3_value_double(v);
    else t.text.assign(reinterpret_cast<const char*>(sqlite3_value_text(v)), static_cast<size_t>(sqlite3_value_bytes(v)));
    tests_.push_back(std::move(t));
  }
  return true;
}

bool ScanFilter::Accept(const uint8_t* record, size_t length) {
  for (const Test& t : tests_) {
    // A record ending before the field's offset is decoded from zero bytes.
    const size_t available = length > t.offset ? length - t.offset : 0;
    const FieldValue v = DecodeField(t.shape, record + t.offset, available, scratch_);
    if (v.type == SQLITE_NULL) return false;  // a comparison with NULL is never true
    int order;
    if (t.type == SQLITE_TEXT) {
      if (v.type != SQLITE_TEXT) continue;
      const int c = std::memcmp(v.bytes, t.text.data(), std::min(v.size, t.text.size()));
      // On an equal prefix the shorter sorts first: "ab" before "abc".
      order = c ? c : Order(v.size, t.text.size());
    } else if (v.type == SQLITE_INTEGER && t.type == SQLITE_INTEGER) {
      order = Order(v.integer, t.integer);
    } else if (v.type == SQLITE_INTEGER || v.type == SQLITE_FLOAT) {
      double a, b;
      // A NaN or an integer beyond 2^53 on either side makes no test, since the double order could
      // differ from SQLite's.
      if (!ExactDouble(v.type, v.integer, v.real, a) || !ExactDouble(t.type, t.integer, t.real, b)) continue;
      order = Order(a, b);
    } else {
      continue;
    }
    if (!Holds(t.op, order)) return false;
  }
  return true;
}

bool ScanFilter::AcceptRecord(void* self, const uint8_t* record, uint32_t length) {
  return static_cast<ScanFilter*>(self)->Accept(record, length);
}

}  // namespace sqlengine
