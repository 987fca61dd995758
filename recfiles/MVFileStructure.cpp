/*
 * Keeps the field table of a record layout and moves field values between the fields and the
 * record buffer. SetField and SetCurrentIndex maintain the table. PackFields copies each field's
 * Value into the buffer, and UnpackFields copies the bytes back and can then refresh the controls
 * bound to the fields. Offsets are 1-based, so a field at Offset 1 starts at Buffer[0].
 */
#include "recfiles/MVFileStructure.h"

#include <algorithm>

#include "classlib/SysUtils.h"
#include "classlib/ui/Forms.h"
#include "components/KxDateTimePicker.h"

namespace {

void CheckIndex(int index) {
  // Valid indexes are 0 to kMaxFields - 1; anything else raises rather than returning.
  if (index < 0 || index >= TMVFileStructure::kMaxFields)
    throw EAbort(Format("Field index %d is outside the record layout.", {index}));
}

// Checked as a whole before any byte moves, so that a failed pack or unpack leaves the
// buffer and every field as they were.
void CheckFieldsFit(const TMVFileStructure& layout) {
  for (int i = 0; i < layout.FieldCount; ++i) {
    const auto& f = layout.Fields[static_cast<size_t>(i)];
    // Empty slots are skipped. Offset 5 and Size 10 need at least (5-1)+10 = 14 bytes; an offset
    // below 1 or a negative size is rejected outright.
    if (f && (f->Offset < 1 || f->Size < 0 ||
              static_cast<size_t>(f->Offset - 1) + static_cast<size_t>(f->Size) >
                  layout.Buffer.size()))
      throw EAbort(Format("The field %s (bytes %d-%d) lies outside the %d-byte record buffer.",
                          {f->FieldName, f->Offset, f->Offset + f->Size - 1,
                           layout.Buffer.size()}));
  }
}

// A control a user could not see or use is left as it is.
void ShowInControl(const TFieldInfo& f) {
  TControl* control = f.Control;
  if (!control || !control->Enabled() || !control->Visible()) return;
  switch (f.DisplayKind) {
    case fdDateEdit: {
      // Any other control class fails the cast and raises.
      auto* edit = dynamic_cast<TkxDBDateTimePicker*>(control);
      if (!edit)
        throw EAbort("The date field " + f.FieldName + " is attached to " + control->Name() +
                     ", which is no date-time edit.");
      edit->SetDate(VarToReal(f.GetAsVariant()));
      break;
    }
    case fdTextEdit:
      control->SetCaption(f.Value);
      break;
    case fdNumber:
      control->SetCaption(FormatFloat(f.DisplayFormat, VarToReal(f.GetAsVariant())));
      break;
    // Other display kinds, kind 5 among them, leave the control untouched.
    default:
      break;
  }
}

}  // namespace

std::shared_ptr<TFieldInfo> TMVFileStructure::GetField(int index) const {
  // Out of range gives nullptr, whereas SetField raises.
  if (index < 0 || index >= kMaxFields) return nullptr;
  return Fields[static_cast<size_t>(index)];
}

void TMVFileStructure::SetField(int index, std::shared_ptr<TFieldInfo> field) {
  CheckIndex(index);
  if (field) {
    // A negative Size leaves Value empty.
    field->Value.resize(static_cast<size_t>(std::max(field->Size, 0)));
    RecordLength += field->Size;
  }
  // FieldCount is not changed here; only SetCurrentIndex raises it, and pack and unpack skip
  // indexes at or above it.
  Fields[static_cast<size_t>(index)] = std::move(field);
}

void TMVFileStructure::SetCurrentIndex(int index) {
  CheckIndex(index);
  CurrentIndex = index;
  // FieldCount only grows: setting index 3 and then 1 leaves it at 4.
  FieldCount = std::max(FieldCount, index + 1);
}

// A negative n gives an empty buffer.
void TMVFileStructure::SetBufferSize(int32_t n) { Buffer.resize(static_cast<size_t>(std::max(n, 0))); }

void TMVFileStructure::PackFields() {
  CheckFieldsFit(*this);
  // Index order means a later field's bytes overwrite an earlier one's where the two overlap.
  for (int i = 0; i < FieldCount; ++i) {
    const auto& f = Fields[static_cast<size_t>(i)];
    if (!f) continue;
    const size_t size = static_cast<size_t>(f->Size);
    // With Size 6, "AB" is written with four trailing blanks and "ABCDEFGH" as "ABCDEF".
    const size_t given = std::min(f->Value.size(), size);
    uint8_t* out = Buffer.data() + f->Offset - 1;
    out = std::copy_n(reinterpret_cast<const uint8_t*>(f->Value.data()), given, out);
    std::fill_n(out, size - given, static_cast<uint8_t>(' '));
  }
}

void TMVFileStructure::UnpackFields() {
  CheckFieldsFit(*this);
  for (int i = 0; i < FieldCount; ++i) {
    const auto& f = Fields[static_cast<size_t>(i)];
    if (!f) continue;
    // Value takes exactly Size bytes, trailing blanks and zero bytes included.
    f->Value.assign(reinterpret_cast<const char*>(Buffer.data()) + f->Offset - 1,
                    static_cast<size_t>(f->Size));
  }
  // Every value is refreshed before any control is touched, so controls show the whole new record.
  if (!ShowInControls) return;
  for (int i = 0; i < FieldCount; ++i)
    if (const auto& f = Fields[static_cast<size_t>(i)]) ShowInControl(*f);
}
