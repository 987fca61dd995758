// The class library's fields and definitions: TField and the field classes of the types the
// Btrieve drivers deliver, the dataset's field list, field and index definitions and check
// constraints.
//
// A field reads and writes its value through its dataset (GetFieldData / SetFieldData), in
// the class library's field buffer formats: strings zero-terminated (Size + 1 bytes),
// integers in their own width, booleans 32-bit -1 / 0, floats and currency 8-byte doubles,
// dates a 32-bit time-stamp day number, times 32-bit milliseconds since midnight, date-times
// a double of time-stamp milliseconds, bytes raw. Blob fields move their contents through the
// dataset's blob stream.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/Classes.h"
#include "classlib/Component.h"
#include "classlib/DbTypes.h"
#include "classlib/Variants.h"

class TDataSet;
class TFieldDefs;

class TField : public TComponent {
 public:
  explicit TField(TComponent* owner);
  ~TField() override;

  TDataSet* DataSet() const { return dataSet_; }
  // Joins the dataset's field list (leaving the previous one); the dataset must be inactive.
  void SetDataSet(TDataSet* dataSet);

  const std::string& FieldName() const { return fieldName_; }
  // A field of a dataset renamed changes the dataset's field list (see TFields::Version).
  void SetFieldName(std::string name);
  // The display label when set, else the field name.
  const std::string& DisplayName() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
  void SetDisplayLabel(std::string label) { displayLabel_ = std::move(label); }
  std::string FullName() const;

  TFieldType DataType() const { return dataType_; }
  TFieldKind FieldKind() const { return fieldKind_; }
  void SetFieldKind(TFieldKind kind) { fieldKind_ = kind; }
  bool Calculated() const { return fieldKind_ == fkCalculated; }
  bool Lookup() const { return fieldKind_ == fkLookup; }
  // The definition number of a data field (from 1); 0 or below for calculated and lookup
  // fields (-1 once bound).
  int FieldNo() const { return fieldNo_; }
  // Where the value lives in the calculated-fields area, or a blob field's cache slot.
  int Offset() const { return offset_; }
  int Size() const { return size_; }
  void SetSize(int size) { size_ = size; }
  // Bytes of the field's value buffer.
  virtual int DataSize() const { return 0; }
  int Index() const;

  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  bool Required() const { return required_; }
  void SetRequired(bool value) { required_ = value; }
  bool Visible = true;
  bool CanModify() const;
  bool IsIndexField() const;

  // Raw value access: true when the field has a value; the buffer may be nullptr. Every
  // typed read asks here, so the dataset is asked from the caller (defined in classlib/Db.h,
  // where the dataset is known).
  inline bool GetData(void* buffer) const;
  // nullptr sets the field to null.
  void SetData(const void* buffer);
  bool IsNull() const { return !GetData(nullptr); }
  void Clear() { SetData(nullptr); }

  virtual std::string AsString() const;
  virtual void SetAsString(const std::string& value);
  virtual int64_t AsInteger() const;
  virtual void SetAsInteger(int64_t value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  virtual TDateTime AsDateTime() const;
  virtual void SetAsDateTime(TDateTime value);
  // Null for a field without a value.
  Variant Value() const { return IsNull() ? Variant::Null() : AsVariantValue(); }
  void SetValue(const Variant& value);
  Variant OldValue() const;
  Variant NewValue() const;
  void SetNewValue(const Variant& value);
  // Copies the value of another field (null stays null).
  void Assign(const TField& source);

  // Runs OnValidate for a value about to be written; while it runs, the field reads as that
  // value, so the handler judges what is to be stored and raises to refuse it.
  void Validate(const void* buffer);
  std::function<void(TField&)> OnValidate;
  // Runs after the field's value changed in the record being edited.
  std::function<void(TField&)> OnChange;

  // Lookup fields: the value is the LookupResultField of the LookupDataSet record whose
  // LookupKeyFields match this dataset's KeyFields.
  TDataSet* LookupDataSet = nullptr;
  std::string KeyFields, LookupKeyFields, LookupResultField;

  std::string DefaultExpression, CustomConstraint, ImportedConstraint, ConstraintErrorMessage;
  // A constraint the server or the application placed on the field, or a default value.
  bool HasConstraints() const {
    return !CustomConstraint.empty() || !ImportedConstraint.empty() || !DefaultExpression.empty();
  }

  // Frees what the field holds for the record being edited (a blob's modified mark).
  virtual void FreeBuffers() {}

 protected:
  TField(TComponent* owner, TFieldType type);
  virtual Variant AsVariantValue() const;
  virtual void SetVariantValue(const Variant& value);
  // The value buffer of this field, sized once. Every typed read and write goes through it,
  // so it stays in the caller, which names its own DataSize (final in each field class, so
  // the size is known without a virtual call).
  uint8_t* ValueBuffer(int dataSize) const {
    const size_t size = static_cast<size_t>(dataSize > 1 ? dataSize : 1);
    if (valueBuffer_.size() < size) valueBuffer_.assign(size, 0);
    return valueBuffer_.data();
  }
  [[noreturn]] void AccessError(std::string_view typeName) const;
  // GetData while OnValidate runs, or without a dataset.
  bool GetDataApart(void* buffer) const;
  void SetDataType(TFieldType type) { dataType_ = type; }

 private:
  friend class TDataSet;
  TDataSet* dataSet_ = nullptr;
  std::string fieldName_, displayLabel_;
  TFieldType dataType_ = ftUnknown;
  TFieldKind fieldKind_ = fkData;
  int fieldNo_ = 0;
  int offset_ = 0;
  int size_ = 0;
  bool readOnly_ = false;
  bool required_ = false;
  mutable std::vector<uint8_t> valueBuffer_;
  bool validating_ = false;
  const void* validateValue_ = nullptr;
};

// ftString and ftFixedChar; Transliterate converts between the native and ANSI character
// sets through the dataset's Translate.
class TStringField : public TField {
 public:
  explicit TStringField(TComponent* owner);
  int DataSize() const final { return Size() + 1; }
  bool FixedChar() const { return DataType() == ftFixedChar; }
  void SetFixedChar(bool fixed) { SetDataType(fixed ? ftFixedChar : ftString); }
  bool Transliterate = true;
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int64_t AsInteger() const override;
  void SetAsInteger(int64_t value) override { SetAsString(IntToStr(value)); }
  double AsFloat() const override;
  void SetAsFloat(double value) override { SetAsString(FloatToStr(value)); }
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override { SetAsString(value ? "T" : "F"); }

 protected:
  Variant AsVariantValue() const override { return Variant::FromString(AsString()); }
  void SetVariantValue(const Variant& value) override { SetAsString(VarToStr(value)); }
};

// Integer fields of every width: their value is a whole number within the type's range.
class TIntegerField : public TField {
 public:
  explicit TIntegerField(TComponent* owner) : TIntegerField(owner, ftInteger) {}
  int DataSize() const final {
    switch (DataType()) {
      case ftSmallint:
      case ftWord: return 2;
      case ftLargeint: return 8;
      default: return 4;
    }
  }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int64_t AsInteger() const override;
  void SetAsInteger(int64_t value) override;
  double AsFloat() const override { return static_cast<double>(AsInteger()); }
  void SetAsFloat(double value) override;

 protected:
  TIntegerField(TComponent* owner, TFieldType type) : TField(owner, type) {}
  Variant AsVariantValue() const override { return Variant::FromInteger(AsInteger()); }
  void SetVariantValue(const Variant& value) override;
};

class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(TComponent* owner) : TIntegerField(owner, ftSmallint) {}
};
class TWordField : public TIntegerField {
 public:
  explicit TWordField(TComponent* owner) : TIntegerField(owner, ftWord) {}
};
class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(TComponent* owner) : TIntegerField(owner, ftAutoInc) {}
};
class TLargeintField : public TIntegerField {
 public:
  explicit TLargeintField(TComponent* owner) : TIntegerField(owner, ftLargeint) {}
};

class TFloatField : public TField {
 public:
  explicit TFloatField(TComponent* owner) : TFloatField(owner, ftFloat) {}
  int DataSize() const final { return 8; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int64_t AsInteger() const override;
  void SetAsInteger(int64_t value) override { SetAsFloat(static_cast<double>(value)); }
  double AsFloat() const override;
  void SetAsFloat(double value) override;

 protected:
  TFloatField(TComponent* owner, TFieldType type) : TField(owner, type) {}
  Variant AsVariantValue() const override { return Variant::FromDouble(AsFloat()); }
  void SetVariantValue(const Variant& value) override {
    if (value.VarType() == varString)
      SetAsString(value.AsString());
    else
      SetAsFloat(VarToReal(value));
  }
};

class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(TComponent* owner) : TFloatField(owner, ftCurrency) {}
};

// Held as a 32-bit -1 / 0, as the Btrieve drivers deliver logical values.
class TBooleanField : public TField {
 public:
  explicit TBooleanField(TComponent* owner) : TField(owner, ftBoolean) {}
  int DataSize() const final { return 4; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  int64_t AsInteger() const override { return AsBoolean() ? 1 : 0; }
  void SetAsInteger(int64_t value) override { SetAsBoolean(value != 0); }

 protected:
  Variant AsVariantValue() const override { return Variant::FromBool(AsBoolean()); }
  void SetVariantValue(const Variant& value) override { SetAsBoolean(VarToBool(value)); }
};

// ftDateTime (double milliseconds), ftDate (int32 day) and ftTime (int32 milliseconds).
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TComponent* owner) : TDateTimeField(owner, ftDateTime) {}
  int DataSize() const final { return DataType() == ftDateTime ? 8 : 4; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;
  double AsFloat() const override { return AsDateTime(); }
  void SetAsFloat(double value) override { SetAsDateTime(value); }

 protected:
  TDateTimeField(TComponent* owner, TFieldType type) : TField(owner, type) {}
  Variant AsVariantValue() const override { return Variant::FromDate(AsDateTime()); }
  void SetVariantValue(const Variant& value) override;
};
class TDateField : public TDateTimeField {
 public:
  explicit TDateField(TComponent* owner) : TDateTimeField(owner, ftDate) {}
};
class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(TComponent* owner) : TDateTimeField(owner, ftTime) {}
};

// Raw bytes of a fixed size; the value as text is the bytes themselves.
class TBytesField : public TField {
 public:
  explicit TBytesField(TComponent* owner) : TField(owner, ftBytes) {}
  int DataSize() const final { return Size(); }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;

 protected:
  Variant AsVariantValue() const override { return Variant::FromString(AsString()); }
  void SetVariantValue(const Variant& value) override { SetAsString(VarToStr(value)); }
};

// ftBlob, ftMemo and ftGraphic: contents move through the dataset's blob stream.
class TBlobField : public TField {
 public:
  explicit TBlobField(TComponent* owner) : TBlobField(owner, ftBlob) {}
  TFieldType BlobType() const { return DataType(); }
  // Set by a stream that wrote the contents in this edit; cleared when the edit ends.
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }
  bool Transliterate = false;
  bool IsBlob() const { return true; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  void FreeBuffers() override { modified_ = false; }

 protected:
  TBlobField(TComponent* owner, TFieldType type) : TField(owner, type) {}
  Variant AsVariantValue() const override { return Variant::FromString(AsString()); }
  void SetVariantValue(const Variant& value) override { SetAsString(VarToStr(value)); }

 private:
  bool modified_ = false;
};
class TMemoField : public TBlobField {
 public:
  explicit TMemoField(TComponent* owner) : TBlobField(owner, ftMemo) { Transliterate = true; }
};
class TGraphicField : public TBlobField {
 public:
  explicit TGraphicField(TComponent* owner) : TBlobField(owner, ftGraphic) {}
};

// The field class for a field type; nullptr for the types no field class serves here (BCD,
// ADT, arrays, references, nested datasets and the rest).
std::unique_ptr<TField> CreateFieldOfType(TFieldType type, TComponent* owner);

// A dataset's fields, in order. It does not own them.
class TFields {
 public:
  explicit TFields(TDataSet* dataSet) : dataSet_(dataSet) {}
  int Count() const { return static_cast<int>(fields_.size()); }
  TField* Fields(int index) const;
  TField* operator[](int index) const { return Fields(index); }
  // Without regard to case; nullptr when missing.
  TField* FindField(const std::string& name) const;
  // Raises "Field '%s' not found".
  TField* FieldByName(const std::string& name) const;
  // The data field with that FieldNo, or nullptr.
  TField* FieldByNumber(int fieldNo) const;
  int IndexOf(const TField* field) const;
  void Add(TField* field);
  void Remove(TField* field);
  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }
  // Moves whenever a field comes, goes or is renamed: what was found by name before must be
  // looked up again.
  uint64_t Version() const { return version_; }
  void Renamed() { ++version_; }

 private:
  TDataSet* dataSet_;
  std::vector<TField*> fields_;
  uint64_t version_ = 0;
};

class TFieldDef : public TCollectionItem {
 public:
  TFieldDef(TFieldDefs* owner);
  ~TFieldDef() override;

  std::string Name;
  TFieldType DataType = ftUnknown;
  int Size = 0;
  int Precision = 0;
  int FieldNo = 0;
  TFieldAttributes Attributes = 0;
  bool InternalCalcField = false;
  bool Required() const { return (Attributes & faRequired) != 0; }
  // Made on first use.
  TFieldDefs& ChildDefs();
  bool HasChildDefs() const { return childDefs_ != nullptr; }
  // A field of the definition's type, named, sized and marked as the definition says, in the
  // dataset of the definitions; "Field '%s' is of an unknown type" when no class serves it.
  TField* CreateField(TComponent* owner);

 private:
  TFieldDefs* owner_;
  std::unique_ptr<TFieldDefs> childDefs_;
};

class TFieldDefs : public TCollection {
 public:
  explicit TFieldDefs(TDataSet* dataSet) : dataSet_(dataSet) {}
  TDataSet* DataSet() const { return dataSet_; }
  TFieldDef* Items(int index) const { return static_cast<TFieldDef*>(TCollection::Items(index)); }
  TFieldDef* AddFieldDef() { return new TFieldDef(this); }
  TFieldDef* Add(const std::string& name, TFieldType type, int size = 0, bool required = false);
  // Without regard to case; -1 when missing.
  int IndexOf(const std::string& name) const;
  // Raises "Field '%s' not found".
  TFieldDef* Find(const std::string& name) const;
  bool Updated = false;
  bool HiddenFields = false;
  // Has the dataset build the definitions when they are out of date.
  void Update();

 protected:
  void ItemsChanged() override;

 private:
  TDataSet* dataSet_;
};

class TIndexDefs;

class TIndexDef : public TCollectionItem {
 public:
  explicit TIndexDef(TIndexDefs* owner);
  std::string Name, Fields, DescFields, Source, Expression;
  TIndexOptions Options = 0;
};

class TIndexDefs : public TCollection {
 public:
  explicit TIndexDefs(TDataSet* dataSet) : dataSet_(dataSet) {}
  TIndexDef* Items(int index) const { return static_cast<TIndexDef*>(TCollection::Items(index)); }
  TIndexDef* AddIndexDef();
  TIndexDef* Add(const std::string& name, const std::string& fields, TIndexOptions options);
  // -1 when missing; names compare without regard to case.
  int IndexOf(const std::string& name) const;
  // Raises "Index '%s' not found".
  TIndexDef* Find(const std::string& name) const;
  // The plain (not descending, not expression) index whose fields are exactly these, else the
  // first whose fields start with them; case-insensitive asks for an index that ignores case.
  TIndexDef* GetIndexForFields(const std::string& fields, bool caseInsensitive);
  // GetIndexForFields without case; raises "No index for fields '%s'" when there is none.
  TIndexDef* FindIndexForFields(const std::string& fields);
  bool Updated = false;
  // Has the dataset read the definitions when they are out of date.
  void Update();
  // The definitions of source in place of these (one change).
  void Assign(const TIndexDefs& source);

 protected:
  void ItemsChanged() override;

 private:
  TDataSet* dataSet_;
};

// A table-level check: the server's (imported) and the application's (custom) constraint
// text and the message shown when it fails.
class TCheckConstraint : public TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;
  std::string ImportedConstraint, CustomConstraint, ErrorMessage;
};

class TCheckConstraints : public TCollection {
 public:
  TCheckConstraint* Items(int index) const { return static_cast<TCheckConstraint*>(TCollection::Items(index)); }
  TCheckConstraint* Add() { return new TCheckConstraint(this); }
};
