/*
 * Open decides where the blob's bytes come from: the dataset's blob cache, or a blob opened in the
 * cursor through the facade. Read and Write work at position_ and transliterate in chunks when the
 * field asks for it. CacheRead gathers reads that run on from offset 0 and, once they cover the
 * blob, stores them in the dataset's cache and frees the engine's blob. Write and
 * TruncateAtPosition empty the cache entry and set modified_. The destructor turns modified_ into
 * the field's Modified flag and a field-change event, and frees the engine's blob unless the field
 * is modified or cached.
 */
#include "dataset/components/BseBlobStream.h"

#include <algorithm>
#include <cstring>

#include "classlib/ui/Forms.h"
#include "dataset/components/BseCompUtils.h"
#include "dataset/components/BseDBIDataset.h"
#include "dataset/components/BseEngineErrors.h"

namespace {

// The facade converts at most 0xFFFF characters a call; a blob may hold more.
template <class Convert>
void ConvertInChunks(const char* source, size_t length, char* destination, Convert convert) {
  // Each chunk lands at the same offset it came from, so Read can convert its buffer in place;
  // 70000 characters go as 65535, then 4465.
  for (size_t done = 0; done < length;) {
    const auto n = static_cast<uint16_t>(std::min<size_t>(length - done, 0xFFFF));
    convert(source + done, n, destination + done);
    done += n;
  }
}

}  // namespace

TqlBlobStream::TqlBlobStream(TBlobField* field, TBlobStreamMode mode)
    : field_(field),
      dataset_(dynamic_cast<TqlDBIDataset*>(field->DataSet())),
      mode_(mode),
      fieldNumber_(static_cast<uint16_t>(field->FieldNo())) {
  // A blob field whose dataset is not a TqlDBIDataset cannot be streamed.
  if (!dataset_) throw Exception("Invalid class typecast");
}

void TqlBlobStream::Check(uint16_t code) { CheckEngineResult(engine_, code); }

void TqlBlobStream::Open() {
  engine_ = Engine();
  // Without a record buffer for the dataset's state, opened_ stays false: Read and Write then
  // return 0 and the destructor does nothing.
  if (!dataset_->RecordBufferForState(recordBuffer_)) return;
  if (dataset_->State() == dsFilter)
    DatabaseErrorFmt("Cannot access field '%s' in a filter", {field_->DisplayName()}, dataset_);
  // For a field already marked Modified no blob is opened here, and the destructor frees none.
  if (!field_->Modified()) {
    int32_t openMode = 0;
    if (mode_ == bmRead) {
      // A null field counts as cached: its cache entry is empty, so reads return nothing without
      // asking the engine.
      cached_ = dataset_->cacheBlobs_ && recordBuffer_ == dataset_->ActiveBuffer() &&
                (field_->IsNull() || !dataset_->ReadBlobCache(field_, recordBuffer_).empty());
      openMode = 1;
      // A descendant that asks for a reread leaves the stream unopened when the current record
      // cannot be read.
      if (NeedsReread() && !dataset_->GetCurrentRecord(recordBuffer_)) return;
    } else {
      // A writer empties the cache entry first, even when one of the checks below then raises.
      dataset_->WriteBlobCache(field_, recordBuffer_, std::string());
      if (field_->ReadOnly())
        DatabaseErrorFmt("Field '%s' cannot be modified", {field_->DisplayName()}, dataset_);
      if (dataset_->State() != dsEdit && dataset_->State() != dsInsert)
        DatabaseError("Dataset not in edit or insert mode", dataset_);
    }
    if (!cached_) {
      if (dataset_->State() == dsBrowse) dataset_->GetCurrentRecord(dataset_->ActiveBuffer());
      Check(engine_->OpenBlob(dataset_->Handle(), recordBuffer_, fieldNumber_, openMode));
    }
  }
  opened_ = true;
  // position_ is still 0 here, so a write stream starts on an empty blob and replaces the
  // contents.
  if (mode_ == bmWrite) TruncateAtPosition();
}

TqlBlobStream::~TqlBlobStream() {
  if (!opened_) return;
  // The Modified flag is set before the test below reads it, so the blob just written stays with
  // the record buffer and is not freed.
  if (modified_) field_->SetModified(true);
  if (!field_->Modified() && !cached_) engine_->FreeBlob(dataset_->Handle(), recordBuffer_, fieldNumber_);
  if (!modified_) return;
  try {
    dataset_->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field_));
  } catch (...) {
    // Nothing leaves a destructor: what the application's handler cannot take either ends
    // here.
    try {
      Application().HandleException();
    } catch (...) {
    }
  }
}

int32_t TqlBlobStream::Read(void* buffer, int32_t count) {
  if (!opened_ || count <= 0) return 0;
  if (cached_) {
    const std::string contents = dataset_->ReadBlobCache(field_, recordBuffer_);
    const int32_t size = static_cast<int32_t>(contents.size());
    // A position at or past the end gives n <= 0, so the read returns 0.
    const int32_t n = std::min(count, size - position_);
    if (n <= 0) return 0;
    std::memcpy(buffer, contents.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
  }
  uint32_t read = 0;
  const uint16_t code = engine_->GetBlob(dataset_->Handle(), recordBuffer_, fieldNumber_,
                                         static_cast<uint32_t>(position_), static_cast<uint32_t>(count),
                                         buffer, read);
  // A read offset past the blob's end counts as end of stream. DBIERR_ENDOFBLOB still hands back
  // the bytes that were read.
  if (code == DBIERR_INVALIDBLOBOFFSET) return 0;
  if (code != 0 && code != DBIERR_ENDOFBLOB) RaiseEngineResult(engine_, code);
  auto* bytes = static_cast<char*>(buffer);
  if (field_->Transliterate) {
    ConvertInChunks(bytes, read, bytes, [this](const char* from, uint16_t n, char* to) {
      NativeToAnsiBuf(*engine_, kNoLocale, from, n, to);
    });
  }
  // CacheRead runs before position_ moves, because it requires the read to start where the
  // gathered bytes end.
  CacheRead(reinterpret_cast<const uint8_t*>(bytes), read);
  position_ += static_cast<int32_t>(read);
  return static_cast<int32_t>(read);
}

// Gathers consecutive reads from the start of the blob; once they cover it, the contents go
// to the dataset's cache and the engine's blob is let go.
void TqlBlobStream::CacheRead(const uint8_t* bytes, uint32_t count) {
  // Only reads that run on from the start are gathered. After a seek elsewhere, position_ no
  // longer equals cacheSize_ and caching stops for this stream.
  if (!dataset_->cacheBlobs_ || recordBuffer_ != dataset_->ActiveBuffer() || mode_ != bmRead ||
      field_->Modified() || position_ != cacheSize_)
    return;
  cacheSize_ = position_ + static_cast<int32_t>(count);
  blobData_.resize(static_cast<size_t>(cacheSize_));
  std::memcpy(blobData_.data() + position_, bytes, count);
  // cached_ is still false here, so the size comes from the engine. For a 150-byte blob, reads of
  // 100 and then 50 bytes reach cacheSize_ 150 and fill the cache.
  if (CurrentBlobSize() != cacheSize_) return;
  dataset_->WriteBlobCache(field_, recordBuffer_, blobData_);
  blobData_.clear();
  cached_ = true;
  engine_->FreeBlob(dataset_->Handle(), recordBuffer_, fieldNumber_);
}

int32_t TqlBlobStream::Write(const void* buffer, int32_t count) {
  if (!opened_ || count <= 0) return 0;
  const void* source = buffer;
  if (field_->Transliterate) {
    scratch_.resize(static_cast<size_t>(count));
    ConvertInChunks(static_cast<const char*>(buffer), scratch_.size(), scratch_.data(),
                    [this](const char* from, uint16_t n, char* to) {
                      AnsiToNativeBuf(*engine_, kNoLocale, from, n, to);
                    });
    source = scratch_.data();
  }
  Check(engine_->PutBlob(dataset_->Handle(), recordBuffer_, fieldNumber_,
                         static_cast<uint32_t>(position_), static_cast<uint32_t>(count), source));
  // The record holds the change from here on, whatever the size read below answers.
  modified_ = true;
  dataset_->WriteBlobCache(field_, recordBuffer_, std::string());
  // A memo keeps what fits in its field; the blob's new size tells how much that was.
  uint32_t size = 0;
  Check(engine_->GetBlobSize(dataset_->Handle(), recordBuffer_, fieldNumber_, size));
  // For example, with position_ 10, count 20 and a new size of 25, written is 15.
  const int32_t written = std::clamp(static_cast<int32_t>(size) - position_, 0, count);
  position_ += written;
  return written;
}

int32_t TqlBlobStream::Seek(int32_t offset, uint16_t origin) {
  int32_t position = position_;
  switch (origin) {
    case soFromBeginning: position = offset; break;
    case soFromCurrent: position = position_ + offset; break;
    case soFromEnd: position = offset + CurrentBlobSize(); break;
    default: break;
  }
  // An unknown origin leaves the position unchanged. A position past the end is accepted.
  if (position < 0) throw EStreamError("Invalid stream position");
  position_ = position;
  return position_;
}

void TqlBlobStream::TruncateAtPosition() {
  if (!opened_) return;
  Check(engine_->TruncateBlob(dataset_->Handle(), recordBuffer_, fieldNumber_,
                              static_cast<uint32_t>(position_)));
  modified_ = true;
  dataset_->WriteBlobCache(field_, recordBuffer_, std::string());
}

int32_t TqlBlobStream::CurrentBlobSize() {
  if (!opened_) return 0;
  if (cached_) return static_cast<int32_t>(dataset_->ReadBlobCache(field_, recordBuffer_).size());
  uint32_t size = 0;
  Check(engine_->GetBlobSize(dataset_->Handle(), recordBuffer_, fieldNumber_, size));
  return static_cast<int32_t>(size);
}
