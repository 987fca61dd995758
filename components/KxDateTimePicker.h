// The date-time edit control of the component library, as far as setting a date into it goes:
// its value with minimum and maximum, the display format it resolves, the text it shows and
// the token the caret sits on. It is a control of its form, so that a record layout can show
// a date field in it; no backend draws it: Text, Modified and the selection stand for the edit
// box's own state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "classlib/DateUtils.h"
#include "classlib/ui/Forms.h"

// The dataset field types that decide a linked control's kind.
enum TkxDateFieldType : int { kxftDate = 9, kxftTime = 10, kxftDateTime = 11 };

// What the control reads of the dataset field it is linked to.
struct TkxDateTimeFieldLink {
  int DataType = kxftDateTime;
  std::string DisplayFormat;
  bool ReadOnly = false;          // the field's own read-only flag
  bool DataSetCanModify = true;   // the dataset accepts changes at all
  bool Editing = false;           // the dataset is in edit or insert state
  bool AutoEdit = true;           // the data source starts editing by itself
};

// The kind of an unlinked control.
enum TkxDateTimeKind { dtkDateTime = 0, dtkDate = 1, dtkTime = 2 };

class TkxDBDateTimePicker : public TControl {
 public:
  TkxDBDateTimePicker(TForm& owner, std::string name) : TControl(owner, std::move(name)) {}

  TDateTime MaxDate = 0;  // 0 = no limit
  TDateTime MinDate = 0;  // 0 = no limit
  std::string DisplayFormat;  // empty: the field's, else the kind's default
  bool LongFormat = false;
  TkxDateTimeKind UnboundKind = dtkDateTime;
  bool ReadOnly = false;  // the data link's read-only flag
  const TkxDateTimeFieldLink* Field = nullptr;
  bool Modified = false;  // the edit box's flag: set by typing, cleared when the text is set

  TDateTime DateTime() const { return dateTime_; }
  // Replaces the date part of the value and keeps its time of day; a time-only control
  // ignores it. Raises EDateTimeError outside MinDate..MaxDate and keeps the old value.
  void SetDate(TDateTime value);
  // Stores a whole value (0 = empty) and shows it. Raises EDateTimeError outside the limits
  // and keeps the old value.
  void SetDateTime(TDateTime value);

  const std::string& Text() const { return text_; }
  // As the edit box's text setter: clears Modified and keeps the caret within the text.
  void SetText(const std::string& text);
  size_t SelStart() const { return selStart_; }
  size_t SelLength() const { return selLength_; }
  // Places the caret (no selection), as a click would.
  void SetCaret(size_t position);

  bool IsTimeOnly() const;
  bool IsDateOnly() const;

  std::string DisplayText(TDateTime value) const;
  std::string ResolveFormat(bool withDefaults) const;
  std::string ExpandDisplayFormat() const;
  // The token of the given letter that starts at position (case-insensitive), and position
  // moved past it. "A" gives the whole AM/PM designator; an "m" or "mm" directly after an
  // hour and the time separator is minutes and comes back as "n" or "nn". Empty, with
  // position unchanged, when the letter does not stand there.
  static std::string GetFormatToken(char letter, std::string_view format, size_t& position);
  static bool HasAmPm(std::string_view format);
  bool CanModify() const;

 private:
  TkxDateTimeKind Kind() const;
  void CheckLimits(TDateTime value) const;
  void SelectCurrentToken();

  TDateTime dateTime_ = 0;
  std::string text_;
  size_t selStart_ = 0;
  size_t selLength_ = 0;
};
