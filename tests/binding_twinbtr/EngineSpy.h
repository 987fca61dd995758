// A stand-in for the engine entry points: every call is recorded, and a handler decides the
// answer. Installed over BTRCALL/BTRCALLID directly; with `forward` set the call goes on to
// the entry points that were bound before (the real engine), so a test can both see what
// TWinBtr issued and get the real engine's answer.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "binding/BtrIntrf.h"

namespace twinbtr_test {

struct SpyCall {
  uint16_t op = 0;
  void* data = nullptr;
  uint16_t lengthIn = 0;
  uint16_t* length = nullptr;
  uint8_t* key = nullptr;
  uint8_t keyLength = 0;
  int8_t keyNumber = 0;
  bool withClientId = false;
  uint8_t* posBlock = nullptr;
};

class EngineSpy {
 public:
  // Returns the status for the call; may write into the data, length and key it points to.
  using Handler = std::function<int16_t(SpyCall&)>;

  explicit EngineSpy(Handler handler = {}) : handler_(std::move(handler)) {
    instance_ = this;
    savedCall_ = BTRCALL;
    savedCallId_ = BTRCALLID;
    BTRCALL = &Call;
    BTRCALLID = &CallId;
  }
  ~EngineSpy() {
    BTRCALL = savedCall_;
    BTRCALLID = savedCallId_;
    instance_ = nullptr;
  }
  EngineSpy(const EngineSpy&) = delete;
  EngineSpy& operator=(const EngineSpy&) = delete;

  void SetHandler(Handler handler) { handler_ = std::move(handler); }
  const std::vector<SpyCall>& calls() const { return calls_; }
  void Clear() { calls_.clear(); }
  std::vector<uint16_t> ops() const {
    std::vector<uint16_t> result;
    for (const SpyCall& c : calls_) result.push_back(c.op);
    return result;
  }
  // The answer of the entry points bound before the spy (the real engine).
  int16_t Forward(SpyCall& c) {
    if (c.withClientId)
      return savedCallId_(c.op, c.posBlock, c.data, c.length, c.key, c.keyLength, c.keyNumber,
                          clientId_);
    return savedCall_(c.op, c.posBlock, c.data, c.length, c.key, c.keyLength, c.keyNumber);
  }

 private:
  static int16_t Call(uint16_t op, void* pos, void* data, uint16_t* length, void* key,
                      uint8_t keyLength, int8_t keyNumber) {
    return instance_->Record(op, pos, data, length, key, keyLength, keyNumber, nullptr);
  }
  static int16_t CallId(uint16_t op, void* pos, void* data, uint16_t* length, void* key,
                        uint8_t keyLength, int8_t keyNumber, void* clientId) {
    return instance_->Record(op, pos, data, length, key, keyLength, keyNumber, clientId);
  }
  int16_t Record(uint16_t op, void* pos, void* data, uint16_t* length, void* key,
                 uint8_t keyLength, int8_t keyNumber, void* clientId) {
    SpyCall c;
    c.op = op;
    c.data = data;
    c.lengthIn = length ? *length : 0;
    c.length = length;
    c.key = static_cast<uint8_t*>(key);
    c.keyLength = keyLength;
    c.keyNumber = keyNumber;
    c.withClientId = clientId != nullptr;
    c.posBlock = static_cast<uint8_t*>(pos);
    clientId_ = clientId;
    calls_.push_back(c);
    if (handler_) return handler_(calls_.back());
    return Forward(calls_.back());
  }

  static inline EngineSpy* instance_ = nullptr;
  Handler handler_;
  TBtrCallProc savedCall_;
  TBtrCallIdProc savedCallId_;
  void* clientId_ = nullptr;
  std::vector<SpyCall> calls_;
};

// A statistics record as the engine returns it: record length, page size, key count and
// record count, then the given 16-byte segment descriptors (flags, collation number).
struct SpecImage {
  uint16_t position;
  uint16_t length;
  uint16_t flags;
  uint8_t collation = 0;
};

inline std::vector<uint8_t> StatImage(uint16_t recordLength, uint16_t keys,
                                      const std::vector<SpecImage>& specs, uint32_t records = 0,
                                      size_t size = 1920) {
  std::vector<uint8_t> stat(size, 0);
  std::memcpy(&stat[0], &recordLength, 2);
  uint16_t page = 4096;
  std::memcpy(&stat[2], &page, 2);
  std::memcpy(&stat[4], &keys, 2);
  std::memcpy(&stat[6], &records, 4);
  size_t offset = 16;
  for (const SpecImage& s : specs) {
    std::memcpy(&stat[offset], &s.position, 2);
    std::memcpy(&stat[offset + 2], &s.length, 2);
    std::memcpy(&stat[offset + 4], &s.flags, 2);
    stat[offset + 15] = s.collation;
    offset += 16;
  }
  return stat;
}

}  // namespace twinbtr_test
