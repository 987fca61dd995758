/*
 * Implements the typed fields of a dataset, the list that holds them, and the field and index
 * definitions they are built from. A field attaches to a dataset through SetDataSet, which enters
 * it in the dataset's TFields list, and reads or writes its value as raw bytes through a value
 * buffer and the dataset's SetFieldData. Each subclass converts those bytes to and from strings,
 * integers, floats, booleans or dates, and the base class raises an access error for any
 * conversion a subclass does not override. TFieldDef::CreateField turns a definition into a field
 * with CreateFieldOfType. The definition collections fill themselves from the dataset once, when
 * Update is called.
 */
#include "classlib/DbFields.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "classlib/Db.h"
#include "formats/Unaligned.h"

using unaligned::Load;
using unaligned::Store;

// ---------------------------------------------------------------------------------------
// TField

TField::TField(TComponent* owner) : TComponent(owner) {}

TField::TField(TComponent* owner, TFieldType type) : TComponent(owner), dataType_(type) {}

TField::~TField() {
  // Takes the field out of its dataset's list so the list keeps no pointer to a destroyed field.
  if (dataSet_) dataSet_->fields_.Remove(this);
}

void TField::SetDataSet(TDataSet* dataSet) {
  // Returning early when the dataset is unchanged keeps the duplicate-name check below from
  // finding this field itself.
  if (dataSet == dataSet_) return;
  if (dataSet_) {
    dataSet_->CheckInactive();
    dataSet_->fields_.Remove(this);
  }
  if (dataSet) {
    dataSet->CheckInactive();
    // Fields are found by name, so a dataset's fields each have their own.
    if (fieldName_.empty()) DatabaseError(dbmsg::FieldNameMissing, dataSet);
    // The checks all run before Add, so a field with an empty or clashing name is never entered in
    // the list.
    if (dataSet->FindField(fieldName_))
      DatabaseErrorFmt(dbmsg::DuplicateFieldName, {DisplayName()}, dataSet);
    dataSet->fields_.Add(this);
  }
  dataSet_ = dataSet;
}

void TField::SetFieldName(std::string name) {
  fieldName_ = std::move(name);
  // Lets the dataset's list react to the new name.
  if (dataSet_) dataSet_->fields_.Renamed();
}

// A detached field's full name is its plain field name.
std::string TField::FullName() const { return dataSet_ ? dataSet_->GetFieldFullName(const_cast<TField*>(this)) : fieldName_; }

// Gives -1 when the field is detached or absent from its dataset's list.
int TField::Index() const { return dataSet_ ? dataSet_->Fields().IndexOf(this) : -1; }

bool TField::CanModify() const {
  // A read-only or detached field can never be modified, whatever the dataset allows.
  if (readOnly_ || !dataSet_) return false;
  return dataSet_->CanModify();
}

bool TField::IsIndexField() const { return dataSet_ && dataSet_->GetIsIndexField(const_cast<TField*>(this)); }

bool TField::GetDataApart(void* buffer) const {
  // Only answers while Validate is running. A null validateValue_ means the proposed value is
  // null, so it returns false. A null buffer just reports whether a value is present; otherwise
  // DataSize bytes of the proposed value are copied into it.
  if (validating_) {
    if (!validateValue_) return false;
    if (buffer) std::memcpy(buffer, validateValue_, static_cast<size_t>(DataSize()));
    return true;
  }
  // Outside validation a detached field has no value to give, so this raises an error instead.
  DatabaseErrorFmt("Field '%s' has no dataset", {DisplayName()});
}

void TField::SetData(const void* buffer) {
  if (!dataSet_) DatabaseErrorFmt("Field '%s' has no dataset", {DisplayName()});
  dataSet_->SetFieldData(this, buffer);
}

void TField::AccessError(std::string_view typeName) const {
  // Each base accessor below ends in this error, which names the field and the type asked for;
  // subclasses override only the conversions they support.
  DatabaseErrorFmt(dbmsg::FieldAccessError, {DisplayName(), typeName});
}

std::string TField::AsString() const { AccessError("String"); }
void TField::SetAsString(const std::string&) { AccessError("String"); }
int64_t TField::AsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(int64_t) { AccessError("Integer"); }
double TField::AsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
bool TField::AsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
TDateTime TField::AsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(TDateTime) { AccessError("DateTime"); }
Variant TField::AsVariantValue() const { AccessError("Variant"); }
void TField::SetVariantValue(const Variant&) { AccessError("Variant"); }

void TField::SetValue(const Variant& value) {
  // An empty or null variant clears the field instead of going through the type's variant
  // conversion.
  if (VarIsEmptyOrNull(value))
    Clear();
  else
    SetVariantValue(value);
}

// These three dereference dataSet_ without a check, so the field must be attached before they are
// called.
Variant TField::OldValue() const { return dataSet_->GetStateFieldValue(dsOldValue, const_cast<TField*>(this)); }
Variant TField::NewValue() const { return dataSet_->GetStateFieldValue(dsNewValue, const_cast<TField*>(this)); }
void TField::SetNewValue(const Variant& value) { dataSet_->SetStateFieldValue(dsNewValue, this, value); }

void TField::Assign(const TField& source) {
  // A null source clears this field; any other value goes through Value and this field's own
  // variant conversion, so fields of different types can be assigned.
  if (source.IsNull())
    Clear();
  else
    SetValue(source.Value());
}

void TField::Validate(const void* buffer) {
  if (!OnValidate) return;
  // While the flag is set, reads through GetDataApart see the proposed buffer rather than the
  // stored value, so the handler can inspect the value before it is written.
  validating_ = true;
  validateValue_ = buffer;
  try {
    OnValidate(*this);
  } catch (...) {
    // Resets the flag before rethrowing, so a rejected value does not leave the field stuck in
    // validating mode.
    validating_ = false;
    throw;
  }
  validating_ = false;
}

// ---------------------------------------------------------------------------------------
// Strings

TStringField::TStringField(TComponent* owner) : TField(owner, ftString) { SetSize(20); }

std::string TStringField::AsString() const {
  char* buffer = reinterpret_cast<char*>(ValueBuffer(DataSize()));
  if (!GetData(buffer)) return {};
  // Writing at Size() requires the value buffer to hold at least Size()+1 bytes, as SetAsString
  // also assumes. For a field of size 20 holding "abc", strlen then gives 3.
  buffer[Size()] = '\0';
  // Translate answers the length of the text it converted (which keeps its length), never
  // taken past the field's buffer.
  const size_t length =
      Transliterate ? std::min(static_cast<size_t>(DataSet()->Translate(buffer, buffer, false)), static_cast<size_t>(Size()))
                    : std::strlen(buffer);
  return std::string(buffer, length);
}

void TStringField::SetAsString(const std::string& value) {
  char* buffer = reinterpret_cast<char*>(ValueBuffer(DataSize()));
  const size_t size = static_cast<size_t>(Size());
  // Zeroes Size()+1 bytes, so shorter text is zero-padded and always terminated.
  std::memset(buffer, 0, size + 1);
  const std::string_view text(value.c_str());  // up to a zero byte, as the buffer carries it
  // Text longer than the field is cut to Size(). With size 20, a 25-character string keeps its
  // first 20 characters, and "ab\0cd" stores only "ab".
  std::memcpy(buffer, text.data(), std::min(text.size(), size));
  if (Transliterate) DataSet()->Translate(buffer, buffer, true);
  SetData(buffer);
}

int64_t TStringField::AsInteger() const {
  const std::string text = AsString();
  try {
    // Leading and trailing blanks are trimmed before parsing, and a conversion error is raised
    // again naming the text and the field.
    return StrToInt(Trim(text));
  } catch (const EConvertError&) {
    DatabaseErrorFmt(dbmsg::InvalidIntegerValue, {text, DisplayName()});
  }
}

double TStringField::AsFloat() const {
  const std::string text = AsString();
  try {
    // Unlike AsInteger, the text is parsed untrimmed.
    return StrToFloat(text);
  } catch (const EConvertError&) {
    DatabaseErrorFmt(dbmsg::InvalidFloatValue, {text, DisplayName()});
  }
}

bool TStringField::AsBoolean() const {
  const std::string text = AsString();
  // Only the first character counts: "yes", "True" and "t" give true; "1", "no" and empty text
  // give false.
  return !text.empty() && (text[0] == 'T' || text[0] == 't' || text[0] == 'Y' || text[0] == 'y');
}

// ---------------------------------------------------------------------------------------
// Integers

int64_t TIntegerField::AsInteger() const {
  uint8_t* buffer = ValueBuffer(DataSize());
  // A null value reads as 0.
  if (!GetData(buffer)) return 0;
  // The stored width follows the data type: 2 bytes for ftSmallint and ftWord, 8 for ftLargeint,
  // and 4 for every other type.
  switch (DataType()) {
    case ftSmallint: return Load<int16_t>(buffer);
    case ftWord: return Load<uint16_t>(buffer);
    case ftLargeint: return Load<int64_t>(buffer);
    default: return Load<int32_t>(buffer);
  }
}

void TIntegerField::SetAsInteger(int64_t value) {
  int64_t low = INT32_MIN, high = INT32_MAX;
  switch (DataType()) {
    case ftSmallint: low = INT16_MIN, high = INT16_MAX; break;
    case ftWord: low = 0, high = UINT16_MAX; break;
    case ftLargeint: low = INT64_MIN, high = INT64_MAX; break;
    default: break;
  }
  // The range follows the data type, so a value is rejected before it is narrowed. For example,
  // 40000 fails for ftSmallint (above 32767), and -1 fails for ftWord (below 0); ftLargeint never
  // fails.
  if (value < low || value > high)
    DatabaseErrorFmt("%d is not a valid value for field '%s'. The allowed range is %d to %d",
                     {static_cast<long long>(value), DisplayName(), static_cast<long long>(low),
                      static_cast<long long>(high)});
  uint8_t* buffer = ValueBuffer(DataSize());
  switch (DataType()) {
    case ftSmallint: Store(buffer, static_cast<int16_t>(value)); break;
    case ftWord: Store(buffer, static_cast<uint16_t>(value)); break;
    case ftLargeint: Store(buffer, value); break;
    default: Store(buffer, static_cast<int32_t>(value)); break;
  }
  SetData(buffer);
}

std::string TIntegerField::AsString() const { return IsNull() ? std::string() : IntToStr(AsInteger()); }

void TIntegerField::SetAsString(const std::string& value) {
  // Empty text clears the field instead of being parsed.
  if (value.empty()) {
    Clear();
    return;
  }
  int64_t number;
  try {
    // A parse error is raised again with the original, untrimmed text.
    number = StrToInt(Trim(value));
  } catch (const EConvertError&) {
    DatabaseErrorFmt(dbmsg::InvalidIntegerValue, {value, DisplayName()});
  }
  SetAsInteger(number);
}

void TIntegerField::SetAsFloat(double value) {
  // nearbyint uses the current rounding mode; under the default round-to-nearest-even mode, 2.5
  // becomes 2 and 3.5 becomes 4.
  const double rounded = std::nearbyint(value);
  // The bounds keep the cast below within the int64 range. A NaN fails both comparisons, and the
  // negated test sends it to the error.
  if (!(rounded >= -9.2e18 && rounded <= 9.2e18))
    DatabaseErrorFmt(dbmsg::InvalidIntegerValue, {FloatToStr(value), DisplayName()});
  // SetAsInteger then applies the narrower range of the field's own type.
  SetAsInteger(static_cast<int64_t>(rounded));
}

void TIntegerField::SetVariantValue(const Variant& value) {
  // String variants take the text path, so an empty string clears the field rather than converting
  // to a number.
  if (value.VarType() == varString)
    SetAsString(value.AsString());
  else
    SetAsInteger(VarToInt(value));
}

// ---------------------------------------------------------------------------------------
// Floats

double TFloatField::AsFloat() const {
  uint8_t* buffer = ValueBuffer(DataSize());
  // The value is an 8-byte double; a null value reads as 0.0.
  return GetData(buffer) ? Load<double>(buffer) : 0.0;
}

void TFloatField::SetAsFloat(double value) {
  uint8_t* buffer = ValueBuffer(DataSize());
  Store(buffer, value);
  SetData(buffer);
}

// Rounds like TIntegerField::SetAsFloat, so 2.5 reads as 2.
int64_t TFloatField::AsInteger() const { return static_cast<int64_t>(std::nearbyint(AsFloat())); }

std::string TFloatField::AsString() const { return IsNull() ? std::string() : FloatToStr(AsFloat()); }

void TFloatField::SetAsString(const std::string& value) {
  // Empty text clears the field; other text is parsed untrimmed.
  if (value.empty()) {
    Clear();
    return;
  }
  double number;
  try {
    number = StrToFloat(value);
  } catch (const EConvertError&) {
    DatabaseErrorFmt(dbmsg::InvalidFloatValue, {value, DisplayName()});
  }
  SetAsFloat(number);
}

// ---------------------------------------------------------------------------------------
// Booleans

bool TBooleanField::AsBoolean() const {
  uint8_t* buffer = ValueBuffer(DataSize());
  // Only a stored 0 reads as false, so any other 32-bit value counts as true; a null value reads
  // as false.
  return GetData(buffer) && Load<int32_t>(buffer) != 0;
}

void TBooleanField::SetAsBoolean(bool value) {
  uint8_t* buffer = ValueBuffer(DataSize());
  // True is stored as -1, that is, all bits set.
  Store<int32_t>(buffer, value ? -1 : 0);
  SetData(buffer);
}

std::string TBooleanField::AsString() const {
  if (IsNull()) return {};
  return AsBoolean() ? "True" : "False";
}

void TBooleanField::SetAsString(const std::string& value) {
  // Matching ignores case and surrounding blanks, so " yes " sets true. Anything else, such as
  // "1", raises an error that quotes the untrimmed value.
  const std::string text = Trim(value);
  if (text.empty())
    Clear();
  else if (SameText(text, "True") || SameText(text, "T") || SameText(text, "Y") || SameText(text, "Yes"))
    SetAsBoolean(true);
  else if (SameText(text, "False") || SameText(text, "F") || SameText(text, "N") || SameText(text, "No"))
    SetAsBoolean(false);
  else
    DatabaseErrorFmt(dbmsg::InvalidBoolValue, {value, DisplayName()});
}

// ---------------------------------------------------------------------------------------
// Dates and times

TDateTime TDateTimeField::AsDateTime() const {
  uint8_t* buffer = ValueBuffer(DataSize());
  // A null value reads as 0.
  if (!GetData(buffer)) return 0;
  // ftDate stores only the 32-bit date part and reads it back with time 0; ftTime stores only the
  // 32-bit time part and reads it back with DateDelta as its date. Other types store the whole
  // timestamp as a double count of milliseconds.
  switch (DataType()) {
    case ftDate: return TimeStampToDateTime(TTimeStamp{0, Load<int32_t>(buffer)});
    case ftTime: return TimeStampToDateTime(TTimeStamp{Load<int32_t>(buffer), DateDelta});
    default: return TimeStampToDateTime(MSecsToTimeStamp(Load<double>(buffer)));
  }
}

void TDateTimeField::SetAsDateTime(TDateTime value) {
  uint8_t* buffer = ValueBuffer(DataSize());
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  switch (DataType()) {
    // Only one part of the timestamp survives for ftDate and ftTime, so storing then reading a
    // date and time drops the time or the date.
    case ftDate: Store<int32_t>(buffer, stamp.Date); break;
    case ftTime: Store<int32_t>(buffer, stamp.Time); break;
    default: Store<double>(buffer, TimeStampToMSecs(stamp)); break;
  }
  SetData(buffer);
}

std::string TDateTimeField::AsString() const {
  if (IsNull()) return {};
  switch (DataType()) {
    case ftDate: return DateToStr(AsDateTime());
    case ftTime: return TimeToStr(AsDateTime());
    default: return DateTimeToStr(AsDateTime());
  }
}

void TDateTimeField::SetAsString(const std::string& value) {
  // Blank text clears the field; any other text always raises the error below.
  if (Trim(value).empty()) {
    Clear();
    return;
  }
  // Text dates are read through the variant's number form only; forms hand over values.
  DatabaseErrorFmt("'%s' is not a valid date and time for field '%s'", {value, DisplayName()});
}

void TDateTimeField::SetVariantValue(const Variant& value) {
  // A string variant reaches SetAsString, so only blank text is accepted; other variants are taken
  // as a real date-time number.
  if (value.VarType() == varString)
    SetAsString(value.AsString());
  else
    SetAsDateTime(VarToReal(value));
}

// ---------------------------------------------------------------------------------------
// Bytes and blobs

std::string TBytesField::AsString() const {
  uint8_t* buffer = ValueBuffer(DataSize());
  if (!GetData(buffer)) return {};
  // Returns exactly DataSize bytes, embedded zero bytes included.
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(DataSize()));
}

void TBytesField::SetAsString(const std::string& value) {
  uint8_t* buffer = ValueBuffer(DataSize());
  const size_t size = static_cast<size_t>(DataSize());
  // Shorter input is zero-padded and longer input is cut to DataSize.
  std::memset(buffer, 0, size);
  std::memcpy(buffer, value.data(), std::min(value.size(), size));
  SetData(buffer);
}

std::string TBlobField::AsString() const {
  std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  // No stream reads as empty text.
  if (!stream) return {};
  // A negative reported size is clamped to 0, and the string is then shrunk to the bytes actually
  // read, with a negative read count giving empty text.
  std::string contents(static_cast<size_t>(std::max(stream->Size(), 0)), '\0');
  if (!contents.empty()) contents.resize(static_cast<size_t>(std::max(stream->Read(contents.data(), static_cast<int32_t>(contents.size())), 0)));
  return contents;
}

void TBlobField::SetAsString(const std::string& value) {
  std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(this, bmWrite);
  // Having no write stream is reported as the field being read-only.
  if (!stream) DatabaseErrorFmt(dbmsg::FieldReadOnly, {DisplayName()});
  stream->WriteBuffer(value.data(), static_cast<int32_t>(value.size()));
}

std::unique_ptr<TField> CreateFieldOfType(TFieldType type, TComponent* owner) {
  switch (type) {
    // Both string types share TStringField and differ only in the fixed-char flag.
    case ftString:
    case ftFixedChar: {
      auto field = std::make_unique<TStringField>(owner);
      field->SetFixedChar(type == ftFixedChar);
      return field;
    }
    case ftSmallint: return std::make_unique<TSmallintField>(owner);
    case ftInteger: return std::make_unique<TIntegerField>(owner);
    case ftWord: return std::make_unique<TWordField>(owner);
    case ftAutoInc: return std::make_unique<TAutoIncField>(owner);
    case ftLargeint: return std::make_unique<TLargeintField>(owner);
    case ftFloat: return std::make_unique<TFloatField>(owner);
    case ftCurrency: return std::make_unique<TCurrencyField>(owner);
    case ftBoolean: return std::make_unique<TBooleanField>(owner);
    case ftDate: return std::make_unique<TDateField>(owner);
    case ftTime: return std::make_unique<TTimeField>(owner);
    case ftDateTime: return std::make_unique<TDateTimeField>(owner);
    case ftBytes: return std::make_unique<TBytesField>(owner);
    case ftBlob: return std::make_unique<TBlobField>(owner);
    case ftMemo: return std::make_unique<TMemoField>(owner);
    case ftGraphic: return std::make_unique<TGraphicField>(owner);
    // Unlisted types give nullptr, which callers must check; on success the caller owns the new
    // field.
    default: return nullptr;
  }
}

// ---------------------------------------------------------------------------------------
// TFields

TField* TFields::Fields(int index) const {
  // Out-of-range indexes raise an error instead of reading past the vector.
  if (index < 0 || index >= Count()) DatabaseError(dbmsg::FieldIndexError, dataSet_);
  return fields_[static_cast<size_t>(index)];
}

TField* TFields::FindField(const std::string& name) const {
  // Linear search, ignoring case; the first match wins.
  for (TField* field : fields_)
    if (SameText(field->FieldName(), name)) return field;
  return nullptr;
}

TField* TFields::FieldByName(const std::string& name) const {
  TField* field = FindField(name);
  // The same as FindField, except that an absent name raises an error instead of returning
  // nullptr.
  if (!field) DatabaseErrorFmt(dbmsg::FieldNotFound, {name}, dataSet_);
  return field;
}

TField* TFields::FieldByNumber(int fieldNo) const {
  // Unlike FieldByName, an unknown number gives nullptr.
  for (TField* field : fields_)
    if (field->FieldNo() == fieldNo) return field;
  return nullptr;
}

int TFields::IndexOf(const TField* field) const {
  auto it = std::find(fields_.begin(), fields_.end(), field);
  return it == fields_.end() ? -1 : static_cast<int>(it - fields_.begin());
}

void TFields::Add(TField* field) {
  fields_.push_back(field);
  // version_ changes on every add or removal.
  ++version_;
}

void TFields::Remove(TField* field) {
  // Erases every occurrence of the pointer and bumps the version even when the field was not in
  // the list.
  fields_.erase(std::remove(fields_.begin(), fields_.end(), field), fields_.end());
  ++version_;
}

// ---------------------------------------------------------------------------------------
// Field definitions

TFieldDef::TFieldDef(TFieldDefs* owner) : TCollectionItem(owner), owner_(owner) {}
TFieldDef::~TFieldDef() = default;

TFieldDefs& TFieldDef::ChildDefs() {
  // Created on first use and bound to the same dataset as the parent collection.
  if (!childDefs_) childDefs_ = std::make_unique<TFieldDefs>(owner_->DataSet());
  return *childDefs_;
}

TField* TFieldDef::CreateField(TComponent* owner) {
  std::unique_ptr<TField> field = CreateFieldOfType(DataType, owner);
  if (!field) DatabaseErrorFmt(dbmsg::UnknownFieldType, {Name}, owner_->DataSet());
  // Size is copied only for the types whose storage depends on it; numeric, boolean and date
  // fields keep their own fixed sizes.
  if (DataType == ftString || DataType == ftFixedChar || DataType == ftBytes || DataType == ftBlob ||
      DataType == ftMemo || DataType == ftGraphic)
    field->SetSize(Size);
  // Name and flags are set before SetDataSet, which rejects an empty or duplicate name. If it
  // throws, the unique_ptr still frees the field.
  field->SetFieldName(Name);
  field->SetRequired(Required());
  field->SetReadOnly((Attributes & faReadonly) != 0);
  if (InternalCalcField) field->SetFieldKind(fkInternalCalc);
  field->SetDataSet(owner_->DataSet());
  return field.release();  // the owner component frees it
}

TFieldDef* TFieldDefs::Add(const std::string& name, TFieldType type, int size, bool required) {
  TFieldDef* def = AddFieldDef();
  def->Name = name;
  def->DataType = type;
  def->Size = size;
  // FieldNo is the collection's Count read after AddFieldDef.
  def->FieldNo = Count();
  if (required) def->Attributes |= faRequired;
  return def;
}

int TFieldDefs::IndexOf(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(Items(i)->Name, name)) return i;
  return -1;
}

TFieldDef* TFieldDefs::Find(const std::string& name) const {
  const int index = IndexOf(name);
  // An absent name raises an error, so Items is never called with -1.
  if (index < 0) DatabaseErrorFmt(dbmsg::FieldNotFound, {name}, dataSet_);
  return Items(index);
}

void TFieldDefs::Update() {
  // Runs at most once until Updated is cleared. Updated is set only after InitFieldDefs returns,
  // so a throw leaves the definitions to be read again.
  if (Updated || !dataSet_) return;
  // The guard lives for the whole of the InitFieldDefs call.
  TDataSet::TDefsReading reading(*dataSet_);
  dataSet_->InitFieldDefs();
  Updated = true;
}

void TFieldDefs::ItemsChanged() {
  // Detached definitions notify no one.
  if (dataSet_) dataSet_->NotifyDefChanged(this);
}

// ---------------------------------------------------------------------------------------
// Index definitions

TIndexDef::TIndexDef(TIndexDefs* owner) : TCollectionItem(owner) {}

TIndexDef* TIndexDefs::AddIndexDef() { return new TIndexDef(this); }

TIndexDef* TIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options) {
  TIndexDef* def = AddIndexDef();
  def->Name = name;
  def->Fields = fields;
  def->Options = options;
  return def;
}

int TIndexDefs::IndexOf(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(Items(i)->Name, name)) return i;
  return -1;
}

TIndexDef* TIndexDefs::Find(const std::string& name) const {
  const int index = IndexOf(name);
  if (index < 0) DatabaseErrorFmt(dbmsg::IndexNotFound, {name}, dataSet_);
  return Items(index);
}

TIndexDef* TIndexDefs::GetIndexForFields(const std::string& fields, bool caseInsensitive) {
  // Brings the index definitions up to date before searching them.
  Update();
  // Two passes: an exact field list wins over a prefix match in any position.
  for (bool exact : {true, false}) {
    for (int i = 0; i < Count(); ++i) {
      TIndexDef* def = Items(i);
      // Descending and expression indexes are never chosen, and a case-insensitive request accepts
      // only indexes marked ixCaseInsensitive.
      if (def->Options & (ixDescending | ixExpression)) continue;
      if (caseInsensitive && !(def->Options & ixCaseInsensitive)) continue;
      if (exact) {
        if (SameText(fields, def->Fields)) return def;
      } else if (def->Fields.size() >= fields.size() &&
                 SameText(fields, std::string_view(def->Fields).substr(0, fields.size())) &&
                 (def->Fields.size() == fields.size() || def->Fields[fields.size()] == ';')) {
        return def;
      }
    }
  }
  return nullptr;
}

TIndexDef* TIndexDefs::FindIndexForFields(const std::string& fields) {
  TIndexDef* def = GetIndexForFields(fields, false);
  // Same search as GetIndexForFields without case-insensitivity, but a miss raises an error
  // instead of returning nullptr.
  if (!def) DatabaseErrorFmt(dbmsg::NoIndexForFields, {fields}, dataSet_);
  return def;
}

void TIndexDefs::Update() {
  // Same once-only refresh as TFieldDefs::Update, filled by UpdateIndexDefs.
  if (Updated || !dataSet_) return;
  TDataSet::TDefsReading reading(*dataSet_);
  dataSet_->UpdateIndexDefs();
  Updated = true;
}

void TIndexDefs::ItemsChanged() {
  if (dataSet_) dataSet_->NotifyDefChanged(this);
}

void TIndexDefs::Assign(const TIndexDefs& source) {
  // Brackets the clear-and-refill in one update, and replaces any existing definitions with copies
  // of every property of the source items.
  BeginUpdate();
  Clear();
  for (int i = 0; i < source.Count(); ++i) {
    const TIndexDef* from = source.Items(i);
    TIndexDef* to = AddIndexDef();
    to->Name = from->Name;
    to->Fields = from->Fields;
    to->DescFields = from->DescFields;
    to->Source = from->Source;
    to->Expression = from->Expression;
    to->Options = from->Options;
  }
  EndUpdate();
}
