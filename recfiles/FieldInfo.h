// Field descriptions: one object per field of a record layout. Each knows its name, its
// 1-based position and width in the record, and how its raw bytes convert to and from text,
// numbers and dates. The global change program reads and writes records only through these.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "classlib/DateUtils.h"
#include "classlib/Variants.h"

class TControl;
class TMVFileStructure;

// How a field is shown in an attached control.
enum TFieldDisplayKind : uint8_t {
  fdDateEdit = 0,
  fdTextEdit = 1,
  fdNumber = 4,
  fdHidden = 5,
};

// Abstract base; only the three kinds below are ever created. An access a kind does not
// support raises the silent EAbort whose whole message is the access's name.
class TFieldInfo {
 public:
  virtual ~TFieldInfo() = default;

  virtual int64_t GetAsInt64() const;            // 0
  virtual void SetSize(int32_t n);               // 1
  virtual Variant GetAsVariant() const;          // 2
  virtual void SetAsVariant(const Variant& v);   // 3
  virtual double GetAsFloat() const;             // 4
  virtual void SetAsFloat(double x);             // 5
  virtual std::string GetAsString() const;       // 6
  virtual void SetAsString(const std::string& s);  // 7
  virtual TDateTime GetAsDate() const;           // 8
  virtual void SetAsDate(double d);              // 9

  // The field's bytes as they stand in the record; Size bytes after SetSize.
  std::string Value;
  // Several fields of one layout may share a name; they are told apart by index.
  std::string FieldName;
  uint8_t DisplayKind = 0;
  // The control the layout shows the field in when it unpacks with ShowInControls; not owned.
  TControl* Control = nullptr;
  int32_t Size = 0;
  int32_t Offset = 0;  // 1-based position of the first byte in the record
  std::string DisplayFormat;

 protected:
  TFieldInfo() = default;
};

// Fixed-width text, handed out and taken exactly as it stands (no trimming, no padding).
class TStringFieldInfo : public TFieldInfo {
 public:
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& v) override;
  std::string GetAsString() const override;
  void SetAsString(const std::string& s) override;
};

// The product's six-character file date YYMMDD, YY = year - 1980; blanks are no date.
class TDateFieldInfo : public TFieldInfo {
 public:
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& v) override;
  void SetAsString(const std::string& s) override;
  // The stored date; the current date and time when the field holds no valid date.
  TDateTime GetAsDate() const override;
  // Dates outside 1980-2079, which six characters cannot hold, leave the field unchanged.
  void SetAsDate(double d) override;

  // The date in the order of the system's short date format with the system's date
  // separator, with a four-digit year when that format has one. Day and month are shown as
  // stored, also when they name no calendar day. Raise EConvertError when the year
  // characters are not two digits (blank fields give blanks).
  std::string GetDisplayText();
  std::string GetShortDisplayText();

  std::string DisplayText;  // the last text built by the two routines above
  char DateOrder = 'D';     // 'D', 'M' or 'Y', from the short date format at creation
  bool FourDigitYear = false;
};

// Packed decimal: 2*Size-1 digits, two per byte high nibble first, and a sign nibble last
// (15 positive, anything else negative; 13 is written for negative values).
class TPacDecFieldInfo : public TFieldInfo {
 public:
  // The stored digits as an integer, i.e. the value times 10^Decimals.
  int64_t GetAsInt64() const override;
  void SetSize(int32_t n) override;
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& v) override;
  // Raises EAbort naming the field when a digit nibble is above 9.
  double GetAsFloat() const override;
  // Raises EAbort "Value exceeds allowable range." and keeps the old bytes when x does not
  // fit (more than 0.004 above the largest stored value); rounds half away from zero to
  // Decimals places from x's first 15 significant digits; zero is always stored positive.
  void SetAsFloat(double x) override;
  // The stored value with its sign turned, as SetAsFloat(-x) stores it after SetAsFloat(x):
  // a zero is stored positive. Raises EAbort naming the field for a digit nibble above 9.
  void Negate();

  int32_t Decimals = 0;
};

// Widest packed field the codec takes: 15 digits, as many as a double holds exactly.
constexpr int32_t kMaxPackedSize = 8;

// The field constructors: create the field, fill it, store it at index in the layout and
// return it. Only the layout catalogue calls them.
std::shared_ptr<TFieldInfo> AddStringField(TMVFileStructure& layout, const std::string& name,
                                           int index, uint8_t displayKind, int32_t offset,
                                           int32_t size);
// Raises EAbort for a size outside 1..kMaxPackedSize.
std::shared_ptr<TFieldInfo> AddPacDecField(TMVFileStructure& layout, const std::string& name,
                                           int index, uint8_t displayKind, int32_t decimals,
                                           int32_t offset, int32_t size);
std::shared_ptr<TFieldInfo> AddDateField(TMVFileStructure& layout, const std::string& name,
                                         int index, uint8_t displayKind, int32_t offset,
                                         int32_t size);
