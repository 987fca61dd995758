#include "recfiles/MVFileStructure.h"

#include <algorithm>

#include "classlib/SysUtils.h"

namespace {

void CheckIndex(int index) {
  if (index < 0 || index >= TMVFileStructure::kMaxFields)
    throw EAbort(Format("Field index %d is outside the record layout.", {index}));
}

}  // namespace

std::shared_ptr<TFieldInfo> TMVFileStructure::GetField(int index) const {
  if (index < 0 || index >= kMaxFields) return nullptr;
  return Fields[static_cast<size_t>(index)];
}

void TMVFileStructure::SetField(int index, std::shared_ptr<TFieldInfo> field) {
  CheckIndex(index);
  if (field) {
    field->Value.resize(static_cast<size_t>(std::max(field->Size, 0)));
    RecordLength += field->Size;
  }
  Fields[static_cast<size_t>(index)] = std::move(field);
}

void TMVFileStructure::SetCurrentIndex(int index) {
  CheckIndex(index);
  CurrentIndex = index;
  FieldCount = std::max(FieldCount, index + 1);
}

void TMVFileStructure::SetBufferSize(int32_t n) { Buffer.resize(static_cast<size_t>(std::max(n, 0))); }

void TMVFileStructure::PackFields() {
  size_t total = 0;
  for (int i = 0; i < FieldCount; ++i)
    if (const auto& f = Fields[static_cast<size_t>(i)]) total += static_cast<size_t>(f->Size);
  if (total > Buffer.size())
    throw EAbort(Format("The fields of the record (%d bytes) do not fit its %d-byte buffer.",
                        {total, Buffer.size()}));
  uint8_t* out = Buffer.data();
  for (int i = 0; i < FieldCount; ++i) {
    const auto& f = Fields[static_cast<size_t>(i)];
    if (!f) continue;
    const size_t size = static_cast<size_t>(f->Size);
    const size_t given = std::min(f->Value.size(), size);
    out = std::copy_n(reinterpret_cast<const uint8_t*>(f->Value.data()), given, out);
    out = std::fill_n(out, size - given, static_cast<uint8_t>(' '));
  }
}

void TMVFileStructure::UnpackFields() {
  for (int i = 0; i < FieldCount; ++i) {
    const auto& f = Fields[static_cast<size_t>(i)];
    if (f && static_cast<size_t>(f->Offset - 1 + f->Size) > Buffer.size())
      throw EAbort(Format("The field %s (bytes %d-%d) lies outside the %d-byte record buffer.",
                          {f->FieldName, f->Offset, f->Offset + f->Size - 1, Buffer.size()}));
  }
  for (int i = 0; i < FieldCount; ++i) {
    const auto& f = Fields[static_cast<size_t>(i)];
    if (!f) continue;
    f->Value.assign(reinterpret_cast<const char*>(Buffer.data()) + f->Offset - 1,
                    static_cast<size_t>(f->Size));
  }
}
