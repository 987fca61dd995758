// Builds filter expression blocks by hand, as the expression parser lays them out: a
// header, the node area with the root first, then the literal pool.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dataset/core/BseCompare.h"
#include "dataset/core/BseFilter.h"

namespace testing_core {

// One node to lay out: nodeClass and op are written as two 32-bit values, then words, then any
// pool offset Emit appends, then one 16-bit offset per operand.
struct ExprNode {
  uint32_t nodeClass = 0;
  uint32_t op = 0;
  std::vector<uint16_t> words;  // the words before the operand offsets
  std::vector<ExprNode> operands;
  std::string name;               // field
  std::vector<uint8_t> literal;   // constant
  // Set only by Const, so even an empty constant gets a pool offset.
  bool hasLiteral = false;
};

inline ExprNode Fld(const std::string& name) {
  ExprNode n;
  n.nodeClass = nodeField;
  // The field's one word; Emit appends the name's pool offset after it.
  n.words = {0};
  n.name = name;
  return n;
}

inline ExprNode Const(uint16_t type, const void* value, uint16_t size) {
  ExprNode n;
  n.nodeClass = nodeConst;
  // Type and byte size; Emit appends the pool offset after them.
  n.words = {type, size};
  n.literal.assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
  n.hasLiteral = true;
  return n;
}
inline ExprNode I16(int16_t v) { return Const(fldINT16, &v, 2); }
inline ExprNode I32(int32_t v) { return Const(fldINT32, &v, 4); }
inline ExprNode Str(const std::string& s) {
  // The size counts the terminating zero, so "cl" is three bytes.
  return Const(fldZSTRING, s.c_str(), static_cast<uint16_t>(s.size() + 1));
}

inline ExprNode Unary(uint32_t op, ExprNode a) {
  ExprNode n;
  n.nodeClass = nodeUnary;
  n.op = op;
  n.operands = {std::move(a)};
  return n;
}
inline ExprNode Binary(uint32_t op, ExprNode a, ExprNode b) {
  ExprNode n;
  n.nodeClass = nodeBinary;
  n.op = op;
  n.operands = {std::move(a), std::move(b)};
  return n;
}
inline ExprNode Compare(uint32_t op, bool caseless, uint16_t partial, ExprNode a, ExprNode b) {
  ExprNode n = Binary(op, std::move(a), std::move(b));
  n.nodeClass = nodeCompare;
  n.words = {static_cast<uint16_t>(caseless ? 1 : 0), partial};
  return n;
}
inline ExprNode Continue(uint16_t value) {
  ExprNode n;
  n.nodeClass = nodeContinue;
  n.words = {value};
  return n;
}

class ExprBuilder {
 public:
  // The whole block for a tree.
  static std::vector<uint8_t> Build(const ExprNode& root) {
    // Emit lays nodes out depth-first, parent before children, so the root sits at node offset 0;
    // offsets inside nodes count from the start of the node area, and pool offsets from
    // LiteralStart.
    ExprBuilder b;
    b.Emit(root);
    TExprHeader h{};
    h.Version = 1;
    h.NodeStart = sizeof h;
    h.LiteralStart = static_cast<uint16_t>(sizeof h + b.nodes_.size());
    h.Size = static_cast<uint16_t>(h.LiteralStart + b.literals_.size());
    h.NodeCount = static_cast<uint16_t>(b.count_);
    std::vector<uint8_t> block(h.Size);
    std::memcpy(block.data(), &h, sizeof h);
    std::memcpy(block.data() + h.NodeStart, b.nodes_.data(), b.nodes_.size());
    if (!b.literals_.empty())
      std::memcpy(block.data() + h.LiteralStart, b.literals_.data(), b.literals_.size());
    return block;
  }

  // Overwrites one 16-bit word at a byte offset of a built block, which tests use to corrupt or
  // rewire it; at+2 must not pass the block's end.
  static void PutWord(std::vector<uint8_t>& block, size_t at, uint16_t value) {
    std::memcpy(block.data() + at, &value, 2);
  }

 private:
  uint16_t Emit(const ExprNode& n) {
    ++count_;
    const uint16_t at = static_cast<uint16_t>(nodes_.size());
    std::vector<uint16_t> words = n.words;
    if (n.nodeClass == nodeField) {
      // Field names go into the pool zero-terminated, and the name's offset follows the node's own
      // words.
      words.push_back(static_cast<uint16_t>(literals_.size()));
      literals_.insert(literals_.end(), n.name.begin(), n.name.end());
      literals_.push_back(0);
    }
    if (n.hasLiteral) {
      words.push_back(static_cast<uint16_t>(literals_.size()));
      literals_.insert(literals_.end(), n.literal.begin(), n.literal.end());
    }
    // Operand offsets start after 8 bytes of class and op and 2 bytes per word. A Compare node has
    // words {caseless, partial} plus none appended, so its operands sit at bytes 12 and 14; a
    // Binary node's sit at 8 and 10.
    const size_t operandAt = 8 + 2 * words.size();
    // Room for the operand offsets is reserved before any child is emitted, so each child lands
    // after its parent; writes go through indexes because the recursive calls grow nodes_ and may
    // move its storage.
    nodes_.resize(at + operandAt + 2 * n.operands.size());
    std::memcpy(&nodes_[at], &n.nodeClass, 4);
    std::memcpy(&nodes_[at + 4], &n.op, 4);
    for (size_t i = 0; i < words.size(); ++i) std::memcpy(&nodes_[at + 8 + 2 * i], &words[i], 2);
    for (size_t i = 0; i < n.operands.size(); ++i) {
      uint16_t child = Emit(n.operands[i]);
      std::memcpy(&nodes_[at + operandAt + 2 * i], &child, 2);
    }
    return at;
  }

  std::vector<uint8_t> nodes_;
  std::vector<uint8_t> literals_;
  int count_ = 0;
};

}  // namespace testing_core
