// A record layout bound to one open file: the record buffer the engine reads into and
// writes from, and the field objects that give its bytes names and types.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "recfiles/FieldInfo.h"

// A record buffer: the caller's bytes, passed by reference to the record operations.
using TBytes = std::vector<uint8_t>;

class TMVFileStructure {
 public:
  static constexpr int kMaxFields = 256;

  std::shared_ptr<TFieldInfo> GetField(int index) const;
  // Stores the field at index; its Value is cut or grown to its Size and RecordLength
  // grows by Size.
  void SetField(int index, std::shared_ptr<TFieldInfo> field);
  int GetCurrentIndex() const { return CurrentIndex; }
  void SetCurrentIndex(int index);
  bool GetEof() const { return Eof; }
  void SetAutoUnpack(bool value) { AutoUnpack = value; }
  bool GetShowInControls() const { return ShowInControls; }
  // The layout's own buffer, not a copy: reads through it are seen by the layout.
  TBytes& GetBuffer() { return Buffer; }

  void AllocBuffer() { SetBufferSize(RecordLength); }
  // New bytes are zero.
  void SetBufferSize(int32_t n);

  // Writes each field's Size bytes at its Offset, in index order, so that packing what was
  // unpacked gives back the same record also where fields overlap. A text shorter than its
  // field is padded with blanks; a longer one gives its first Size bytes. Raises EAbort,
  // writing nothing, when a field lies past the end of the buffer.
  void PackFields();
  // Reads each field's Size bytes from its Offset. Raises EAbort when a field lies past the
  // end of the buffer. With ShowInControls, then shows each field in its Control when that is
  // enabled and visible, by DisplayKind: a date through the date-time edit's SetDate, text as
  // stored, a number by its DisplayFormat; a field of kind 5 is not shown.
  void UnpackFields();

  // The layout reads (bodies with the record operations, RecordOps.cpp): first record, next
  // record and search by key on FileNumber into Buffer; they set Eof and, with AutoUnpack,
  // unpack what they read.
  void GetFirst();
  void GetNext();
  bool FindKey(const std::string& key, int mode);

  // A layout over the same field objects bound to file number n with a buffer of size
  // bytes; it becomes the Structure of table entry n (body with the open-file table,
  // OpenFiles.cpp).
  static std::shared_ptr<TMVFileStructure> CloneForFile(const TMVFileStructure& source,
                                                         uint8_t n, int32_t size);

  TBytes Buffer;
  int32_t FieldCount = 0;    // highest index used + 1
  int32_t RecordLength = 0;  // sum of the sizes of the fields added
  int32_t CurrentIndex = 0;
  std::array<std::shared_ptr<TFieldInfo>, kMaxFields> Fields{};
  uint8_t FileNumber = 0;
  bool Eof = false;
  bool AutoUnpack = false;
  bool ShowInControls = false;  // neither program shows the records it reads
};
