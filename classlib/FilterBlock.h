// The filter expression block: the class library's parser writes it (classlib/DbFilter.h),
// cursors evaluate it record by record.
//
// The block: a header, then the node area with the root first, then the literal pool (field
// names, zero-terminated, and constant values). All integers little-endian. Every node is
// its class and operator (32-bit each), then 16-bit words:
//   unary     operand
//   binary    operand 1, operand 2
//   compare   case-insensitive flag, partial length, operand 1, operand 2
//   field     field number, name offset
//   constant  logical type, size, value offset
//   continue  value
// Operands are offsets within the node area. A constant compared with a field carries the
// field's logical type and its value in the field's buffer format, so the cursor compares it
// as it compares the field's own values.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct TExprHeader {
  uint16_t Version;       // not read
  uint16_t Size;          // whole block in bytes
  uint16_t NodeCount;     // not read
  uint16_t NodeStart;     // offset of the node area
  uint16_t LiteralStart;  // offset of the literal pool
};
#pragma pack(pop)
static_assert(sizeof(TExprHeader) == 10);
static_assert(offsetof(TExprHeader, NodeStart) == 6);

// How deep a block's nodes may nest below its root. Cursors evaluate a block by recursion
// and refuse a deeper one; the parser refuses a text that would give one, and a text whose
// parentheses and NOTs, which it parses by recursion, nest deeper.
constexpr int kMaxExprDepth = 256;

enum TExprNodeClass : uint32_t {
  nodeUnary = 1, nodeBinary = 2, nodeCompare = 3, nodeField = 4, nodeConst = 5,
  nodeContinue = 7,
};
enum TExprOperator : uint32_t {
  opIsBlank = 1, opNotBlank = 2, opEQ = 3, opNE = 4, opGT = 5, opLT = 6, opGE = 7, opLE = 8,
  opNot = 9, opAnd = 10, opOr = 11,
};
