// The abstract statement object of the dataset library. The SQL driver makes it concrete;
// here it keeps the statement text (in OEM characters), the statement property and the
// value it was made with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dataset/core/BseList.h"
#include "dataset/core/FieldDesc.h"

class TBaseTable;

class TSqlStmt : public TBapiListItem {
 public:
  // The statement property's id.
  static constexpr uint32_t kStatementProp = 16;

  // text may be nullptr (no text).
  TSqlStmt(TBapiListItem* owner, TQueltCollection* collection, const char* text, int16_t value);
  // Stores the text and the value, then prepares.
  void AfterConstruction() override;
  // Unprepares and drops the text.
  void BeforeDestruction() override;

  void GetProp(uint32_t id, void* value, uint16_t maxLength, uint16_t& length) override;
  void SetProp(uint32_t id, intptr_t value) override;
  void CheckProp(uint32_t id, intptr_t value) override;

  // Keeps a copy in OEM characters; nullptr clears it.
  virtual void SetText(const char* text);
  virtual void Prepare() {}
  virtual void Unprepare() {}
  virtual void BindParams(uint16_t count, const TFieldDesc* descriptors, const void* values) = 0;
  // cursor may be nullptr when no result cursor is wanted.
  virtual void Execute(TBaseTable** cursor) = 0;
  virtual void Reserved10() = 0;
  virtual void Reserved11() = 0;

  bool HasText() const { return text_.has_value(); }
  const std::string& Text() const;  // empty without a text
  int32_t StatementProp() const { return statementProp_; }
  int16_t Value() const { return value_; }

 protected:
  // Keeps the text as given (nullptr clears it), for drivers whose engine takes the text in
  // the program's own characters.
  void StoreText(const char* text);

 private:
  int32_t statementProp_ = 0;
  std::optional<std::string> text_;
  int16_t value_;
  const char* pendingText_;  // the constructor's text until AfterConstruction takes it
};
