#include "engines/sql/KeyWalk.h"

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engines/sql/RecordEngine.h"

namespace sqlengine {
namespace {

// A walk is estimated to keep this share of the rows for each segment held equal, and for
// a range on the segment after them.
constexpr double kEqualShare = 0.1;
constexpr double kRangeShare = 0.25;

// The plan in idxStr: for each constraint passed to Filter, in argv order, its operator
// (one of these) and its segment's number, then a comma. An "=" that holds more segments
// (a key that holds its field twice) lists the others after it, each after kPlanAlso.
constexpr char kPlanEqual = '=', kPlanAbove = '>', kPlanAtLeast = 'g', kPlanBelow = '<', kPlanAtMost = 'l';
constexpr char kPlanAlso = '+';

constexpr size_t kCollationTableSize = 256;  // a segment's translation table (SegmentSpec)

uint8_t SegmentType(const btrieve::SegmentSpec& seg) {
  if (seg.flags & btrieve::kKeyExtendedType) return seg.extType;
  return (seg.flags & btrieve::kKeyBinary) ? kUnsignedBinary : kString;
}

// The field that `seg` lies exactly over and orders as SQL does; false when there is none.
bool FieldUnder(const Table& table, const btrieve::SegmentSpec& seg, int& field, ValueOrder& order) {
  if (seg.flags & (btrieve::kKeyAltCollation | btrieve::kKeyCaseInsensitive)) return false;
  const uint8_t keyType = SegmentType(seg);
  const uint16_t n = seg.length;
  for (size_t i = 0; i < table.fields.size(); ++i) {
    const Field& f = table.fields[i];
    if (f.offset + 1u != seg.position || f.length != n) continue;
    const bool signedKey = keyType == kInteger || keyType == kAutoIncrement;
    if ((f.type == kInteger || f.type == kAutoIncrement) && signedKey && (n == 1 || n == 2 || n == 4 || n == 8)) {
      order = ValueOrder::kSigned;
    } else if (f.type == kUnsignedBinary && keyType == kUnsignedBinary && n >= 1 && n <= 7) {
      // Eight bytes would reach values SQL holds only as rounded doubles.
      order = ValueOrder::kUnsigned;
    } else if (f.type == kFloat && keyType == kFloat && (n == 4 || n == 8)) {
      order = ValueOrder::kFloat;
    } else {
      continue;
    }
    field = static_cast<int>(i);
    return true;
  }
  return false;
}

// A constraint's value as SQL compares it with a number column: numeric text becomes its
// number, as the column's affinity makes it. False when the value is no number (SQL then
// orders it after every number, so the key cannot bound it).
struct Number {
  bool isInteger = false;
  int64_t i = 0;
  double d = 0;
};

bool NumberOf(sqlite3_value* v, int type, Number& out) {
  sqlite3_value* converted = nullptr;
  if (type == SQLITE_TEXT) {
    converted = sqlite3_value_dup(v);
    if (!converted) return false;
    type = sqlite3_value_numeric_type(converted);
    v = converted;
  }
  const bool number = type == SQLITE_INTEGER || type == SQLITE_FLOAT;
  out.isInteger = type == SQLITE_INTEGER;
  if (out.isInteger) out.i = sqlite3_value_int64(v);
  if (type == SQLITE_FLOAT) out.d = sqlite3_value_double(v);
  if (converted) sqlite3_value_free(converted);
  return number;
}

// Compares the integer `x` with `n` exactly, as SQL compares an integer with a real.
int Compare(int64_t x, const Number& n) {
  if (n.isInteger) return x < n.i ? -1 : x > n.i;
  const double d = n.d;
  if (d < -0x1p63) return 1;
  if (d >= 0x1p63) return -1;
  const int64_t whole = static_cast<int64_t>(d);
  if (x != whole) return x < whole ? -1 : 1;
  const double fraction = d - static_cast<double>(whole);  // exact: |d| < 2^63
  return fraction > 0 ? -1 : fraction < 0;
}

// A bound of a walk on one segment, as the field's image.
struct FieldBound {
  std::array<uint8_t, 8> raw{};
  bool included = true;
};

// The low `n` bytes of `v`, little-endian as the field holds them.
void StoreInteger(int64_t v, uint16_t n, uint8_t* out) {
  const uint64_t u = static_cast<uint64_t>(v);
  if constexpr (std::endian::native == std::endian::little) {
    if (n <= sizeof u) return static_cast<void>(std::memcpy(out, &u, n));
  }
  for (uint16_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i < 8 ? u >> (8 * i) : 0);
}
void StoreInteger(int64_t v, uint16_t n, FieldBound& out) { StoreInteger(v, n, out.raw.data()); }

// The least (`lower`) or greatest integer field value that compares with `n` as the
// operator asks (`strict`: above or below it, else also equal). False when no value does.
// The least and the greatest value of an integer field of `n` bytes.
void IntegerRange(ValueOrder order, uint16_t n, int64_t& lowest, int64_t& highest) {
  const unsigned bits = 8u * n;
  lowest = order == ValueOrder::kUnsigned ? 0
           : bits == 64                   ? std::numeric_limits<int64_t>::min()
                                          : -(int64_t{1} << (bits - 1));
  highest = order == ValueOrder::kUnsigned ? static_cast<int64_t>((uint64_t{1} << bits) - 1)
            : bits == 64                   ? std::numeric_limits<int64_t>::max()
                                           : (int64_t{1} << (bits - 1)) - 1;
}

bool IntegerBound(ValueOrder order, uint16_t n, const Number& number, bool lower, bool strict, FieldBound& out) {
  int64_t lowest, highest;
  IntegerRange(order, n, lowest, highest);
  if (number.isInteger) {  // the common case, without a search
    const int64_t i = number.i;
    if (lower ? (i > highest || (strict && i == highest)) : (i < lowest || (strict && i == lowest))) return false;
    const int64_t nearest = lower ? (i < lowest ? lowest : strict ? i + 1 : i) : (i > highest ? highest : strict ? i - 1 : i);
    StoreInteger(nearest, n, out);
    out.included = true;
    return true;
  }
  // Whether x is on the wanted side; true for every x from some point on (lower) or up to it.
  auto wanted = [&](int64_t x) {
    const int c = Compare(x, number);
    return lower ? (strict ? c > 0 : c >= 0) : (strict ? c < 0 : c <= 0);
  };
  // Bisects the offsets from `lowest` in unsigned arithmetic: the span may exceed int64.
  auto at = [&](uint64_t k) { return static_cast<int64_t>(static_cast<uint64_t>(lowest) + k); };
  const uint64_t span = static_cast<uint64_t>(highest) - static_cast<uint64_t>(lowest);
  if (lower) {
    if (!wanted(highest)) return false;
    uint64_t lo = 0, hi = span;  // the answer lies in [lo, hi]
    while (lo < hi) {
      const uint64_t mid = lo + (hi - lo) / 2;
      if (wanted(at(mid))) hi = mid;
      else lo = mid + 1;
    }
    StoreInteger(at(lo), n, out);
  } else {
    if (!wanted(lowest)) return false;
    uint64_t lo = 0, hi = span;
    while (lo < hi) {
      const uint64_t mid = lo + (hi - lo) / 2 + 1;
      if (wanted(at(mid))) lo = mid;
      else hi = mid - 1;
    }
    StoreInteger(at(lo), n, out);
  }
  out.included = true;
  return true;
}

// The float field bound that leaves out no value SQL finds on the wanted side of `number`.
// A float holds no value strictly between a number and its nearest float, so a rounded
// bound only changes whether the float itself is in.
void FloatBound(uint16_t n, const Number& number, bool lower, bool strict, FieldBound& out) {
  double d = number.d;
  bool included = !strict;
  if (number.isInteger) {
    d = static_cast<double>(number.i);
    const int c = -Compare(number.i, Number{false, 0, d});  // d against the integer
    if (c != 0) included = lower ? c > 0 : c < 0;
  }
  if (n == 4) {
    const float f = static_cast<float>(d);
    if (static_cast<double>(f) != d) included = lower ? f > d : f < d;
    std::memcpy(out.raw.data(), &f, 4);
  } else {
    std::memcpy(out.raw.data(), &d, 8);
  }
  out.included = included;
}

bool Bound(ValueOrder order, uint16_t n, const Number& number, bool lower, bool strict, FieldBound& out) {
  if (order == ValueOrder::kFloat) {
    FloatBound(n, number, lower, strict, out);
    return true;
  }
  return IntegerBound(order, n, number, lower, strict, out);
}

// A bound of the walk in the key's order: the image of the segment's value and the value.
struct ImageBound {
  bool set = false;
  bool included = true;
  std::string image;
  FieldBound field;
};

// Keeps the narrower of `bound` and the image bound in `into`: the greater start
// (`start`) or the lesser end; at the same image, the one that leaves the value out.
void Narrow(ImageBound& into, const std::string& image, const FieldBound& bound, bool start) {
  if (into.set) {
    const int c = image.compare(into.image);
    const bool narrower = start ? c > 0 : c < 0;
    if (!narrower && !(c == 0 && into.included && !bound.included)) return;
  }
  into.set = true;
  into.included = bound.included;
  into.image = image;
  into.field = bound;
}

bool IsRangeOp(unsigned char op) {
  return op == SQLITE_INDEX_CONSTRAINT_GT || op == SQLITE_INDEX_CONSTRAINT_GE || op == SQLITE_INDEX_CONSTRAINT_LT ||
         op == SQLITE_INDEX_CONSTRAINT_LE;
}

// Reads the next constraint of a plan: its operator, and where the list of its segments
// starts (read with NextSegment); false at the plan's end.
bool NextStep(const char*& plan, char& op, const char*& segments) {
  if (!plan || !*plan) return false;
  op = *plan++;
  segments = plan;
  while (*plan && *plan != ',') ++plan;
  if (*plan == ',') ++plan;
  return true;
}

// Reads the next segment number of a step's list; false at its end.
bool NextSegment(const char*& list, size_t& segment) {
  if (*list < '0' || *list > '9') return false;
  segment = 0;
  for (; *list >= '0' && *list <= '9'; ++list) segment = segment * 10 + static_cast<size_t>(*list - '0');
  if (*list == kPlanAlso) ++list;
  return true;
}

char PlanOp(unsigned char op) {
  switch (op) {
    case SQLITE_INDEX_CONSTRAINT_EQ: return kPlanEqual;
    case SQLITE_INDEX_CONSTRAINT_GT: return kPlanAbove;
    case SQLITE_INDEX_CONSTRAINT_GE: return kPlanAtLeast;
    case SQLITE_INDEX_CONSTRAINT_LT: return kPlanBelow;
    default: return kPlanAtMost;
  }
}

}  // namespace

bool WholeValue(sqlite3_value* value, int64_t& out) {
  Number number;
  if (!NumberOf(value, sqlite3_value_type(value), number)) return false;
  if (number.isInteger) {
    out = number.i;
    return true;
  }
  // Compare holds every whole real within int64's range exactly.
  if (!(number.d >= -0x1p63 && number.d < 0x1p63)) return false;
  out = static_cast<int64_t>(number.d);
  return Compare(out, number) == 0;
}

std::vector<KeyPath> FindKeyPaths(const Table& table, const btrieve::FileLayout& layout) {
  std::vector<KeyPath> paths;
  for (size_t k = 0; k < layout.keys.size(); ++k) {
    const btrieve::KeyLayout& key = layout.keys[k];
    bool leavesOut = key.segments.empty();
    for (const btrieve::KeySpecImage& seg : key.segments)
      leavesOut |= (seg.flags & (btrieve::kKeyNull | btrieve::kKeyManual)) != 0;
    if (leavesOut) continue;
    KeyPath path;
    path.number = static_cast<int8_t>(k);
    path.unique = !(key.segments[0].flags & btrieve::kKeyDuplicates);
    path.def = btrieve::MakeKeyDef(key, layout);
    path.length = path.def.keyLength();
    if (path.length > KeyWalk::kKeyBufferSize) continue;
    for (const btrieve::SegmentSpec& seg : path.def.segments) {
      int field = -1;
      ValueOrder order{};
      if (!FieldUnder(table, seg, field, order)) break;
      path.fields.push_back(field);
      path.orders.push_back(order);
    }
    if (!path.fields.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

bool SameKey(const KeyPath& a, const KeyPath& b) {
  const auto& x = a.def.segments;
  const auto& y = b.def.segments;
  if (a.unique != b.unique || x.size() != y.size()) return false;
  for (size_t s = 0; s < x.size(); ++s) {
    if (x[s].position != y[s].position || x[s].length != y[s].length || x[s].flags != y[s].flags ||
        x[s].extType != y[s].extType || x[s].nullValue != y[s].nullValue || !x[s].collation != !y[s].collation)
      return false;
    if (x[s].collation && std::memcmp(x[s].collation, y[s].collation, kCollationTableSize) != 0) return false;
  }
  return true;
}

int PlanKeyWalk(const std::vector<KeyPath>& paths, double rows, sqlite3_index_info* info) {
  int best = -1;
  double bestRows = rows;
  bool bestUnique = false;
  std::vector<int> chosen, used;
  std::vector<std::string> steps;  // by argument, as `used`
  std::string bestPlan;
  auto usable = [&](int i, int column) {
    const auto& c = info->aConstraint[i];
    return c.usable && c.iColumn == column;
  };
  for (size_t p = 0; p < paths.size(); ++p) {
    const KeyPath& path = paths[p];
    used.clear();
    steps.clear();
    size_t equal = 0;
    bool ranged = false;
    for (size_t s = 0; s < path.fields.size() && !ranged; ++s) {
      int eq = -1;
      for (int i = 0; i < info->nConstraint && eq < 0; ++i)
        if (usable(i, path.fields[s]) && info->aConstraint[i].op == SQLITE_INDEX_CONSTRAINT_EQ) eq = i;
      if (eq >= 0) {
        // A field the key holds again: its argument sets this segment too.
        const auto again = std::find(used.begin(), used.end(), eq);
        if (again != used.end()) {
          steps[static_cast<size_t>(again - used.begin())] += kPlanAlso + std::to_string(s);
        } else {
          used.push_back(eq);
          steps.push_back(kPlanEqual + std::to_string(s));
        }
        ++equal;
        continue;
      }
      for (int i = 0; i < info->nConstraint; ++i) {
        if (!usable(i, path.fields[s]) || !IsRangeOp(info->aConstraint[i].op)) continue;
        used.push_back(i);
        steps.push_back(PlanOp(info->aConstraint[i].op) + std::to_string(s));
        ranged = true;
      }
      if (!ranged) break;
    }
    if (used.empty()) continue;
    const bool unique = path.unique && equal == path.def.segments.size();
    double estimate = unique ? 1 : rows * std::pow(kEqualShare, static_cast<double>(equal)) * (ranged ? kRangeShare : 1);
    estimate = std::max(estimate, 1.0);
    if (estimate < bestRows) {
      best = static_cast<int>(p);
      bestRows = estimate;
      bestUnique = unique;
      chosen = used;
      bestPlan.clear();
      for (const std::string& step : steps) bestPlan += step + ",";
    }
  }
  if (best < 0) return -1;
  // A value for every segment of a unique key over integer fields: Get Equal finds the
  // one record whose fields hold exactly those values (the segments lie over the fields,
  // ordering as they do), or none, and a value no field can hold finds none (Start), so
  // SQLite need not test what the walk gives.
  const auto& orders = paths[best].orders;
  const bool exact = bestUnique && std::none_of(orders.begin(), orders.end(), [](ValueOrder o) { return o == ValueOrder::kFloat; });
  for (size_t k = 0; k < chosen.size(); ++k) {
    info->aConstraintUsage[chosen[k]].argvIndex = static_cast<int>(k + 1);
    info->aConstraintUsage[chosen[k]].omit = exact;
  }
  info->idxStr = sqlite3_mprintf("%s", bestPlan.c_str());
  info->needToFreeIdxStr = 1;
  info->estimatedRows = static_cast<sqlite3_int64>(bestRows);
  info->estimatedCost = bestRows + 1;  // the positioning read
  if (bestUnique) info->idxFlags = SQLITE_INDEX_SCAN_UNIQUE;
  return best;
}

bool KeyWalk::Start(const KeyPath& path, const char* plan, int argc, sqlite3_value** argv) {
  const auto& segments = path.def.segments;
  key_ = path.number;
  def_ = &path.def;
  hasEnd_ = false;
  endIncluded_ = true;
  end_.clear();
  // Where each segment's value starts in the key buffer (the key fits it: FindKeyPaths);
  // only the key's own bytes are set and read.
  std::memset(keyBuffer_, 0, path.length);
  std::array<uint8_t, kKeyBufferSize + 1> offsets;
  offsets[0] = 0;
  for (size_t s = 0; s + 1 < offsets.size() && s < segments.size(); ++s)
    offsets[s + 1] = static_cast<uint8_t>(offsets[s] + segments[s].length);
  auto at = [&](size_t s) { return reinterpret_cast<uint8_t*>(keyBuffer_) + offsets[s]; };

  // First the segments held equal to a value, in any order (a key may hold one field in
  // several of them), then a range on the first segment after the leading ones held.
  std::bitset<kKeyBufferSize + 1> held;
  ImageBound start, stop;
  std::string image;
  char op;
  const char* list;
  size_t s;
  const char* const steps = plan;
  for (int arg = 0; NextStep(plan, op, list); ++arg) {
    if (arg >= argc || op != kPlanEqual) continue;
    while (NextSegment(list, s)) {
      if (s >= path.orders.size()) continue;
      const int type = sqlite3_value_type(argv[arg]);
      if (type == SQLITE_NULL) return false;  // compares true with nothing
      Number number;
      // SQL orders every number before a value that is none: no field value equals it.
      if (!NumberOf(argv[arg], type, number)) return false;
      const btrieve::SegmentSpec& seg = segments[s];
      const uint16_t n = seg.length;
      if (number.isInteger && path.orders[s] != ValueOrder::kFloat) {
        // An integer under an integer field: the field holds it, or no value equals it.
        int64_t lowest, highest;
        IntegerRange(path.orders[s], n, lowest, highest);
        if (number.i < lowest || number.i > highest) return false;
        StoreInteger(number.i, n, at(s));
        held.set(s);
        continue;
      }
      FieldBound low, high;
      if (!Bound(path.orders[s], n, number, true, false, low) || !Bound(path.orders[s], n, number, false, false, high))
        return false;
      std::string highImage;
      image.clear();
      btrieve::AppendSegmentImage(seg, low.raw.data(), image);
      btrieve::AppendSegmentImage(seg, high.raw.data(), highImage);
      if (!low.included || !high.included || image != highImage) return false;  // no field value equals it
      std::memcpy(at(s), low.raw.data(), n);
      held.set(s);
    }
  }
  size_t equal = 0;  // leading segments held equal to a value
  while (equal < segments.size() && held.test(equal)) ++equal;
  plan = steps;
  for (int arg = 0; NextStep(plan, op, list); ++arg) {
    if (arg >= argc || op == kPlanEqual || !NextSegment(list, s) || s != equal || s >= path.orders.size()) continue;
    const int type = sqlite3_value_type(argv[arg]);
    if (type == SQLITE_NULL) return false;  // compares true with nothing
    Number number;
    // SQL orders every number before a value that is none: the range goes on.
    if (!NumberOf(argv[arg], type, number)) continue;
    const btrieve::SegmentSpec& seg = segments[s];
    const uint16_t n = seg.length;
    const bool descending = seg.flags & btrieve::kKeyDescending;
    const bool lower = op == kPlanAbove || op == kPlanAtLeast;
    FieldBound bound;
    if (!Bound(path.orders[s], n, number, lower, op == kPlanAbove || op == kPlanBelow, bound)) return false;
    image.clear();
    btrieve::AppendSegmentImage(seg, bound.raw.data(), image);
    // A descending segment's image turns the value's order round.
    Narrow(lower != descending ? start : stop, image, bound, lower != descending);
  }

  if (start.set && stop.set) {
    const int c = start.image.compare(stop.image);
    if (c > 0 || (c == 0 && !(start.included && stop.included))) return false;
  }
  firstOp_ = start.set && !start.included ? kOpGetGreater : kOpGetGreaterOrEqual;
  if (equal < segments.size()) {
    if (start.set) std::memcpy(at(equal), start.field.raw.data(), segments[equal].length);
    else btrieve::ExtremeSegmentValue(segments[equal], false, at(equal));
    // Past a start left out, every record with its value is passed over.
    for (size_t s = equal + 1; s < segments.size(); ++s)
      btrieve::ExtremeSegmentValue(segments[s], start.set && !start.included, at(s));
  }
  single_ = path.unique && equal == segments.size();
  if (single_) {
    // The engine's Get Equal finds the one record with the key, or answers that none has
    // it: no record is read to learn that the walk ended.
    firstOp_ = kOpGetEqual;
    hasEnd_ = false;
    soughtLength_ = path.length;
    std::memcpy(sought_, keyBuffer_, path.length);
    return true;
  }
  // The end: the segments held equal, as their values stand in the key buffer, then the
  // range's bound on the next.
  for (size_t s = 0; s < equal; ++s)
    btrieve::AppendSegmentImage(segments[s], at(s), end_);
  size_t bounded = equal;
  if (stop.set) {
    end_ += stop.image;
    endIncluded_ = stop.included;
    ++bounded;
  }
  hasEnd_ = bounded > 0;
  bounded_.segments.assign(segments.begin(), segments.begin() + bounded);
  return true;
}

bool KeyWalk::Holds(const uint8_t* record, size_t length) {
  const size_t n = btrieve::ExtractKeyValue(*def_, record, length, found_, sizeof found_);
  return n == soughtLength_ && std::memcmp(found_, sought_, n) == 0;
}

bool KeyWalk::Past(const uint8_t* record, size_t length) {
  if (!hasEnd_) return false;
  // A record too short for the key is in no key's order: it cannot end the walk.
  if (!btrieve::RecordKeyImage(bounded_, record, length, image_)) return false;
  const int c = image_.compare(end_);
  return c > 0 || (c == 0 && !endIncluded_);
}

void KeyWalk::KeyOf(const uint8_t* record, size_t length) {
  std::memset(keyBuffer_, 0, sizeof keyBuffer_);
  btrieve::ExtractKeyValue(*def_, record, length, reinterpret_cast<uint8_t*>(keyBuffer_), sizeof keyBuffer_);
}

}  // namespace sqlengine
