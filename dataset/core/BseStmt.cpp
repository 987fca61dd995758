/*
 * Handles the statement's life cycle and properties. The text given to the constructor is held
 * until AfterConstruction converts it to OEM characters and calls Prepare. BeforeDestruction
 * unprepares before dropping the text. Property ids are matched on their low 16 bits, and any id
 * not handled here goes to the list-item base.
 */
#include "dataset/core/BseStmt.h"

#include <cstring>

#include "binding/BseErrs.h"
#include "platform/CodePages.h"

namespace {
const char kEmptyText[] = "";
}  // namespace

TSqlStmt::TSqlStmt(TBapiListItem* owner, TQueltCollection* collection, const char* text,
                   int16_t value)
    : TBapiListItem(owner, collection), value_(value), pendingText_(text) {}

void TSqlStmt::AfterConstruction() {
  TBapiListItem::AfterConstruction();
  // SetText and Prepare run here and not in the constructor, because virtual calls made after
  // construction reach the driver's overrides.
  SetText(pendingText_);
  pendingText_ = nullptr;
  Prepare();
}

void TSqlStmt::BeforeDestruction() {
  Unprepare();
  SetText(nullptr);
  TBapiListItem::BeforeDestruction();
}

const std::string& TSqlStmt::Text() const {
  static const std::string empty;
  return text_ ? *text_ : empty;
}

void TSqlStmt::SetText(const char* text) {
  text_.reset();
  if (text) text_ = platform::AnsiToOem(text);
}

void TSqlStmt::StoreText(const char* text) {
  text_.reset();
  if (text) text_ = text;
}

void TSqlStmt::GetProp(uint32_t id, void* value, uint16_t maxLength, uint16_t& length) {
  length = 0;
  switch (id & 0xFFFF) {
    case 1:
      PutProp<int16_t>(value, maxLength, length, 32);
      return;
    case 4:
      PutProp<const char*>(value, maxLength, length, kEmptyText);
      // The reported length is overwritten to 1, the empty text's terminating null, whatever
      // PutProp set.
      length = 1;
      return;
    case kStatementProp:
      PutProp<int32_t>(value, maxLength, length, statementProp_);
      return;
    default:
      TBapiListItem::GetProp(id, value, maxLength, length);
  }
}

void TSqlStmt::SetProp(uint32_t id, intptr_t value) {
  if ((id & 0xFFFF) == kStatementProp) {
    statementProp_ = static_cast<int32_t>(value);
    return;
  }
  TBapiListItem::SetProp(id, value);
}

void TSqlStmt::CheckProp(uint32_t id, intptr_t value) {
  switch (id & 0xFFFF) {
    // These ids take only 0; any other value raises not-supported, and a 0 is accepted without
    // storing anything.
    case 1: case 2: case 3: case 4: case 19:
      if (value != 0) RaiseEngineError(DBIERR_NOTSUPPORTED);
      return;
    default:
      TBapiListItem::CheckProp(id, value);
  }
}
