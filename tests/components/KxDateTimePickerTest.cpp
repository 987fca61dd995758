/*
 * Tests a data-aware date-time picker: how SetDate and SetDateTime change its value and text, the
 * MinDate and MaxDate limits, time-only and date-only detection from a linked field, format
 * resolution and expansion, the format-token parser, edit permission, and which token is selected
 * after a change. Each test gets a fresh fixture with an M/d/yyyy short date format, a field link,
 * a form and a picker placed on that form. Members are built in the order declared, so the form
 * exists before the picker that takes it, and they are destroyed in reverse.
 */
#include "components/KxDateTimePicker.h"

#include <gtest/gtest.h>

#include "platform/Locale.h"

namespace {

const TDateTime kDay = EncodeDate(2026, 12, 12);
// kSixPm is the fraction 0.75 of a day.
const TDateTime kSixPm = EncodeTime(18, 0, 0, 0);

class KxDateTimePickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::LocaleFacts facts;
    facts.shortDateFormat = "M/d/yyyy";
    facts.dateSeparator = '/';
    platform::SetLocaleFacts(facts);
  }
  void TearDown() override { platform::ResetLocaleFacts(); }

  // Expects SetDate to refuse value with the given message, leaving value, text and the
  // user's Modified flag as they were.
  void ExpectRefused(TDateTime value, const std::string& message) {
    const TDateTime before = picker.DateTime();
    const std::string text = picker.Text();
    // Modified is set first so the check below shows that a refused call leaves it true.
    picker.Modified = true;
    try {
      picker.SetDate(value);
      // ADD_FAILURE is used rather than FAIL, so the state checks below still run when nothing is
      // thrown.
      ADD_FAILURE() << "no exception";
    } catch (const EDateTimeError& e) {
      EXPECT_EQ(e.Message(), message);
    }
    EXPECT_EQ(picker.DateTime(), before);
    EXPECT_EQ(picker.Text(), text);
    EXPECT_TRUE(picker.Modified);
  }

  // The field a test links; it outlives the picker that points at it.
  TkxDateTimeFieldLink field;
  TForm form_{"Form1"};
  TkxDBDateTimePicker picker{form_, "DateEdit1"};
};

TEST_F(KxDateTimePickerTest, SetDateReplacesTheDayAndKeepsTheTime) {
  picker.SetDateTime(kDay + kSixPm);
  EXPECT_EQ(picker.Text(), "12/12/2026 6:00:00 PM");
  // Only the day of the argument is taken: its 0.25 is dropped and the picker's 0.75 is kept.
  picker.SetDate(kDay + 1 + 0.25);
  EXPECT_EQ(picker.DateTime(), kDay + 1 + kSixPm);
  EXPECT_EQ(picker.Text(), "12/13/2026 6:00:00 PM");
}

TEST_F(KxDateTimePickerTest, SetDateOfTheSameDayChangesNothing) {
  picker.SetDateTime(kDay + kSixPm);
  picker.Modified = true;
  picker.SetDate(kDay + 0.25);
  EXPECT_EQ(picker.DateTime(), kDay + kSixPm);
  EXPECT_EQ(picker.Text(), "12/12/2026 6:00:00 PM");
  EXPECT_TRUE(picker.Modified);
}

TEST_F(KxDateTimePickerTest, SetDateOutsideTheLimitsRaisesAndKeepsTheOldValue) {
  picker.MaxDate = EncodeDate(2026, 12, 31);
  picker.MinDate = EncodeDate(2026, 1, 1);
  picker.SetDateTime(kDay + kSixPm);
  // The limit in the message is written in the locale's short date format.
  ExpectRefused(EncodeDate(2027, 1, 1), "Date exceeds maximum of 12/31/2026");
  ExpectRefused(EncodeDate(2025, 12, 31), "Date is less than minimum of 1/1/2026");
}

TEST_F(KxDateTimePickerTest, TheMaximumDayIsAcceptedWhateverTheTimeOfDay) {
  picker.MaxDate = EncodeDate(2026, 12, 31);
  picker.SetDateTime(kDay + kSixPm);
  // Limits compare whole days, so MaxDate plus 18:00, numerically above MaxDate, is accepted.
  picker.SetDate(picker.MaxDate);
  EXPECT_EQ(picker.DateTime(), picker.MaxDate + kSixPm);
  EXPECT_EQ(picker.Text(), "12/31/2026 6:00:00 PM");
}

TEST_F(KxDateTimePickerTest, SetDateTimeOutsideTheLimitsKeepsTheOldValue) {
  picker.MaxDate = EncodeDate(2026, 12, 31);
  picker.SetDateTime(kDay);
  // SetDateTime checks the limits too and, when it raises, keeps both the value and the text.
  EXPECT_THROW(picker.SetDateTime(EncodeDate(2027, 2, 1) + kSixPm), EDateTimeError);
  EXPECT_EQ(picker.DateTime(), kDay);
  EXPECT_EQ(picker.Text(), "12/12/2026");
}

TEST_F(KxDateTimePickerTest, AReadOnlyFieldIsShownWithoutLimitChecks) {
  field.ReadOnly = true;
  picker.Field = &field;
  picker.MaxDate = EncodeDate(2026, 12, 31);
  // With a read-only field, a value past MaxDate is shown without raising.
  picker.SetDateTime(EncodeDate(2027, 2, 1));
  EXPECT_EQ(picker.Text(), "2/1/2027");
}

TEST_F(KxDateTimePickerTest, SetDateZeroEmptiesAnUnlinkedControl) {
  picker.SetDateTime(kDay + kSixPm);
  // With no field linked, 0 means no value and shows as empty text.
  picker.SetDate(0);
  EXPECT_EQ(picker.DateTime(), 0);
  EXPECT_EQ(picker.Text(), "");
}

TEST_F(KxDateTimePickerTest, ATimeOnlyControlIgnoresSetDate) {
  // a date-time field shown as a time
  field.DisplayFormat = "hh:nn";
  picker.Field = &field;
  picker.SetDateTime(kDay + kSixPm);
  ASSERT_TRUE(picker.IsTimeOnly());
  // A time-only control keeps its value whatever day SetDate is given.
  picker.SetDate(kDay + 5);
  EXPECT_EQ(picker.DateTime(), kDay + kSixPm);
  EXPECT_EQ(picker.Text(), "18:00");

  TkxDBDateTimePicker unbound(form_, "DateEdit2");
  unbound.UnboundKind = dtkTime;
  unbound.SetDateTime(kSixPm);
  unbound.SetDate(kDay);
  EXPECT_EQ(unbound.DateTime(), kSixPm);
  // The unbound time kind shows its value in the short time format.
  EXPECT_EQ(unbound.Text(), "6:00 PM");
}

TEST_F(KxDateTimePickerTest, SettingAValueKeepsTheUsersModifiedFlag) {
  picker.Modified = true;
  picker.SetDateTime(kDay);
  EXPECT_EQ(picker.Text(), "12/12/2026");
  EXPECT_TRUE(picker.Modified);
}

TEST_F(KxDateTimePickerTest, TimeOnlyFollowsTheFieldTypeAndTheFormat) {
  picker.Field = &field;
  struct Case { int type; const char* format; bool timeOnly; bool dateOnly; };
  // In these cases a date field is date-only and a time field is time-only whatever the format; a
  // date-time field is time-only when its format shows a time but no date part, with quoted text
  // not counting.
  for (const Case& c : {Case{kxftDateTime, "", false, false}, Case{kxftDateTime, "hh:mm", true, false},
                        Case{kxftDateTime, "'day' t", true, false},
                        Case{kxftDateTime, "dd hh:mm", false, false},
                        Case{kxftDateTime, "c", false, false}, Case{kxftDate, "hh:mm", false, true},
                        Case{kxftTime, "dd/mm/yyyy", true, false}}) {
    field.DataType = c.type;
    field.DisplayFormat = c.format;
    EXPECT_EQ(picker.IsTimeOnly(), c.timeOnly) << c.type << " " << c.format;
    EXPECT_EQ(picker.IsDateOnly(), c.dateOnly) << c.type << " " << c.format;
  }
}

TEST_F(KxDateTimePickerTest, ResolveFormatPrefersOwnThenFieldThenTheKindsDefault) {
  struct Case { TkxDateTimeKind kind; bool longFormat; const char* own; const char* resolved; };
  for (const Case& c : {Case{dtkDateTime, false, "", "c"},
                        Case{dtkDateTime, true, "", "dddd, MMMM d, yyyy h:mm:ss AMPM"},
                        Case{dtkDate, false, "", "M/d/yyyy"},
                        Case{dtkDate, true, "", "dddd, MMMM d, yyyy"},
                        Case{dtkTime, false, "", "h:mm AMPM"},
                        Case{dtkTime, true, "", "h:mm:ss AMPM"},
                        Case{dtkDate, true, "yy-mm-dd", "yy-mm-dd"}}) {
    picker.UnboundKind = c.kind;
    picker.LongFormat = c.longFormat;
    picker.DisplayFormat = c.own;
    // The picker's own format wins, then the field's; only when passed true does it fall back to
    // the kind's default, short or long according to LongFormat.
    EXPECT_EQ(picker.ResolveFormat(true), c.resolved) << c.kind << c.longFormat << c.own;
  }
  picker.DisplayFormat.clear();
  // Passed false with no own or field format, ResolveFormat returns empty instead of a default.
  EXPECT_EQ(picker.ResolveFormat(false), "");
  field.DisplayFormat = "dd.mm.yyyy";
  picker.Field = &field;
  EXPECT_EQ(picker.ResolveFormat(false), "dd.mm.yyyy");
  picker.DisplayFormat = "mm/yy";
  EXPECT_EQ(picker.ResolveFormat(true), "mm/yy");
}

TEST_F(KxDateTimePickerTest, ExpandDisplayFormatSpellsOutNamedFormats) {
  struct Case { const char* own; const char* expanded; };
  // Named formats are spelt out in the locale's terms: empty stands for c, which is short date
  // plus long time; ddddd and tt inside other text are replaced in place; T reads as t.
  for (const Case& c : {Case{"", "M/d/yyyy h:mm:ss AMPM"},
                        Case{"dddddd", "dddd, MMMM d, yyyy"},
                        Case{"ddddd 'at' tt", "M/d/yyyy 'at' h:mm:ss AMPM"},
                        Case{"T", "h:mm AMPM"}}) {
    picker.DisplayFormat = c.own;
    EXPECT_EQ(picker.ExpandDisplayFormat(), c.expanded) << c.own;
  }
}

TEST_F(KxDateTimePickerTest, DisplayText) {
  EXPECT_EQ(picker.DisplayText(0.75), "");  // no day: nothing to show
  picker.LongFormat = true;
  EXPECT_EQ(picker.DisplayText(kDay), "Saturday, December 12, 2026");
  EXPECT_EQ(picker.DisplayText(kDay + kSixPm), "Saturday, December 12, 2026 6:00:00 PM");
  picker.UnboundKind = dtkTime;
  // With the time kind, 0 is midnight and is shown.
  EXPECT_EQ(picker.DisplayText(0), "12:00:00 AM");
  EXPECT_EQ(picker.DisplayText(kSixPm), "6:00:00 PM");
}

TEST_F(KxDateTimePickerTest, GetFormatToken) {
  struct Case { char letter; const char* format; size_t at; const char* token; size_t next; };
  // The run of the letter starting at pos, matched in either case, is returned and pos is moved
  // past it. One or two m right after a colon come back as n for minutes, while mmm, or m after a
  // space, stay as they are. The am/pm forms are taken whole. A letter not at pos, or pos at the
  // end, gives empty and leaves pos unchanged.
  for (const Case& c : {Case{'m', "hh:mm", 3, "nn", 5}, Case{'M', "h:M", 2, "n", 3},
                        Case{'m', "mm/dd", 0, "mm", 2}, Case{'m', "h mm", 2, "mm", 4},
                        Case{'M', "hh:mmm", 3, "mmm", 6}, Case{'y', "YYyy", 0, "YYyy", 4},
                        Case{'A', "hh:mm AM/PM", 6, "AM/PM", 11}, Case{'a', "h a/p", 2, "a/p", 5},
                        Case{'a', "h ampm", 2, "ampm", 6}, Case{'a', "aa", 0, "aa", 2},
                        Case{'d', "mm", 0, "", 0}, Case{'d', "d", 1, "", 1}}) {
    size_t pos = c.at;
    EXPECT_EQ(TkxDBDateTimePicker::GetFormatToken(c.letter, c.format, pos), c.token) << c.format;
    EXPECT_EQ(pos, c.next) << c.format;
  }
  EXPECT_TRUE(TkxDBDateTimePicker::HasAmPm("h:mm AMPM"));
  EXPECT_TRUE(TkxDBDateTimePicker::HasAmPm("h:mm a/p"));
  EXPECT_FALSE(TkxDBDateTimePicker::HasAmPm("hh:mm"));
}

TEST_F(KxDateTimePickerTest, CanModify) {
  // With no field linked, only the picker's own ReadOnly decides.
  EXPECT_TRUE(picker.CanModify());
  picker.ReadOnly = true;
  EXPECT_FALSE(picker.CanModify());
  picker.ReadOnly = false;
  picker.Field = &field;
  struct Case { bool fieldReadOnly, canModify, editing, autoEdit, result; };
  // When linked, the field must not be read-only and its dataset must allow changes; it must also
  // be editing already or allow AutoEdit.
  for (const Case& c : {Case{false, true, false, true, true}, Case{false, true, false, false, false},
                        Case{false, true, true, false, true}, Case{true, true, true, true, false},
                        Case{false, false, true, true, false}}) {
    field.ReadOnly = c.fieldReadOnly;
    field.DataSetCanModify = c.canModify;
    field.Editing = c.editing;
    field.AutoEdit = c.autoEdit;
    EXPECT_EQ(picker.CanModify(), c.result)
        << c.fieldReadOnly << c.canModify << c.editing << c.autoEdit;
  }
}

TEST_F(KxDateTimePickerTest, TheTokenUnderTheCaretIsSelected) {
  picker.SetDateTime(kDay + kSixPm);  // "12/12/2026 6:00:00 PM"
  // Setting a value selects the first token, the month 12.
  EXPECT_EQ(picker.SelStart(), 0u);
  EXPECT_EQ(picker.SelLength(), 2u);
  struct Case { size_t caret; size_t start; size_t length; };
  // Each caret picks the token it is in or just after: 4 and 5 give the day at 3, 6 the year, 11
  // the hour 6 and 19 the PM; 40, past the end, gives the last token.
  for (const Case& c : {Case{4, 3, 2}, Case{5, 3, 2}, Case{6, 6, 4}, Case{11, 11, 1},
                        Case{19, 19, 2}, Case{40, 19, 2}}) {
    picker.SetCaret(c.caret);
    // SetDate rewrites the text and selects again the token that held the caret.
    picker.SetDate(kDay + 1);  // "12/13/2026 6:00:00 PM"
    EXPECT_EQ(picker.SelStart(), c.start) << c.caret;
    EXPECT_EQ(picker.SelLength(), c.length) << c.caret;
    // The day is set back so each case starts from the same text.
    picker.SetDate(kDay);
  }
}

}  // namespace
