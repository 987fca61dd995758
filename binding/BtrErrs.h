// Record engine statuses as exceptions: EBtrieveEngineError carries the status, the key
// text it concerned, and reads its message from the status texts of the string table.
#pragma once

#include <cstdint>
#include <string>

#include "binding/BseErrs.h"

constexpr int16_t kStatusCodeMapCount = 65;
extern const TErrorCodePair StatusCodeMap[kStatusCodeMapCount];

class EBtrieveEngineError : public EQueltEngineError {
 public:
  explicit EBtrieveEngineError(int16_t status);
  EBtrieveEngineError(int16_t status, std::string_view key);  // CreateWithKey

  int16_t Status() const { return static_cast<int16_t>(nativeCode_); }
  const std::string& KeyText() const { return keyText_; }
  // "Btrieve Status %d - %s." with the status text (and a "Key=[...]" line when a key is
  // carried), or "Btrieve Error %d." for a status without a text.
  std::string NativeMessage() const override;

 private:
  std::string keyText_;  // at most 255 bytes
};

// The text of a status: string resource 5000 + status, empty when there is none.
std::string BtrieveStatusText(int16_t status);

// Status 9 raises EQueltEOFError; every other status an EBtrieveEngineError.
[[noreturn]] void RaiseBtrieveError(int16_t status);
[[noreturn]] void RaiseBtrieveErrorKey(int16_t status, std::string_view key);
