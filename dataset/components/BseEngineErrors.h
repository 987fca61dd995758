// The dataset components' engine failures. Every engine operation of a component goes
// through the facade (TVirtEng), which answers with a 16-bit result code and keeps the
// details of the last failure on its error stack; a non-zero code becomes ETDBEngineError,
// whose message and entries are read from that stack.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "classlib/SysUtils.h"
#include "resources/DbiErrorCodes.h"

class TVirtEng;

// The facade codes that shape the message.
inline constexpr uint16_t kCodeNoTopText = 0x2EC4;   // only the entries' own texts are shown
inline constexpr uint16_t kCodeEndOfEntries = DBIERR_NOTINITIALIZED;

// One entry of an engine failure.
class TqlError {
 public:
  TqlError(std::string text, int32_t nativeCode, uint16_t code)
      : Text(std::move(text)), NativeCode(nativeCode), Code(code) {}

  std::string Text;
  int32_t NativeCode;  // 0 when the engine gave none
  uint16_t Code;       // the facade result code of this entry
};

// An engine failure: entry 0 holds the facade code and its text, the others the error
// stack's entries in order. The entries are values, so the exception copies as C++ throws
// it.
class ETDBEngineError : public EDatabaseError {
 public:
  // Builds the entries and the message from engine's error stack (engine may be nullptr:
  // then there is only entry 0, with no text). Ends the SQL-wait hourglass once its delay
  // has passed.
  ETDBEngineError(TVirtEng* engine, uint16_t code);

  int ErrorCount() const { return static_cast<int>(errors_.size()); }
  const TqlError& Errors(int index) const { return errors_.at(static_cast<size_t>(index)); }
  uint16_t ErrorCode() const { return errors_.front().Code; }

 private:
  std::vector<TqlError> errors_;
};

// Nothing for code 0; else raises ETDBEngineError(engine, code).
void CheckEngineResult(TVirtEng* engine, uint16_t code);
[[noreturn]] void RaiseEngineResult(TVirtEng* engine, uint16_t code);
