#include "dataset/core/BseFilter.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "binding/BseErrs.h"
#include "binding/BseUtils.h"
#include "classlib/DateUtils.h"
#include "classlib/SysUtils.h"
#include "dataset/core/BseCompare.h"
#include "dataset/core/BseTable.h"
#include "dataset/core/ShortCopy.h"

namespace {

constexpr uint32_t kValueClassTag = 7;
constexpr uint32_t kTruthOperatorTag = 29;
constexpr int kNodeHeader = 8;      // class and operator words
constexpr size_t kMaxText = 255;    // operand texts of mixed-type comparisons
// Bytes of every operand's value cleared before it is filled: the widest number.
constexpr uint16_t kClearedAlways = 8;

// A block that points outside itself. Never leaves this file: evaluation turns it into a
// refused record, construction into INVALIDFILTER.
struct EBadBlock {};

// Bytes a node of each class takes, header included; 0 for a class the evaluator reads no
// words of.
uint16_t NodeSize(uint32_t nodeClass) {
  switch (nodeClass) {
    case nodeUnary: return kNodeHeader + 2;
    case nodeBinary: return kNodeHeader + 4;
    case nodeCompare: return kNodeHeader + 8;
    case nodeField: return kNodeHeader + 4;
    case nodeConst: return kNodeHeader + 6;
    case nodeContinue: return kNodeHeader + 2;
    default: return kNodeHeader;
  }
}

uint16_t FirstWord(const TOperandValue& v) {
  uint16_t w;
  std::memcpy(&w, v.Value, sizeof w);
  return w;
}

bool Truth(const TOperandValue& v, bool evaluated) { return evaluated && FirstWord(v) != 0; }

// The operand's value size, within its area (by value: the operand record is packed).
uint16_t HeldSize(const TOperandValue& v) {
  uint16_t size = v.Size;
  return size < kOperandValueSize ? size : static_cast<uint16_t>(kOperandValueSize);
}

int32_t Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// The block's words, read only inside the block.
class TBlockReader {
 public:
  TBlockReader(const uint8_t* block, uint16_t size) : block_(block), size_(size) {
    if (size_ < sizeof(TExprHeader)) throw EBadBlock{};
    std::memcpy(&header_, block_, sizeof header_);
    if (header_.NodeStart > size_ || header_.LiteralStart > size_) throw EBadBlock{};
  }

  // Offset of a node in the block (node offsets count from the node area, in 16 bits).
  uint16_t Node(uint16_t offset) const {
    uint16_t at = static_cast<uint16_t>(header_.NodeStart + offset);
    if (size_t{at} + kNodeHeader > size_) throw EBadBlock{};
    return at;
  }
  uint32_t Long(uint16_t at) const { return Read<uint32_t>(at); }
  uint16_t Word(uint16_t at) const { return Read<uint16_t>(at); }
  // A literal of `length` bytes at `offset` in the pool.
  const uint8_t* Literal(uint16_t offset, uint16_t length) const {
    size_t at = size_t{header_.LiteralStart} + offset;
    if (at + length > size_) throw EBadBlock{};
    return block_ + at;
  }
  // A null-terminated name in the pool.
  std::string_view Name(uint16_t offset) const {
    size_t at = size_t{header_.LiteralStart} + offset;
    if (at >= size_) throw EBadBlock{};
    auto* text = reinterpret_cast<const char*>(block_ + at);
    size_t length = strnlen(text, size_ - at);
    if (at + length >= size_) throw EBadBlock{};  // no terminator inside the block
    return std::string_view(text, length);
  }

 private:
  template <class T>
  T Read(uint16_t at) const {
    if (size_t{at} + sizeof(T) > size_) throw EBadBlock{};
    T v;
    std::memcpy(&v, block_ + at, sizeof v);
    return v;
  }
  const uint8_t* block_;
  uint16_t size_;
  TExprHeader header_;
};

// Checks that every node reachable from the root, and every literal it names, lies inside
// the block, that nesting stays bounded and that the tree, unfolded, has no more nodes than
// the block could hold (so shared or cyclic nodes cannot make evaluation run away).
class TBlockChecker {
 public:
  explicit TBlockChecker(const TBlockReader& reader, uint16_t size)
      : reader_(reader), budget_(size / kNodeHeader + 1) {}

  void Check(uint16_t offset, int depth) {
    if (depth > kMaxExprDepth || --budget_ < 0) throw EBadBlock{};
    uint16_t at = reader_.Node(offset);
    uint32_t nodeClass = reader_.Long(at);
    reader_.Word(static_cast<uint16_t>(at + NodeSize(nodeClass) - 2));  // whole node inside
    switch (nodeClass) {
      case nodeUnary:
        Check(reader_.Word(at + 8), depth + 1);
        break;
      case nodeBinary:
        Check(reader_.Word(at + 8), depth + 1);
        Check(reader_.Word(at + 10), depth + 1);
        break;
      case nodeCompare:
        Check(reader_.Word(at + 12), depth + 1);
        Check(reader_.Word(at + 14), depth + 1);
        break;
      case nodeField:
        reader_.Name(reader_.Word(at + 10));
        break;
      case nodeConst: {
        uint16_t size = reader_.Word(at + 10);
        if (size > kOperandValueSize) throw EBadBlock{};
        reader_.Literal(reader_.Word(at + 12), size);
        break;
      }
      default:
        break;
    }
  }

 private:
  const TBlockReader& reader_;
  int budget_;
};

// Reads a checked block's tree once into nodes in evaluation order, operands by their index:
// what every record's evaluation would read again is read when the filter is made. The
// tree is unfolded as the checker walked it, so a node shared by two parents appears twice.
class TBlockDecoder {
 public:
  TBlockDecoder(const TBlockReader& reader, std::vector<TFilterNode>& nodes)
      : reader_(reader), nodes_(nodes) {}

  uint32_t Decode(uint16_t offset) {
    const uint16_t at = reader_.Node(offset);
    const uint32_t index = static_cast<uint32_t>(nodes_.size());
    nodes_.emplace_back();
    TFilterNode node;
    node.Class = reader_.Long(at);
    node.Op = reader_.Long(at + 4);
    switch (node.Class) {
      case nodeUnary:
        node.First = Decode(reader_.Word(at + 8));
        break;
      case nodeBinary:
        node.First = Decode(reader_.Word(at + 8));
        node.Second = Decode(reader_.Word(at + 10));
        break;
      case nodeCompare:
        node.Caseless = reader_.Word(at + 8) != 0;
        node.Partial = reader_.Word(at + 10);
        node.First = Decode(reader_.Word(at + 12));
        node.Second = Decode(reader_.Word(at + 14));
        break;
      case nodeField:
        node.NameOffset = reader_.Word(at + 10);
        node.Name = reader_.Name(node.NameOffset);
        break;
      case nodeConst:
        node.Type = reader_.Word(at + 8);
        node.Size = reader_.Word(at + 10);
        node.Literal = reader_.Literal(reader_.Word(at + 12), node.Size);
        break;
      case nodeContinue:
        node.Continue = reader_.Word(at + 8) != 0;
        break;
      default:
        break;
    }
    nodes_[index] = node;
    return index;
  }

 private:
  const TBlockReader& reader_;
  std::vector<TFilterNode>& nodes_;
};

// The text a value shows in a comparison of two different types; returns its length.
size_t TextOf(const TOperandValue& v, char (&text)[kMaxText + 1]) {
  const size_t size = HeldSize(v);
  auto put = [&](std::string_view s) {
    size_t n = std::min(s.size(), kMaxText);
    std::memcpy(text, s.data(), n);
    return n;
  };
  int32_t i32;
  std::memcpy(&i32, v.Value, sizeof i32);
  switch (v.Type) {
    case fldZSTRING:
      return put(std::string_view(reinterpret_cast<const char*>(v.Value),
                                  strnlen(reinterpret_cast<const char*>(v.Value), size)));
    case fldDATE:
      return put(DateToStr(TimeStampToDateTime(TTimeStamp{0, i32})));
    case fldBOOL:
      return put(FirstWord(v) != 0 ? "1" : "0");
    case fldINT16:
      return static_cast<size_t>(std::snprintf(text, sizeof text, "%5.5u", unsigned{FirstWord(v)}));
    case fldINT32:
      return static_cast<size_t>(std::snprintf(text, sizeof text, "%10.10d", i32));
    case fldFLOAT: {
      double d;
      std::memcpy(&d, v.Value, sizeof d);
      return put(Format("%f", {d}));
    }
    case fldBYTES:
      return put(std::string_view(reinterpret_cast<const char*>(v.Value), size));
    case fldTIME:
      return put(TimeToStr(static_cast<TDateTime>(i32) / MSecsPerDay));
    case kTextLiteralType:
      return put(std::string_view(reinterpret_cast<const char*>(v.Value + 1), v.Value[0]));
    default:
      return 0;
  }
}

int32_t CompareTexts(const char* a, size_t lengthA, const char* b, size_t lengthB) {
  int c = std::memcmp(a, b, std::min(lengthA, lengthB));
  if (c != 0) return Sign(c);
  return lengthA < lengthB ? -1 : (lengthA > lengthB ? 1 : 0);
}

bool Holds(uint32_t op, int32_t r) {
  switch (op) {
    case opEQ: return r == 0;
    case opNE: return r != 0;
    case opGT: return r > 0;
    case opLT: return r < 0;
    case opGE: return r >= 0;
    case opLE: return r <= 0;
    default: return false;
  }
}

}  // namespace

// Walks one expression over one record.
class TFilterListItem::Evaluator {
 public:
  explicit Evaluator(TFilterListItem& filter) : filter_(filter), nodes_(filter.nodes_) {}

  // Clears the value's words and the first `clear` bytes of its value. Readers look at no
  // byte of a value past what its node wrote other than these: the first word of a truth,
  // at most eight bytes of a number, and the bytes a comparison spans, which it asks to have
  // cleared. A field clears its own width before it is read.
  bool Eval(uint32_t index, TOperandValue& out, uint16_t clear = kClearedAlways) {
    out.OperatorTag = 0;
    out.Type = 0;
    out.Size = 0;
    ClearValue(out, clear);
    return Fill(index, out);
  }

  // The root's value is only asked for its truth (its first word): the rest of it need not
  // be cleared first.
  bool EvalRoot(TOperandValue& out) {
    std::memset(&out, 0, offsetof(TOperandValue, Value));
    ClearValue(out, kClearedAlways);
    return Fill(0, out);
  }

 private:
  // The operands of a comparison (a field and a constant, nearly always) are filled in the
  // comparison's own frame; a node with operands of its own leaves it.
  [[gnu::always_inline]] bool Fill(uint32_t index, TOperandValue& out) {
    out.ClassTag = kValueClassTag;
    const TFilterNode& node = nodes_[index];
    switch (node.Class) {
      case nodeField: return Field(index, node.Name, out);
      case nodeConst: return Constant(node, out);
      default: return FillInner(node, out);
    }
  }

  [[gnu::noinline]] bool FillInner(const TFilterNode& node, TOperandValue& out) {
    switch (node.Class) {
      case nodeUnary: return SetTruth(out, Unary(node.Op, node.First));
      case nodeBinary: return SetTruth(out, Binary(node.Op, node.First, node.Second, 0, false));
      case nodeCompare:
        return SetTruth(out, Binary(node.Op, node.First, node.Second, node.Partial, node.Caseless));
      case nodeContinue: return SetTruth(out, node.Continue);
      default: return false;
    }
  }

  // The first bytes in one store of a known size, the rest only when asked for: a
  // variable-sized clear of a few bytes costs more than the bytes.
  static void ClearValue(TOperandValue& out, uint16_t clear) {
    std::memset(out.Value, 0, kClearedAlways);
    if (clear > kClearedAlways) std::memset(out.Value + kClearedAlways, 0, clear - kClearedAlways);
  }

  static bool SetTruth(TOperandValue& out, bool truth) {
    out.OperatorTag = kTruthOperatorTag;
    uint16_t word = truth ? 1 : 0;
    std::memcpy(out.Value, &word, sizeof word);
    return truth;
  }

  bool Unary(uint32_t op, uint32_t operand) {
    TOperandValue v;
    bool evaluated = Eval(operand, v);
    switch (op) {
      case opIsBlank:
        return evaluated && IsAllZero(v.Value, HeldSize(v));
      case opNotBlank:
        return evaluated && !IsAllZero(v.Value, HeldSize(v));
      case opNot:
        return !Truth(v, evaluated);
      default:
        return false;
    }
  }

  bool Binary(uint32_t op, uint32_t first, uint32_t second, uint16_t partial, bool caseless) {
    TOperandValue a;
    TOperandValue b;
    if (op == opAnd || op == opOr) {
      bool firstTrue = Truth(a, Eval(first, a));
      if (op == opAnd && !firstTrue) return false;
      if (op == opOr && firstTrue) return true;
      return Truth(b, Eval(second, b));
    }
    // The comparison spans a partial length, or else the first value's size; both values
    // read as zeros past what they hold within that span.
    const uint16_t span = partial != 0 ? std::min<uint16_t>(partial, kOperandValueSize) : 0;
    if (!Eval(first, a, std::max(kClearedAlways, span))) return false;
    const uint16_t length = span != 0 ? span : HeldSize(a);
    if (!Eval(second, b, std::max(kClearedAlways, length))) return false;
    return Holds(op, Compare(a, b, length, caseless));
  }

  int32_t Compare(const TOperandValue& a, const TOperandValue& b, uint16_t length, bool caseless) {
    if (a.Type == b.Type)
      return Sign(filter_.cursor_->CompareValues(a.Type, nullptr, length, caseless, a.Value,
                                                 b.Value));
    char textA[kMaxText + 1];
    char textB[kMaxText + 1];
    size_t lengthA = TextOf(a, textA);
    size_t lengthB = TextOf(b, textB);
    return CompareTexts(textA, lengthA, textB, lengthB);
  }

  bool Field(uint32_t node, std::string_view name, TOperandValue& out) {
    if (name.empty()) return false;
    TQueltFieldCache& cache = filter_.cursor_->FieldCache();
    if (uint16_t number = filter_.FieldNumberOf(node, name)) {
      TFieldCacheItem* item = cache.Cached(number);
      if (!item) item = cache.Item(number);
      // A value wider than the operand area (a memo, a long variable field) cannot be held
      // for comparison: the operand is refused rather than read past the area.
      if (item->FieldLength() > kOperandValueSize || item->LocalSize() > kOperandValueSize)
        return false;
      out.Type = item->FieldType();
      // The value is compared as read, which for a number may be wider than it is stored.
      const uint16_t width = LogicalWidth(item->FieldType());
      out.Size = width ? width : item->FieldLength();
      // A text reads shorter than its width: the bytes after it read as zeros.
      ClearValue(out, out.Size);
      try {
        bool blank = false;
        filter_.cursor_->ReadField(item, filter_.record_, out.Value, blank);
      } catch (const EQueltEngineError&) {
        return false;
      }
      return true;
    }
    // Not a field: the name is a text, without its quotes.
    out.Type = kTextLiteralType;
    uint8_t length = 0;
    for (char c : name) {
      if (c == '"') continue;
      if (length == kMaxText) break;
      out.Value[1 + length++] = static_cast<uint8_t>(c);
    }
    out.Value[0] = length;
    out.Size = length;
    return true;
  }

  bool Constant(const TFilterNode& node, TOperandValue& out) {
    out.Type = node.Type;
    out.Size = node.Size;
    short_copy::Copy(out.Value, node.Literal, node.Size);
    return true;
  }

  TFilterListItem& filter_;
  const std::vector<TFilterNode>& nodes_;
};

TFilterListItem::TFilterListItem(TBaseTable* cursor, TFilterCallback callback,
                                 uintptr_t clientData, uint16_t priority, bool canAbort,
                                 const void* expression)
    : cursor_(cursor),
      clientData_(clientData),
      priority_(priority),
      canAbort_(canAbort),
      callback_(callback) {
  if (!expression) return;
  TExprHeader header;
  std::memcpy(&header, expression, sizeof header);
  if (header.Size == 0) return;
  expressionSize_ = header.Size;
  expression_ = std::make_unique<uint8_t[]>(expressionSize_);
  std::memcpy(expression_.get(), expression, expressionSize_);
  try {
    TBlockReader reader(expression_.get(), expressionSize_);
    TBlockChecker(reader, expressionSize_).Check(0, 0);
    TBlockDecoder(reader, nodes_).Decode(0);
  } catch (const EBadBlock&) {
    RaiseEngineError(DBIERR_INVALIDFILTER);
  }
}

TFilterListItem::~TFilterListItem() = default;

// Every field operand of every record asks here: compiled into the evaluator.
[[gnu::always_inline]] inline uint16_t TFilterListItem::FieldNumberOf(uint32_t node, std::string_view name) {
  if (resolvedKnown_ && resolvedGeneration_ == cursor_->FieldCache().Generation() &&
      resolved_[node] != kUnresolved)
    return static_cast<uint16_t>(resolved_[node]);
  return ResolveFieldNumber(node, name);
}

uint16_t TFilterListItem::ResolveFieldNumber(uint32_t node, std::string_view name) {
  const TQueltFieldCache& cache = cursor_->FieldCache();
  if (!resolvedKnown_ || resolvedGeneration_ != cache.Generation()) {
    resolved_.assign(nodes_.size(), kUnresolved);
    resolvedGeneration_ = cache.Generation();
    resolvedKnown_ = true;
  }
  int32_t& number = resolved_[node];
  if (number == kUnresolved) number = cache.FieldNumberByName(name);
  return static_cast<uint16_t>(number);
}

bool TFilterListItem::Accepts(void* record) {
  if (!active_) return false;
  record_ = record;
  if (callback_ && callback_(clientData_, record, 0) == 0) return false;
  if (!expression_) return true;
  try {
    Evaluator evaluator(*this);
    TOperandValue root;
    return Truth(root, evaluator.EvalRoot(root));
  } catch (...) {
    return false;
  }
}

void TFilterListItem::FillInfo(uint16_t filterId, TFilterInfo& info) {
  std::memset(&info, 0, sizeof info);
  info.FilterId = filterId;
  info.Handle = this;
  info.ClientData = clientData_;
  info.Priority = priority_;
  info.CanAbort = canAbort_ ? -1 : 0;
  info.Callback = callback_;
  info.Expression = expression_.get();
  info.Active = active_ ? -1 : 0;
}
