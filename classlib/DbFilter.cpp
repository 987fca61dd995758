/*
 * Turns a filter text into the node block a cursor evaluates. TExprParser scans tokens with
 * NextToken and parses by recursive descent (OR, then AND, then NOT, then comparisons), building
 * nodes in a TFilterExpr; its constructor runs the whole parse and keeps the finished block.
 * TFilterExpr holds the nodes in a vector addressed by index. Emit walks the tree from the root,
 * writing each node and its child offsets and gathering field names and constants into a literal
 * area after the nodes. Constants take the buffer format of the field they are compared with, so
 * comparisons put the field first.
 */
#include "classlib/DbFilter.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "classlib/Db.h"
#include "formats/Unaligned.h"

namespace {

// Texts of the parser's errors.
constexpr const char* kTermination = "Filter expression incorrectly terminated";
constexpr const char* kNameError = "Unterminated field name";
constexpr const char* kStringError = "Unterminated string constant";
constexpr const char* kInvalidChar = "Invalid filter expression character: '%s'";
constexpr const char* kNoRParen = "')' expected but %s found";
constexpr const char* kExpected = "Expression expected but %s found";
constexpr const char* kBadNullTest = "NULL only allowed with '=' and '<>'";
constexpr const char* kTooLarge = "Filter expression too large";
constexpr const char* kTooDeep = "Filter expression nested too deeply";

// Constant type codes for values no field types; they equal FieldLogicalType's codes for string,
// integer and float fields.
constexpr uint16_t kZString = 1, kInt32 = 6, kFloat = 7;

using unaligned::BytesOf;

// The value in the buffer format of a field of `type`; false when the value does not fit.
bool FieldBytes(TFieldType type, const Variant& value, std::string& out) {
  // A conversion that raises counts as "does not fit", and NewConstNode then stores the value as
  // text; for example 40000 against an ftSmallint field fails the range check and is sent as a
  // string.
  try {
    switch (type) {
      case ftSmallint: {
        const int64_t v = VarToInt(value);
        if (v < INT16_MIN || v > INT16_MAX) return false;
        out = BytesOf(static_cast<int16_t>(v));
        return true;
      }
      case ftWord: {
        const int64_t v = VarToInt(value);
        if (v < 0 || v > UINT16_MAX) return false;
        out = BytesOf(static_cast<uint16_t>(v));
        return true;
      }
      case ftInteger:
      case ftAutoInc: {
        const int64_t v = VarToInt(value);
        if (v < INT32_MIN || v > INT32_MAX) return false;
        out = BytesOf(static_cast<int32_t>(v));
        return true;
      }
      // An int64 holds any ftLargeint value, so no range check is needed.
      case ftLargeint: out = BytesOf(VarToInt(value)); return true;
      case ftFloat:
      case ftCurrency: out = BytesOf(VarToReal(value)); return true;
      // Matches the field buffer's 32-bit -1 / 0 booleans, so a constant compares byte for byte
      // with the field.
      case ftBoolean: out = BytesOf(static_cast<int32_t>(VarToBool(value) ? -1 : 0)); return true;
      // Strings, dates, times, bytes and blobs have no conversion here; their constants go as
      // zero-terminated text.
      default: return false;
    }
  } catch (const Exception&) {
    return false;
  }
}

// The definition numbered `fieldNo` among `defs` and their children, or nullptr.
TFieldDef* DefinitionOf(TFieldDefs& defs, int fieldNo) {
  // Depth-first: a definition is checked before its children, and the first match is returned.
  for (int i = 0; i < defs.Count(); ++i) {
    TFieldDef* def = defs.Items(i);
    if (def->FieldNo == fieldNo) return def;
    if (def->HasChildDefs())
      if (TFieldDef* child = DefinitionOf(def->ChildDefs(), fieldNo)) return child;
  }
  return nullptr;
}

}  // namespace

// The cursor's type code for a field type, used as the type of a field-typed constant; 0 for types
// not listed.
uint16_t FieldLogicalType(TFieldType type) {
  switch (type) {
    case ftString:
    case ftFixedChar: return 1;
    case ftDate: return 2;
    case ftBlob:
    case ftMemo:
    case ftGraphic: return 3;
    case ftBoolean: return 4;
    case ftSmallint: return 5;
    case ftInteger:
    case ftAutoInc: return 6;
    case ftFloat:
    case ftCurrency: return 7;
    case ftBytes: return 9;
    case ftTime: return 10;
    case ftDateTime: return 11;
    case ftWord: return 12;
    case ftLargeint: return 18;
    default: return 0;
  }
}

// ---------------------------------------------------------------------------------------
// TFilterExpr

TFilterExpr::TFilterExpr(TDataSet* dataSet, TFilterOptions options) : dataSet_(dataSet), options_(options) {}

// Nodes refer to each other by index, not pointer, so ids stay valid while the vector grows.
TFilterExpr::NodeId TFilterExpr::Add(Node node) {
  nodes_.push_back(std::move(node));
  return static_cast<NodeId>(nodes_.size() - 1);
}

TFilterExpr::NodeId TFilterExpr::NewFieldNode(TField* field) {
  Node n{nodeField, TExprOperator{}};
  // Calculated and lookup fields (FieldNo 0 or below) are sent as number 0 and are known to the
  // cursor only by name.
  n.fieldNo = static_cast<uint16_t>(std::max(field->FieldNo(), 0));
  // The cursor finds the field by name: a data field goes by its definition's name, which
  // stays the cursor's when the field is renamed while the dataset is open.
  TFieldDef* def =
      field->FieldNo() > 0 && field->DataSet() ? DefinitionOf(field->DataSet()->FieldDefs(), field->FieldNo()) : nullptr;
  n.literal = def ? def->Name : field->FieldName();
  // The terminating zero is part of the literal and is copied into the literal area with it.
  n.literal.push_back('\0');
  return Add(std::move(n));
}

TFilterExpr::NodeId TFilterExpr::NewConstNode(const Variant& value, TField* typeOf) {
  Node n{nodeConst, TExprOperator{}};
  // Field-typed bytes come first; an untyped integer goes as a 32-bit integer, an untyped double
  // or int64 as a float, and everything else, including a value the field type cannot take, as
  // zero-terminated text.
  if (typeOf && FieldBytes(typeOf->DataType(), value, n.literal)) {
    n.constType = FieldLogicalType(typeOf->DataType());
  } else if (!typeOf && (value.VarType() == varInteger)) {
    n.constType = kInt32;
    n.literal = BytesOf(static_cast<int32_t>(value.AsInteger()));
  } else if (!typeOf && (value.VarType() == varDouble || value.VarType() == varInt64)) {
    n.constType = kFloat;
    n.literal = BytesOf(VarToReal(value));
  } else {
    n.constType = kZString;
    n.literal = VarToStr(value);
    n.literal.push_back('\0');
  }
  return Add(std::move(n));
}

TFilterExpr::NodeId TFilterExpr::NewUnaryNode(TExprOperator op, NodeId operand) {
  Node n{nodeUnary, op};
  n.left = operand;
  return Add(std::move(n));
}

TFilterExpr::NodeId TFilterExpr::NewBinaryNode(TExprOperator op, NodeId left, NodeId right) {
  Node n{nodeBinary, op};
  n.left = left;
  n.right = right;
  return Add(std::move(n));
}

TFilterExpr::NodeId TFilterExpr::NewCompareNode(TExprOperator op, NodeId left, NodeId right) {
  Node n{nodeCompare, op};
  n.left = left;
  n.right = right;
  n.caseInsensitive = (options_ & foCaseInsensitive) ? 1 : 0;
  // A text constant ending in '*' asks for the leading part only.
  Node& constant = nodes_.at(static_cast<size_t>(right));
  if (!(options_ & foNoPartialCompare) && constant.nodeClass == nodeConst && constant.constType == kZString &&
      constant.literal.size() >= 2 && constant.literal[constant.literal.size() - 2] == '*') {
    constant.literal.erase(constant.literal.size() - 2, 1);
    n.partial = static_cast<uint16_t>(constant.literal.size() - 1);
  }
  return Add(std::move(n));
}

TFilterExpr::NodeId TFilterExpr::NewFieldCompare(TField* field, TExprOperator op, const Variant& value) {
  return NewCompareNode(op, NewFieldNode(field), NewConstNode(value, field));
}

// Replaces the partial length set by NewCompareNode.
void TFilterExpr::SetPartialLength(NodeId compare, uint16_t length) {
  nodes_.at(static_cast<size_t>(compare)).partial = length;
}

// Writes node `id` and its subtree in preorder and returns the node's offset within the node area;
// each child is written after its parent, and its offset is stored in the parent's last one or two
// words.
uint16_t TFilterExpr::Emit(NodeId id, int depth, std::vector<uint8_t>& nodes, std::string& literals,
                           int& count) const {
  // Cursors refuse a deeper block; this walk, by recursion too, stops as soon.
  if (depth > kMaxExprDepth) DatabaseError(kTooDeep, dataSet_);
  const Node& n = nodes_.at(static_cast<size_t>(id));
  // Counts every node written, children included; this becomes the header's NodeCount.
  ++count;
  const size_t at = nodes.size();
  // Offsets are stored in 16 bits, so the walk stops before one would overflow.
  if (at > UINT16_MAX || literals.size() > UINT16_MAX) DatabaseError(kTooLarge, dataSet_);
  std::vector<uint16_t> words;
  switch (n.nodeClass) {
    case nodeUnary: words = {0}; break;
    case nodeBinary: words = {0, 0}; break;
    case nodeCompare: words = {n.caseInsensitive, n.partial, 0, 0}; break;
    // A field node carries its number and the offset of its name in the literal area, taken before
    // the name is appended.
    case nodeField: words = {n.fieldNo, static_cast<uint16_t>(literals.size())}; break;
    case nodeConst:
      // A constant node carries its type, its byte length and its literal offset.
      words = {n.constType, static_cast<uint16_t>(n.literal.size()), static_cast<uint16_t>(literals.size())};
      break;
    case nodeContinue: words = {0}; break;
  }
  if (n.nodeClass == nodeField || n.nodeClass == nodeConst) literals += n.literal;
  nodes.resize(at + 8 + 2 * words.size());
  // The node header is two 32-bit words, class then operator, followed by the 16-bit words.
  const uint32_t header[2] = {n.nodeClass, n.op};
  std::memcpy(nodes.data() + at, header, 8);
  // Child offsets fill the last words: a compare node with two children has four words and its
  // operands start at word 2 (at + 12); a binary node's start at word 0.
  const size_t operandAt = at + 8 + 2 * (words.size() - (n.right >= 0 ? 2 : n.left >= 0 ? 1 : 0));
  std::memcpy(nodes.data() + at + 8, words.data(), 2 * words.size());
  if (n.left >= 0) {
    const uint16_t child = Emit(n.left, depth + 1, nodes, literals, count);
    // nodes.data() is read again after the child returns, since the child's resize may have moved
    // the buffer.
    std::memcpy(nodes.data() + operandAt, &child, 2);
  }
  if (n.right >= 0) {
    const uint16_t child = Emit(n.right, depth + 1, nodes, literals, count);
    std::memcpy(nodes.data() + operandAt + 2, &child, 2);
  }
  return static_cast<uint16_t>(at);
}

// Lays out the block as header, node area, then literal area; the total must fit the 16-bit Size.
std::vector<uint8_t> TFilterExpr::GetFilterData(NodeId root) const {
  std::vector<uint8_t> nodes;
  std::string literals;
  int count = 0;
  Emit(root, 0, nodes, literals, count);
  const size_t size = sizeof(TExprHeader) + nodes.size() + literals.size();
  if (size > UINT16_MAX) DatabaseError(kTooLarge, dataSet_);
  TExprHeader header{};
  header.Version = 1;
  header.Size = static_cast<uint16_t>(size);
  header.NodeCount = static_cast<uint16_t>(count);
  header.NodeStart = sizeof header;
  header.LiteralStart = static_cast<uint16_t>(sizeof header + nodes.size());
  std::vector<uint8_t> block(size);
  std::memcpy(block.data(), &header, sizeof header);
  std::memcpy(block.data() + header.NodeStart, nodes.data(), nodes.size());
  if (!literals.empty()) std::memcpy(block.data() + header.LiteralStart, literals.data(), literals.size());
  return block;
}

// ---------------------------------------------------------------------------------------
// TExprParser

TExprParser::TExprParser(TDataSet* dataSet, const std::string& text, TFilterOptions options)
    : dataSet_(dataSet), expr_(dataSet, options), text_(text) {
  // The constructor parses from the first token and requires the whole text to be consumed.
  NextToken();
  const TFilterExpr::NodeId root = ParseOr();
  if (token_.kind != tkEnd) Error(kTermination);
  data_ = expr_.GetFilterData(root);
}

// All parser faults reach the caller through DatabaseError with the dataset.
void TExprParser::Error(std::string_view message) const { DatabaseError(message, dataSet_); }

// Raises once kMaxExprDepth levels are open; NOT and parentheses each open one.
TExprParser::NestingLevel::NestingLevel(TExprParser& parser) : parser_(parser) {
  if (parser_.nesting_ == kMaxExprDepth) parser_.Error(kTooDeep);
  ++parser_.nesting_;
}

// The text of the current token for error messages.
std::string TExprParser::Found() const {
  return token_.kind == tkEnd ? std::string("end of expression") : "'" + token_.text + "'";
}

// Only name tokens match, case-insensitively; a bracketed or quoted name never matches because of
// its \x01 prefix.
bool TExprParser::IsWord(const char* word) const { return token_.kind == tkName && SameText(token_.text, word); }

// Skips white space and reads one token into token_; at the end of the text token_ stays reset.
void TExprParser::NextToken() {
  while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  token_ = Token{};
  if (pos_ >= text_.size()) return;
  const char c = text_[pos_];
  auto quoted = [&](char close, const char* unterminated) {
    std::string s;
    for (++pos_;; ++pos_) {
      if (pos_ >= text_.size()) Error(unterminated);
      if (text_[pos_] == close) {
        // Inside single quotes a doubled quote stands for one, so 'it''s' reads as it's; brackets
        // and double quotes have no escape.
        if (close == '\'' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
          s.push_back('\'');
          ++pos_;
          continue;
        }
        ++pos_;
        return s;
      }
      s.push_back(text_[pos_]);
    }
  };
  if (c == '\'') {
    token_ = {tkText, quoted('\'', kStringError)};
  } else if (c == '[') {
    token_ = {tkName, quoted(']', kNameError)};
    // The prefix keeps a name like [AND] from being taken as a keyword; ParseOperand strips it
    // before the lookup.
    token_.text.insert(0, 1, '\x01');  // a bracketed name is never a keyword
  } else if (c == '"') {
    token_ = {tkName, quoted('"', kNameError)};
    token_.text.insert(0, 1, '\x01');
  } else if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && pos_ + 1 < text_.size() &&
                                                            std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])))) {
    // Digits and dots are taken together, so "1.2.3" is one token and fails its conversion in
    // ParseOperand.
    const size_t start = pos_;
    while (pos_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.')) ++pos_;
    token_ = {tkNumber, text_.substr(start, pos_ - start)};
  } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
    const size_t start = pos_;
    while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_' || text_[pos_] == '.')) ++pos_;
    token_ = {tkName, text_.substr(start, pos_ - start)};
  } else if (c == '(' || c == ')') {
    token_ = {c == '(' ? tkLParen : tkRParen, std::string(1, c)};
    ++pos_;
  } else if (c == '=' || c == '<' || c == '>') {
    std::string op(1, c);
    ++pos_;
    // '<' may take '=' or '>', '>' may take '=', and '=' stands alone, so "=>" scans as '=' then
    // '>'.
    if (pos_ < text_.size() && c != '=' && (text_[pos_] == '=' || (c == '<' && text_[pos_] == '>'))) op.push_back(text_[pos_++]);
    token_ = {tkOperator, op};
  } else {
    Error(Format(kInvalidChar, {std::string(1, c)}));
  }
}

// Left-associative: a OR b OR c builds (a OR b) OR c; AND binds tighter than OR, NOT tighter than
// AND.
TFilterExpr::NodeId TExprParser::ParseOr() {
  TFilterExpr::NodeId left = ParseAnd();
  while (IsWord("OR")) {
    NextToken();
    left = expr_.NewBinaryNode(opOr, left, ParseAnd());
  }
  return left;
}

TFilterExpr::NodeId TExprParser::ParseAnd() {
  TFilterExpr::NodeId left = ParseNot();
  while (IsWord("AND")) {
    NextToken();
    left = expr_.NewBinaryNode(opAnd, left, ParseNot());
  }
  return left;
}

TFilterExpr::NodeId TExprParser::ParseNot() {
  if (IsWord("NOT")) {
    // NOT counts toward nesting because ParseNot calls itself for each NOT in a row.
    NestingLevel level(*this);
    NextToken();
    return expr_.NewUnaryNode(opNot, ParseNot());
  }
  return ParseComparison();
}

TExprParser::Operand TExprParser::ParseOperand() {
  Operand operand;
  switch (token_.kind) {
    case tkLParen: {
      NestingLevel level(*this);
      NextToken();
      operand.node = ParseOr();
      // The ')' stays current here and is consumed by the NextToken below.
      if (token_.kind != tkRParen) Error(Format(kNoRParen, {Found()}));
      break;
    }
    case tkText:
      operand.value = Variant::FromString(token_.text);
      break;
    case tkNumber:
      try {
        // Fewer than 10 characters without a dot always fit a 32-bit integer; "1234567890" has 10
        // and is read as a double.
        if (token_.text.find('.') == std::string::npos && token_.text.size() < 10)
          operand.value = Variant::FromInteger(StrToInt(token_.text));
        else
          operand.value = Variant::FromDouble(StrToFloat(token_.text, '.'));
      } catch (const EConvertError& e) {
        Error(e.Message());  // a filter text's faults all reach the caller as database errors
      }
      break;
    case tkName:
      if (IsWord("NULL")) {
        operand.isNull = true;
        break;
      }
      if (IsWord("AND") || IsWord("OR") || IsWord("NOT") || IsWord("IS")) Error(Format(kExpected, {Found()}));
      // FieldByName raises when the dataset has no such field.
      operand.field = dataSet_->FieldByName(token_.text[0] == '\x01' ? token_.text.substr(1) : token_.text);
      break;
    default:
      Error(Format(kExpected, {Found()}));
  }
  // Every accepted case ends on its last token, so one advance serves them all.
  NextToken();
  return operand;
}

// A parsed subexpression is used as is; a field gets a field node; a constant is typed by typeOf
// when given.
TFilterExpr::NodeId TExprParser::OperandNode(const Operand& operand, TField* typeOf) {
  if (operand.node >= 0) return operand.node;
  if (operand.field) return expr_.NewFieldNode(operand.field);
  return expr_.NewConstNode(operand.value, typeOf);
}

TFilterExpr::NodeId TExprParser::ParseComparison() {
  const Operand left = ParseOperand();
  // "X IS [NOT] NULL" becomes a unary blank test on X; "NULL IS NULL" is refused.
  if (IsWord("IS")) {
    NextToken();
    bool negate = false;
    if (IsWord("NOT")) {
      negate = true;
      NextToken();
    }
    if (!IsWord("NULL")) Error(Format(kExpected, {Found()}));
    NextToken();
    if (left.isNull) Error(kBadNullTest);
    return expr_.NewUnaryNode(negate ? opNotBlank : opIsBlank, OperandNode(left, nullptr));
  }
  // Without an operator, a parenthesized expression stands alone, a boolean field means "field =
  // true", and anything else is an error.
  if (token_.kind != tkOperator) {
    if (left.isNull) Error(kBadNullTest);
    if (left.node >= 0) return left.node;
    // A boolean field stands for itself being true.
    if (left.field && left.field->DataType() == ftBoolean)
      return expr_.NewFieldCompare(left.field, opEQ, Variant::FromBool(true));
    Error(Format(kExpected, {Found()}));
  }
  static const struct {
    const char* text;
    TExprOperator op;
  } kOperators[] = {{"=", opEQ}, {"<>", opNE}, {">", opGT}, {"<", opLT}, {">=", opGE}, {"<=", opLE}};
  TExprOperator op = opEQ;
  // NextToken only makes these six operator texts, so one always matches.
  for (const auto& o : kOperators)
    if (token_.text == o.text) op = o.op;
  NextToken();
  const Operand right = ParseOperand();
  // "X = NULL" becomes IsBlank(X) and "X <> NULL" NotBlank(X); other operators with NULL, or NULL
  // on both sides, raise.
  if (left.isNull || right.isNull) {
    const Operand& other = left.isNull ? right : left;
    if ((op != opEQ && op != opNE) || other.isNull) Error(kBadNullTest);
    return expr_.NewUnaryNode(op == opEQ ? opIsBlank : opNotBlank, OperandNode(other, nullptr));
  }
  // A constant takes the type of the field it is compared with; the field goes first.
  if (!left.field && right.field && left.node < 0) {
    static const TExprOperator kMirror[] = {opEQ, opIsBlank, opNotBlank, opEQ, opNE, opLT, opGT, opLE, opGE};
    return expr_.NewCompareNode(kMirror[op], OperandNode(right, nullptr), OperandNode(left, right.field));
  }
  const TFilterExpr::NodeId l = OperandNode(left, nullptr);
  // The left operand is built first; a right constant takes the left field's type, and with no
  // field on either side both constants stay untyped.
  return expr_.NewCompareNode(op, l, OperandNode(right, left.field));
}
