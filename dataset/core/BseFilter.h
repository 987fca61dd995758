// Record filters of a cursor. Each filter holds an optional callback and an optional filter
// expression block (the expression parser's tree); a fetch delivers a record only when every
// active filter accepts it. The evaluator walks the block directly over the record, reading
// fields through the cursor's field cache, with fixed operand values and no allocation per
// record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "classlib/FilterBlock.h"
#include "classlib/Objects.h"

class TBaseTable;
class TFilterListItem;

// Called with the client data, the record under test and 0; zero refuses the record.
using TFilterCallback = int32_t (*)(uintptr_t clientData, void* record, int32_t reserved);

// The filter information a cursor hands out. Its handle, client data, callback and
// expression are pointers of this process, so they take the platform's pointer width.
#pragma pack(push, 1)
struct TFilterInfo {
  uint16_t FilterId;        // the filter's index in the list
  TFilterListItem* Handle;
  uintptr_t ClientData;
  uint16_t Priority;
  int16_t CanAbort;         // -1 / 0
  TFilterCallback Callback;
  const void* Expression;   // the filter's copy of its expression block
  int16_t Active;           // -1 / 0
};
#pragma pack(pop)
static_assert(sizeof(void*) == 8, "the filter information is laid out for 64-bit pointers");
static_assert(sizeof(TFilterInfo) == 40);
static_assert(offsetof(TFilterInfo, Handle) == 2);
static_assert(offsetof(TFilterInfo, ClientData) == 10);
static_assert(offsetof(TFilterInfo, Priority) == 18);
static_assert(offsetof(TFilterInfo, CanAbort) == 20);
static_assert(offsetof(TFilterInfo, Callback) == 22);
static_assert(offsetof(TFilterInfo, Expression) == 30);
static_assert(offsetof(TFilterInfo, Active) == 38);

// The expression block (header, node classes and operators) is the class library's filter
// expression format: classlib/FilterBlock.h.

// Logical type of a text literal inside the evaluator: a length-prefixed string.
inline constexpr uint16_t kTextLiteralType = 15;
inline constexpr int kOperandValueSize = 256;

// The value of one evaluated node.
#pragma pack(push, 1)
struct TOperandValue {
  uint32_t ClassTag;    // 7
  uint32_t OperatorTag; // 29 for a truth value, 0 for a field or constant value
  uint8_t Value[kOperandValueSize];  // a truth value is its first 16-bit word
  uint16_t Type;
  uint16_t Size;
};
#pragma pack(pop)
static_assert(sizeof(TOperandValue) == 268);

// One node of a filter's expression, as read from its block when the filter is made.
struct TFilterNode {
  uint32_t Class = 0;
  uint32_t Op = 0;
  uint32_t First = 0;   // operands: indices of their nodes
  uint32_t Second = 0;
  uint16_t Partial = 0;  // compare nodes
  bool Caseless = false;
  bool Continue = false;       // continue nodes: the value is nonzero
  uint16_t NameOffset = 0;     // field nodes: the name, in the filter's copy of the block
  std::string_view Name;
  uint16_t Type = 0;           // constants: type, size and value in the literal pool
  uint16_t Size = 0;
  const uint8_t* Literal = nullptr;
};

class TFilterListItem : public TObject {
 public:
  // The expression (nullptr for none) is copied, its size read from its header. A block
  // whose nodes or literals lie outside its size raises INVALIDFILTER.
  TFilterListItem(TBaseTable* cursor, TFilterCallback callback, uintptr_t clientData,
                  uint16_t priority, bool canAbort, const void* expression);
  ~TFilterListItem() override;

  // True when the record passes this filter. An inactive filter refuses. Failures inside the
  // expression refuse the record; an exception of the callback passes to the caller.
  bool Accepts(void* record);

  bool Active() const { return active_; }
  void SetActive(bool active) { active_ = active; }
  uintptr_t ClientData() const { return clientData_; }
  uint16_t Priority() const { return priority_; }
  bool CanAbort() const { return canAbort_; }
  TFilterCallback Callback() const { return callback_; }
  const void* Expression() const { return expression_.get(); }
  uint16_t ExpressionSize() const { return expressionSize_; }
  void FillInfo(uint16_t filterId, TFilterInfo& info);

 private:
  class Evaluator;
  TBaseTable* cursor_;
  uintptr_t clientData_;
  uint16_t priority_;
  bool canAbort_;
  std::unique_ptr<uint8_t[]> expression_;
  uint16_t expressionSize_ = 0;
  // The expression's tree, the root first; empty without an expression.
  std::vector<TFilterNode> nodes_;
  TFilterCallback callback_;
  bool active_ = false;
  void* record_ = nullptr;

  // The field number each field node's name resolves to in the cursor's field cache (0: not
  // a field), by the node's index: looked up on the first record that reads the node, again
  // only after the cache's generation changed.
  static constexpr int32_t kUnresolved = -1;
  uint16_t FieldNumberOf(uint32_t node, std::string_view name);
  // FieldNumberOf for a node not looked up since the cache last changed.
  [[gnu::noinline]] uint16_t ResolveFieldNumber(uint32_t node, std::string_view name);
  std::vector<int32_t> resolved_;
  uint32_t resolvedGeneration_ = 0;
  bool resolvedKnown_ = false;
};
