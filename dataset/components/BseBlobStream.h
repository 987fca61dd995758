// TqlBlobStream: the stream through which the class library reads and writes one blob field
// of a dataset's current record. It opens the field's blob in the cursor through the facade,
// converts text between the native and ANSI character sets when the field asks for it, and
// fills the dataset's blob cache when a blob is read whole in browse state, so that the next
// stream on that record reads from memory.
//
// The stream asks its class for the facade, so it is made by Create, which opens it once the
// object is whole; the facade is kept for the destructor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "classlib/Classes.h"
#include "classlib/DbFields.h"
#include "classlib/DbTypes.h"

class TqlDBIDataset;
class TVirtEng;

class TqlBlobStream : public TStream {
 public:
  template <class T>
  static std::unique_ptr<T> Create(TBlobField* field, TBlobStreamMode mode) {
    std::unique_ptr<T> stream(new T(field, mode));
    stream->Open();
    return stream;
  }
  ~TqlBlobStream() override;

  int32_t Read(void* buffer, int32_t count) override;      // 1
  int32_t Write(const void* buffer, int32_t count) override;  // 2
  // A position before the blob's start is refused with EStreamError.
  int32_t Seek(int32_t offset, uint16_t origin) override;  // 3
  virtual TVirtEng* Engine() = 0;                           // 4
  // A descendant that answers true has a read stream read the record again first.
  virtual bool NeedsReread() { return false; }              // 5

  void TruncateAtPosition();
  int32_t CurrentBlobSize();
  bool Opened() const { return opened_; }
  bool Cached() const { return cached_; }

 protected:
  TqlBlobStream(TBlobField* field, TBlobStreamMode mode);

 private:
  void Open();
  void CacheRead(const uint8_t* bytes, uint32_t count);
  void Check(uint16_t code);

  TBlobField* field_;
  TqlDBIDataset* dataset_;
  TVirtEng* engine_ = nullptr;
  uint8_t* recordBuffer_ = nullptr;
  TBlobStreamMode mode_;
  uint16_t fieldNumber_;
  bool opened_ = false;
  bool modified_ = false;
  int32_t position_ = 0;
  std::string blobData_;
  bool cached_ = false;
  int32_t cacheSize_ = 0;
  std::string scratch_;  // the native copy of what a transliterated write hands over
};
