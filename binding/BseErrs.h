// The engine layers' failures: the EQueltEngineError family with its 16-bit DBI error code,
// the helpers that raise them, code names, and the bounded error stack the dataset
// library's facade keeps for its callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "binding/BseUtils.h"
#include "classlib/SysUtils.h"
#include "resources/DbiErrorCodes.h"

// s cut to a short string (ShortStringMax characters), the limit of every text these classes
// carry.
std::string ShortString(std::string_view s);

// Silent (derives from EAbort); its own Message is always empty: readers use
// NativeMessage, the code's name and the context.
class EQueltEngineError : public EAbort {
 public:
  explicit EQueltEngineError(uint16_t code);
  EQueltEngineError(uint16_t code, std::string_view context);  // CreateWithContext

  uint16_t ErrorCode() const { return errorCode_; }
  const std::string& Context() const { return context_; }
  int32_t NativeCode() const { return nativeCode_; }
  virtual std::string NativeMessage() const { return {}; }

 protected:
  uint16_t errorCode_;
  std::string context_;
  int32_t nativeCode_ = 0;
};

class EQueltBoundryError : public EQueltEngineError {
 public:
  using EQueltEngineError::EQueltEngineError;
};

class EQueltEOFError : public EQueltBoundryError {
 public:
  EQueltEOFError() : EQueltBoundryError(DBIERR_EOF) {}
};

class EQueltBOFError : public EQueltBoundryError {
 public:
  EQueltBOFError() : EQueltBoundryError(DBIERR_BOF) {}
};

[[noreturn]] void RaiseEngineError(uint16_t code);
[[noreturn]] void RaiseEngineErrorContext(uint16_t code, std::string_view context);
[[noreturn]] void RaiseEOF();
[[noreturn]] void RaiseBOF();
bool EngineCheck(bool condition, uint16_t code);
[[noreturn]] void NotSupported(int messageId);
[[noreturn]] void RaiseNotSupported(int messageId);
const void* CheckAssigned(const void* pointer, uint16_t code);
const void* CheckParam(const void* pointer);
const void* CheckHandle(const void* pointer);

// One status/code pair of a translation table.
struct TErrorCodePair {
  int16_t status;
  uint16_t code;
};

// The second word of the first pair whose first word equals `code`; `code` itself when
// code is 0, count <= 0 or no pair matches.
uint16_t MapErrorCode(const TErrorCodePair* pairs, int16_t count, uint16_t code);

// "DBIERR_" + the code's name, or "Quelt (DBI) Error <n>." for an unknown code; at most
// maxLength characters (and never more than 255).
std::string DbiErrorName(uint16_t code, size_t maxLength = ShortStringMax);

#pragma pack(push, 1)
struct TErrorStackEntry {
  int32_t nativeCode;
  char nativeMessage[261];
  uint16_t errorCode;
  char codeName[128];
  char context[513];
};
#pragma pack(pop)
static_assert(sizeof(TErrorStackEntry) == 908);
static_assert(offsetof(TErrorStackEntry, nativeMessage) == 4);
static_assert(offsetof(TErrorStackEntry, errorCode) == 265);
static_assert(offsetof(TErrorStackEntry, codeName) == 267);
static_assert(offsetof(TErrorStackEntry, context) == 395);

// Bounded stack of error entries, newest first (entry 1). A stack created with capacity 0
// drops every push (Push returns false), so it never writes an entry.
class TErrorStack {
 public:
  static constexpr uint16_t kMaxCapacity = 20;

  explicit TErrorStack(uint16_t capacity);
  void Clear() { count_ = 0; }
  bool Push(const TErrorStackEntry& entry);
  void PushError(const EQueltEngineError& e);
  bool GetEntry(uint16_t index, TErrorStackEntry& out) const;
  bool HasErrors() const { return count_ != 0; }
  uint16_t Count() const { return count_; }
  uint16_t Capacity() const { return capacity_; }

 private:
  std::unique_ptr<TErrorStackEntry[]> entries_;  // allocated on the first push
  uint16_t capacity_;
  uint16_t count_ = 0;
};
