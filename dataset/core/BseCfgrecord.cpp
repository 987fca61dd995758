/*
 * Copies a caller's field descriptors and value bytes into vectors the record owns, so the node no
 * longer depends on the caller's memory. TextOf then reads a named text field back out of that
 * copy. The constructor goes through SetData, so a new record and a replaced one start from the
 * same cleared state.
 */
#include "dataset/core/BseCfgrecord.h"

#include <algorithm>
#include <cstring>

#include "classlib/SysUtils.h"

namespace {

// Field names are fixed-size arrays that may fill every byte with no terminator, so the length
// stops at the array's end in that case.
std::string_view NameOf(const TFieldDesc& d) {
  return std::string_view(d.FieldName, strnlen(d.FieldName, sizeof d.FieldName));
}

}  // namespace

TBaseCfgrecord::TBaseCfgrecord(TBapiListItem* session, const void* values,
                               const TFieldDesc* descriptors, int32_t count,
                               const char* nodeName, TQueltCollection* collection)
    : TBapiListItem(session, collection), nodeName_(nodeName ? nodeName : "") {
  SetData(count, descriptors, values);
}

void TBaseCfgrecord::SetData(int32_t count, const TFieldDesc* descriptors, const void* values) {
  descriptors_.clear();
  values_.clear();
  if (count <= 0 || !descriptors) return;
  descriptors_.assign(descriptors, descriptors + count);
  // Without values the descriptors are kept but the value buffer stays empty, so every TextOf
  // lookup gives empty text.
  if (!values) return;
  // The values reach as far as the furthest field, wherever the fields lie.
  size_t size = 0;
  for (const TFieldDesc& d : descriptors_)
    size = std::max<size_t>(size, size_t{d.FieldOffset} + d.FieldLength);
  const auto* bytes = static_cast<const uint8_t*>(values);
  values_.assign(bytes, bytes + size);
}

std::string TBaseCfgrecord::TextOf(std::string_view name, std::string_view otherName) const {
  for (const TFieldDesc& d : descriptors_) {
    if (!SameText(NameOf(d), name) && !SameText(NameOf(d), otherName)) continue;
    // A field starting past the copied values gives empty text rather than reading outside the
    // buffer.
    if (d.FieldOffset >= values_.size()) return {};
    // Example: with 10 bytes of values, a field at offset 6 of length 8 may read only 4 bytes;
    // strnlen then stops at the first zero within them.
    const size_t room = std::min<size_t>(d.FieldLength, values_.size() - d.FieldOffset);
    const char* text = reinterpret_cast<const char*>(values_.data() + d.FieldOffset);
    return std::string(text, strnlen(text, room));
  }
  return {};
}
