// The class library's filter expressions: the parser that turns a dataset's Filter text into
// an expression block, and TFilterExpr, the builder it (and key searches) write blocks with.
// Cursors evaluate the block record by record.
//
// The block format is in classlib/FilterBlock.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "classlib/DbTypes.h"
#include "classlib/FilterBlock.h"
#include "classlib/Variants.h"

class TDataSet;
class TField;

// The logical type a cursor gives fields of this class-library type (0 when none).
uint16_t FieldLogicalType(TFieldType type);

class TFilterExpr {
 public:
  // Options: foCaseInsensitive makes text comparisons ignore case; without
  // foNoPartialCompare a text constant ending in '*' compares only the text before it.
  TFilterExpr(TDataSet* dataSet, TFilterOptions options);

  using NodeId = int;
  NodeId NewFieldNode(TField* field);
  // A constant typed as `typeOf` (a field) when given, else by its own variant type. A value
  // the field's type cannot hold stays a text constant, which the cursor compares as text.
  NodeId NewConstNode(const Variant& value, TField* typeOf);
  NodeId NewUnaryNode(TExprOperator op, NodeId operand);
  NodeId NewBinaryNode(TExprOperator op, NodeId left, NodeId right);
  // A comparison node of two operands, with the options' case flag and partial length.
  NodeId NewCompareNode(TExprOperator op, NodeId left, NodeId right);
  // A comparison of a field with a value, as key searches build them.
  NodeId NewFieldCompare(TField* field, TExprOperator op, const Variant& value);
  // Compares only `length` leading bytes (a partial key).
  void SetPartialLength(NodeId compare, uint16_t length);
  uint16_t PartialLength(NodeId compare) const { return nodes_.at(static_cast<size_t>(compare)).partial; }

  // The block of the tree below root; raises when it outgrows the block's 16-bit sizes or
  // nests deeper than kMaxExprDepth.
  std::vector<uint8_t> GetFilterData(NodeId root) const;

 private:
  struct Node {
    Node(TExprNodeClass c, TExprOperator o) : nodeClass(c), op(o) {}
    TExprNodeClass nodeClass;
    TExprOperator op;
    NodeId left = -1, right = -1;
    uint16_t caseInsensitive = 0, partial = 0;
    uint16_t fieldNo = 0;
    uint16_t constType = 0;
    std::string literal;  // field name or constant bytes
  };
  NodeId Add(Node node);
  uint16_t Emit(NodeId id, int depth, std::vector<uint8_t>& nodes, std::string& literals, int& count) const;

  TDataSet* dataSet_;
  TFilterOptions options_;
  std::vector<Node> nodes_;
};

// Parses a filter text: comparisons (= <> < > <= >=) of field names, quoted texts and
// numbers; IS [NOT] NULL and = / <> NULL; AND, OR, NOT and parentheses. Field names may be
// written bare, in [brackets] or in "double quotes". Errors raise EDatabaseError, among them
// a text nested deeper than kMaxExprDepth: each parenthesis and each NOT nests one level in
// the parser, each operator one level in the block (so a chain of ANDs and ORs is bounded too).
class TExprParser {
 public:
  TExprParser(TDataSet* dataSet, const std::string& text, TFilterOptions options);
  const std::vector<uint8_t>& FilterData() const { return data_; }
  uint16_t DataSize() const { return static_cast<uint16_t>(data_.size()); }

 private:
  enum TokenKind { tkEnd, tkName, tkText, tkNumber, tkOperator, tkLParen, tkRParen };
  struct Token {
    TokenKind kind = tkEnd;
    std::string text;
  };
  // One level of the parser's recursion (a parenthesis or a NOT), refused past the bound
  // before it can outgrow the stack.
  class NestingLevel {
   public:
    explicit NestingLevel(TExprParser& parser);
    ~NestingLevel() { --parser_.nesting_; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;

   private:
    TExprParser& parser_;
  };

  void NextToken();
  bool IsWord(const char* word) const;
  [[noreturn]] void Error(std::string_view message) const;
  std::string Found() const;
  TFilterExpr::NodeId ParseOr();
  TFilterExpr::NodeId ParseAnd();
  TFilterExpr::NodeId ParseNot();
  TFilterExpr::NodeId ParseComparison();

  // An operand before it becomes a node: a constant needs to know the field it meets.
  struct Operand {
    TField* field = nullptr;
    Variant value;
    bool isNull = false;
    TFilterExpr::NodeId node = -1;  // a parenthesised expression
  };
  Operand ParseOperand();
  TFilterExpr::NodeId OperandNode(const Operand& operand, TField* typeOf);

  TDataSet* dataSet_;
  TFilterExpr expr_;
  std::string text_;
  size_t pos_ = 0;
  int nesting_ = 0;
  Token token_;
  std::vector<uint8_t> data_;
};
