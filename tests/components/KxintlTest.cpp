/*
 * Tests the localisation component TkxIntl and its global instance KxIntlGlobal. The component's
 * holders keep caption strings for the library's dialogs, alongside options such as button
 * captions and the check-box style. The member-pointer tables list each holder's strings, so
 * AllStrings can walk every string of any instance in one fixed order; Texts, DefaultTexts and
 * Customise build on that walk to compare whole instances, check the English defaults and fill an
 * instance with distinct values. The fixture installs a fresh global for each test and restores
 * the start-up one afterwards. The tests cover start-up and shut-down, ownership, and when a
 * connected instance copies its values into the global.
 */
#include "components/Kxintl.h"

#include "classlib/ui/Forms.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// The caption strings of each holder, in the order the form file keeps them.
const std::vector<std::string TkxUserMessagesIntl::*> kUserMessagesIntlStrings = {
    &TkxUserMessagesIntl::kxDBGridDiscardChanges, &TkxUserMessagesIntl::PictureValidateError,
    &TkxUserMessagesIntl::LocateNoMatches, &TkxUserMessagesIntl::LocateNoMoreMatches,
    &TkxUserMessagesIntl::MemoChangesWarning, &TkxUserMessagesIntl::RichEditExitWarning,
    &TkxUserMessagesIntl::RichEditClearWarning, &TkxUserMessagesIntl::FilterDlgNoCriteria,
    &TkxUserMessagesIntl::RecordViewExitWarning,
};
// Each table is a vector of pointers to std::string members of one holder type; applied to a
// holder, a pointer reaches that instance's string. A member left out of its table would escape
// every whole-instance check below and change the count of 202.
const std::vector<std::string TkxDBNavigatorIntlHints::*> kDBNavigatorIntlHintsStrings = {
    &TkxDBNavigatorIntlHints::FirstHint, &TkxDBNavigatorIntlHints::PriorHint,
    &TkxDBNavigatorIntlHints::NextHint, &TkxDBNavigatorIntlHints::LastHint,
    &TkxDBNavigatorIntlHints::InsertHint, &TkxDBNavigatorIntlHints::DeleteHint,
    &TkxDBNavigatorIntlHints::EditHint, &TkxDBNavigatorIntlHints::PostHint,
    &TkxDBNavigatorIntlHints::CancelHint, &TkxDBNavigatorIntlHints::RefreshHint,
    &TkxDBNavigatorIntlHints::PriorPageHint, &TkxDBNavigatorIntlHints::NextPageHint,
    &TkxDBNavigatorIntlHints::SaveBookmarkHint, &TkxDBNavigatorIntlHints::RestoreBookmarkHint,
    &TkxDBNavigatorIntlHints::RecordViewDialogHint, &TkxDBNavigatorIntlHints::LocateDialogHint,
    &TkxDBNavigatorIntlHints::FilterDialogHint, &TkxDBNavigatorIntlHints::SearchDialogHint,
};
// The navigator holder has one direct string; its hints form a separate holder, reached through
// Hints, with a table of its own.
const std::vector<std::string TkxDBNavigatorIntl::*> kDBNavigatorIntlStrings = {
    &TkxDBNavigatorIntl::ConfirmDeleteMessage,
};
const std::vector<std::string TkxFilterDialogIntl::*> kFilterDialogIntlStrings = {
    &TkxFilterDialogIntl::BtnViewSummary, &TkxFilterDialogIntl::BtnViewSummaryHint,
    &TkxFilterDialogIntl::ViewSummaryNotText, &TkxFilterDialogIntl::BtnNewSearch,
    &TkxFilterDialogIntl::BtnNewSearchHint, &TkxFilterDialogIntl::FieldOrderLabel,
    &TkxFilterDialogIntl::FieldOrderHint, &TkxFilterDialogIntl::AlphabeticLabel,
    &TkxFilterDialogIntl::LogicalLabel, &TkxFilterDialogIntl::AllFieldsLabel,
    &TkxFilterDialogIntl::SearchedFieldsLabel, &TkxFilterDialogIntl::StartingRangeLabel,
    &TkxFilterDialogIntl::EndingRangeLabel, &TkxFilterDialogIntl::StartingRangeHint,
    &TkxFilterDialogIntl::EndingRangeHint, &TkxFilterDialogIntl::BtnClearMin,
    &TkxFilterDialogIntl::BtnClearMax, &TkxFilterDialogIntl::BtnClearFilterValue,
    &TkxFilterDialogIntl::BtnClearMinHint, &TkxFilterDialogIntl::BtnClearMaxHint,
    &TkxFilterDialogIntl::BtnClearFilterValueHint, &TkxFilterDialogIntl::ByValueLabel,
    &TkxFilterDialogIntl::ByRangeLabel, &TkxFilterDialogIntl::FieldValueLabel,
    &TkxFilterDialogIntl::FieldValueHint, &TkxFilterDialogIntl::SearchTypeLabel,
    &TkxFilterDialogIntl::SearchTypeHint, &TkxFilterDialogIntl::MatchExactLabel,
    &TkxFilterDialogIntl::MatchStartLabel, &TkxFilterDialogIntl::MatchAnyLabel,
    &TkxFilterDialogIntl::CaseSensitiveLabel, &TkxFilterDialogIntl::CaseSensitiveHint,
    &TkxFilterDialogIntl::NonMatchingLabel, &TkxFilterDialogIntl::NonMatchingHint,
    &TkxFilterDialogIntl::SummaryFieldLabel, &TkxFilterDialogIntl::SummarySearchLabel,
    &TkxFilterDialogIntl::SummaryValueLabel, &TkxFilterDialogIntl::FieldsLabel,
    &TkxFilterDialogIntl::ValueRangeTabHint, &TkxFilterDialogIntl::AllSearchedTabHint,
};
// The menu and popup menu holders share member names such as EditCaption, but they are different
// types, so each needs its own table.
const std::vector<std::string TkxRichEditMenuLabels::*> kRichEditMenuLabelsStrings = {
    &TkxRichEditMenuLabels::FileCaption, &TkxRichEditMenuLabels::LoadCaption,
    &TkxRichEditMenuLabels::SaveAsCaption, &TkxRichEditMenuLabels::SaveExitCaption,
    &TkxRichEditMenuLabels::PrintCaption, &TkxRichEditMenuLabels::PageSetupCaption,
    &TkxRichEditMenuLabels::ExitCaption, &TkxRichEditMenuLabels::EditCaption,
    &TkxRichEditMenuLabels::UndoCaption, &TkxRichEditMenuLabels::CutCaption,
    &TkxRichEditMenuLabels::CopyCaption, &TkxRichEditMenuLabels::PasteCaption,
    &TkxRichEditMenuLabels::ClearCaption, &TkxRichEditMenuLabels::SelectallCaption,
    &TkxRichEditMenuLabels::FindCaption, &TkxRichEditMenuLabels::FindNextCaption,
    &TkxRichEditMenuLabels::ReplaceCaption, &TkxRichEditMenuLabels::InsertObjectCaption,
    &TkxRichEditMenuLabels::ViewCaption, &TkxRichEditMenuLabels::ToolbarCaption,
    &TkxRichEditMenuLabels::FormatBarCaption, &TkxRichEditMenuLabels::ViewStatusBarCaption,
    &TkxRichEditMenuLabels::OptionsCaption, &TkxRichEditMenuLabels::FormatCaption,
    &TkxRichEditMenuLabels::FontCaption, &TkxRichEditMenuLabels::BulletStyleCaption,
    &TkxRichEditMenuLabels::ParagraphCaption, &TkxRichEditMenuLabels::TabsCaption,
    &TkxRichEditMenuLabels::HelpCaption,
};
const std::vector<std::string TkxRichEditPopupMenuLabels::*> kRichEditPopupMenuLabelsStrings = {
    &TkxRichEditPopupMenuLabels::EditCaption, &TkxRichEditPopupMenuLabels::ViewCaption,
    &TkxRichEditPopupMenuLabels::CutCaption, &TkxRichEditPopupMenuLabels::CopyCaption,
    &TkxRichEditPopupMenuLabels::PasteCaption, &TkxRichEditPopupMenuLabels::FontCaption,
    &TkxRichEditPopupMenuLabels::BulletStyleCaption, &TkxRichEditPopupMenuLabels::BoldCaption,
    &TkxRichEditPopupMenuLabels::ItalicCaption, &TkxRichEditPopupMenuLabels::UnderlineCaption,
    &TkxRichEditPopupMenuLabels::ParagraphCaption, &TkxRichEditPopupMenuLabels::TabsCaption,
    &TkxRichEditPopupMenuLabels::FindCaption, &TkxRichEditPopupMenuLabels::ReplaceCaption,
    &TkxRichEditPopupMenuLabels::InsertObjectCaption,
};
// The paragraph and tab dialog holders sit inside the rich-edit holder and are walked after its
// own hints.
const std::vector<std::string TkxRichEditParagraphDlg::*> kRichEditParagraphDlgStrings = {
    &TkxRichEditParagraphDlg::ParagraphDlgCaption,
    &TkxRichEditParagraphDlg::IndentationGroupBoxCaption,
    &TkxRichEditParagraphDlg::LeftEditCaption, &TkxRichEditParagraphDlg::RightEditCaption,
    &TkxRichEditParagraphDlg::FirstLineEditCaption, &TkxRichEditParagraphDlg::AlignmentCaption,
    &TkxRichEditParagraphDlg::LeftEditHint, &TkxRichEditParagraphDlg::RightEditHint,
    &TkxRichEditParagraphDlg::FirstLineEditHint, &TkxRichEditParagraphDlg::SpacingGroupCaption,
    &TkxRichEditParagraphDlg::BeforeParagraphCaption,
    &TkxRichEditParagraphDlg::AfterParagraphCaption,
    &TkxRichEditParagraphDlg::WithinParagraphCaption,
    &TkxRichEditParagraphDlg::WithinParagraphAtCaption, &TkxRichEditParagraphDlg::AlignmentHint,
    &TkxRichEditParagraphDlg::AlignLeft, &TkxRichEditParagraphDlg::AlignRight,
    &TkxRichEditParagraphDlg::AlignCenter,
};
const std::vector<std::string TkxRichEditTabDlg::*> kRichEditTabDlgStrings = {
    &TkxRichEditTabDlg::TabDlgCaption, &TkxRichEditTabDlg::TabGroupBoxCaption,
    &TkxRichEditTabDlg::SetTabButtonCaption, &TkxRichEditTabDlg::ClearTabButtonCaption,
    &TkxRichEditTabDlg::ClearAllButtonCaption, &TkxRichEditTabDlg::TabPositionEditHint,
    &TkxRichEditTabDlg::ListBoxHint, &TkxRichEditTabDlg::SetButtonHint,
    &TkxRichEditTabDlg::ClearButtonHint, &TkxRichEditTabDlg::ClearAllButtonHint,
};
const std::vector<std::string TkxDBRichEditIntl::*> kDBRichEditIntlStrings = {
    &TkxDBRichEditIntl::FontNameComboHint, &TkxDBRichEditIntl::FontSizeComboHint,
    &TkxDBRichEditIntl::NewButtonHint, &TkxDBRichEditIntl::LoadButtonHint,
    &TkxDBRichEditIntl::SaveAsButtonHint, &TkxDBRichEditIntl::PrintButtonHint,
    &TkxDBRichEditIntl::FindButtonHint, &TkxDBRichEditIntl::CutButtonHint,
    &TkxDBRichEditIntl::CopyButtonHint, &TkxDBRichEditIntl::UndoButtonHint,
    &TkxDBRichEditIntl::PasteButtonHint, &TkxDBRichEditIntl::BoldButtonHint,
    &TkxDBRichEditIntl::UnderlineButtonHint, &TkxDBRichEditIntl::ItalicButtonHint,
    &TkxDBRichEditIntl::LeftButtonHint, &TkxDBRichEditIntl::CenterButtonHint,
    &TkxDBRichEditIntl::RightButtonHint, &TkxDBRichEditIntl::BulletButtonHint,
    &TkxDBRichEditIntl::SaveExitHint, &TkxDBRichEditIntl::PageSetupHint,
    &TkxDBRichEditIntl::ExitHint, &TkxDBRichEditIntl::ClearHint,
    &TkxDBRichEditIntl::SelectAllHint, &TkxDBRichEditIntl::FindNextHint,
    &TkxDBRichEditIntl::ReplaceHint, &TkxDBRichEditIntl::InsertObjectHint,
    &TkxDBRichEditIntl::ToolbarHint, &TkxDBRichEditIntl::FormatBarHint,
    &TkxDBRichEditIntl::ViewStatusBarHint, &TkxDBRichEditIntl::OptionsHint,
    &TkxDBRichEditIntl::FontHint, &TkxDBRichEditIntl::ParagraphHint, &TkxDBRichEditIntl::TabsHint,
    &TkxDBRichEditIntl::CAPLockCaption, &TkxDBRichEditIntl::NUMLockCaption,
};
const std::vector<std::string TkxSearchDialogIntl::*> kSearchDialogIntlStrings = {
    &TkxSearchDialogIntl::SearchCharLabel, &TkxSearchDialogIntl::SearchCharShortLabel,
    &TkxSearchDialogIntl::SearchByLabel, &TkxSearchDialogIntl::StatusRecLabel,
    &TkxSearchDialogIntl::StatusOfLabel, &TkxSearchDialogIntl::SearchCharHint,
    &TkxSearchDialogIntl::SearchByHint,
};
const std::vector<std::string TkxMonthCalendarIntl::*> kMonthCalendarIntlStrings = {
    &TkxMonthCalendarIntl::PopupYearLabel, &TkxMonthCalendarIntl::EnterYearPrompt,
};
// The locate dialog holder has its own FieldValueLabel and MatchExactLabel, distinct from the
// filter dialog's members of the same names.
const std::vector<std::string TkxLocateDialogIntl::*> kLocateDialogIntlStrings = {
    &TkxLocateDialogIntl::FieldValueLabel, &TkxLocateDialogIntl::SearchTypeLabel,
    &TkxLocateDialogIntl::CaseSensitiveLabel, &TkxLocateDialogIntl::MatchExactLabel,
    &TkxLocateDialogIntl::MatchStartLabel, &TkxLocateDialogIntl::MatchAnyLabel,
    &TkxLocateDialogIntl::FieldsLabel, &TkxLocateDialogIntl::BtnFirst,
    &TkxLocateDialogIntl::BtnNext, &TkxLocateDialogIntl::BtnCancel,
    &TkxLocateDialogIntl::FieldValueHint, &TkxLocateDialogIntl::CaseSensitiveHint,
    &TkxLocateDialogIntl::MatchExactHint, &TkxLocateDialogIntl::MatchStartHint,
    &TkxLocateDialogIntl::MatchAnyHint, &TkxLocateDialogIntl::BtnFirstHint,
    &TkxLocateDialogIntl::BtnNextHint, &TkxLocateDialogIntl::FieldNameHint,
};

// Every caption string of an instance, holder by holder.
std::vector<std::string*> AllStrings(TkxIntl& intl) {
  std::vector<std::string*> all;
  // add is generic, so one lambda serves every holder type; each table's element type must match
  // its holder, or the call does not compile.
  auto add = [&all](auto& holder, const auto& table) {
    // holder.*member names the live string inside the instance, so the pointers stay valid only as
    // long as the instance does, and writing through them changes it.
    for (auto member : table) all.push_back(&(holder.*member));
  };
  // The order here fixes the index of each string, which the Texts comparisons, Customise's
  // numbering and the failure messages in the defaults test rely on.
  add(intl.FilterDialog(), kFilterDialogIntlStrings);
  add(intl.RichEdit(), kDBRichEditIntlStrings);
  add(intl.RichEdit().MenuLabels, kRichEditMenuLabelsStrings);
  add(intl.RichEdit().PopupMenuLabels, kRichEditPopupMenuLabelsStrings);
  add(intl.RichEdit().ParagraphDialog, kRichEditParagraphDlgStrings);
  add(intl.RichEdit().TabDialog, kRichEditTabDlgStrings);
  add(intl.SearchDialog(), kSearchDialogIntlStrings);
  add(intl.MonthCalendar(), kMonthCalendarIntlStrings);
  add(intl.LocateDialog(), kLocateDialogIntlStrings);
  add(intl.Navigator(), kDBNavigatorIntlStrings);
  add(intl.Navigator().Hints, kDBNavigatorIntlHintsStrings);
  add(intl.UserMessages(), kUserMessagesIntlStrings);
  return all;
}

std::vector<std::string> Texts(TkxIntl& intl) {
  std::vector<std::string> texts;
  // Copies of the values, so two instances can be compared with one vector equality.
  for (const std::string* s : AllStrings(intl)) texts.push_back(*s);
  return texts;
}

// The library's English texts; every other caption string starts empty.
std::map<const std::string*, std::string> DefaultTexts(TkxIntl& k) {
  const std::string saveChanges = "Changes have been made!  Do you wish to save your changes?";
  auto& m = k.UserMessages();
  auto& n = k.Navigator();
  auto& h = k.Navigator().Hints;
  auto& s = k.SearchDialog();
  auto& l = k.LocateDialog();
  auto& f = k.FilterDialog();
  // The map is keyed by addresses inside k, so it can only be looked up with pointers from
  // AllStrings of that same instance.
  return {
      {&m.kxDBGridDiscardChanges, "Discard changes to this record?"},
      {&m.PictureValidateError, "Invalid characters. Field : "},
      {&m.LocateNoMatches, "No matches found"},
      {&m.LocateNoMoreMatches, "No more matches found"},
      {&m.MemoChangesWarning, "Changes have been made!  Are you sure you wish to cancel?"},
      {&m.RichEditExitWarning, saveChanges},
      {&m.RichEditClearWarning, "Clear entire text?"},
      {&m.FilterDlgNoCriteria, "You have not selected any search criteria"},
      {&m.RecordViewExitWarning, saveChanges},
      {&n.ConfirmDeleteMessage, "Delete record?"},
      {&h.FirstHint, "Move to first record"},
      {&h.PriorHint, "Move to prior record"},
      {&h.NextHint, "Move to next record"},
      {&h.LastHint, "Move to last record"},
      {&h.InsertHint, "Insert new record"},
      {&h.DeleteHint, "Delete current record"},
      {&h.EditHint, "Edit current record"},
      {&h.PostHint, "Post changes of current record"},
      {&h.CancelHint, "Cancel changes made to current record"},
      {&h.RefreshHint, "Refresh the contents of the dataset"},
      {&h.PriorPageHint, "Move backward %d records"},
      {&h.NextPageHint, "Move forward %d records"},
      {&h.SaveBookmarkHint, "Bookmark current record"},
      {&h.RestoreBookmarkHint, "Go back to saved bookmark"},
      {&h.RecordViewDialogHint, "View current record"},
      {&h.LocateDialogHint, "Locate a specific record"},
      {&h.FilterDialogHint, "Filter the dataset"},
      {&h.SearchDialogHint, "Search the dataset"},
      {&f.BtnViewSummary, "View Su&mmary"},
      {&f.BtnNewSearch, "&New Search"},
      {&s.StatusRecLabel, "Rec #"},
      {&s.StatusOfLabel, "of"},
      {&s.SearchCharHint, "Enter characters for incremental search"},
      {&s.SearchByHint, "Incremental searching and sorting order"},
      {&l.SearchTypeLabel, "&Search Type"},
      {&l.CaseSensitiveLabel, "&Case-sensitive"},
      {&l.MatchAnyLabel, "Partial Match &Anywhere"},
      {&l.BtnFirst, "Fi&rst"},
      {&l.BtnNext, "&Next"},
      {&l.BtnCancel, "Cancel"},
      {&l.MatchExactHint, "Match occurs only if there is an exact match"},
      {&l.MatchStartHint, "Match occurs if the start of the field's value matches"},
      {&l.MatchAnyHint, "Match occurs if any part of the field matches"},
      {&l.BtnFirstHint, "Find first match"},
      {&l.BtnNextHint, "Find next match from current record"},
      {&l.FieldNameHint, "Select the field to search on"},
  };
}

// A form instance whose every text and option differs from the defaults.
void Customise(TkxIntl& form) {
  int i = 0;
  // Each string gets its own text, text 0 to text 201 in walk order, so a string that is not
  // copied, or is copied to the wrong place, shows up in a comparison.
  for (std::string* s : AllStrings(form)) *s = "text " + std::to_string(i++);
  // Each option is set away from the default that the start-up test expects.
  form.SetOKCancelBitmapped(false);
  form.SetBtnOKCaption("&Ja");
  form.SetBtnCancelCaption("Abbrechen");
  form.SetCheckBoxInGridStyle(cbStyleXmark);
  form.SetFilterMemoSize(1024);
  form.SetUseLocateMethodForSearch(false);
  form.SetDialogFontStyle(fsBold | fsItalic);
  form.SetDefaultEpochYear(1930);
}

// Each test works on a fresh global instance of its own and puts the program's back after.
class KxIntlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The start-up instance is kept aside, and a fresh unowned one takes its place as the global.
    startUpGlobal_ = KxIntlGlobal;
    KxIntlGlobal = new TkxIntl(nullptr);
    // global_ keeps the fresh instance even after a test changes or clears KxIntlGlobal.
    global_ = KxIntlGlobal;
  }
  void TearDown() override {
    // Deletes whatever is global at the end; where a test already freed it and the pointer is
    // null, the delete does nothing.
    delete KxIntlGlobal;
    KxIntlGlobal = startUpGlobal_;
  }

  TkxIntl* startUpGlobal_ = nullptr;
  TkxIntl* global_ = nullptr;
};

TEST_F(KxIntlTest, StartUpCreatesTheGlobalInstanceWithTheEnglishDefaults) {
  ASSERT_NE(startUpGlobal_, nullptr);
  TkxIntl& g = *startUpGlobal_;
  const auto defaults = DefaultTexts(g);
  const auto all = AllStrings(g);
  EXPECT_EQ(all.size(), 202u);  // 40+35+29+15+18+10+7+2+18+1+18+9
  // A string with no English default must be empty; the index in the message is its place in the
  // walk order.
  for (size_t i = 0; i < all.size(); ++i) {
    const auto it = defaults.find(all[i]);
    EXPECT_EQ(*all[i], it == defaults.end() ? "" : it->second) << "string " << i;
  }
  // These are the option defaults that Customise moves away from.
  EXPECT_TRUE(g.OKCancelBitmapped());
  EXPECT_EQ(g.BtnOKCaption(), "&OK");
  EXPECT_EQ(g.BtnCancelCaption(), "Cancel");
  EXPECT_EQ(g.CheckBoxInGridStyle(), cbStyleAuto);
  EXPECT_EQ(g.VersionVantorq(), "4.0B");
  EXPECT_EQ(g.FilterMemoSize(), 65536);
  EXPECT_TRUE(g.UseLocateMethodForSearch());
  EXPECT_EQ(g.DialogFontStyle(), 0u);
  EXPECT_EQ(g.DefaultEpochYear(), 1950);
  EXPECT_FALSE(g.Connected());
}

TEST_F(KxIntlTest, TheApplicationOwnsTheStartUpInstanceAndShutDownFreesIt) {
  ASSERT_NE(startUpGlobal_, nullptr);
  EXPECT_EQ(startUpGlobal_->Owner(), &Application());
  // owned counts the application's components, the start-up instance among them.
  const int owned = Application().ComponentCount();
  // The fixture's instance goes and the start-up one is global again, so FinalizeKxintl acts on
  // it.
  delete global_;
  KxIntlGlobal = startUpGlobal_;
  FinalizeKxintl();  // as at program end
  // Finalising frees the global and clears the reference to it.
  EXPECT_EQ(KxIntlGlobal, nullptr);
  EXPECT_EQ(Application().ComponentCount(), owned - 1) << "it left its owner as it went";
  InitializeKxintl();  // as at the next start
  ASSERT_NE(KxIntlGlobal, nullptr);
  // The new instance is owned by the application again, restoring the count.
  EXPECT_EQ(KxIntlGlobal->Owner(), &Application());
  EXPECT_EQ(Application().ComponentCount(), owned);
  InitializeKxintl();  // a second start-up keeps the instance there is
  EXPECT_EQ(Application().ComponentCount(), owned);
  // The new start-up instance is what TearDown restores.
  startUpGlobal_ = KxIntlGlobal;
  KxIntlGlobal = new TkxIntl(nullptr);  // for TearDown to free
}

TEST_F(KxIntlTest, VersionCannotBeWritten) {
  TkxIntl form(nullptr);
  // The setter is accepted and ignored: the version stays fixed.
  form.SetVersionVantorq("9.9");
  EXPECT_EQ(form.VersionVantorq(), "4.0B");
}

TEST_F(KxIntlTest, UnconnectedInstanceLeavesTheGlobalAlone) {
  // pristine shows the default texts, which the global should still hold.
  TkxIntl pristine(nullptr);
  TkxIntl form(nullptr);
  Customise(form);
  // Loaded on an unconnected instance copies nothing into the global.
  form.Loaded();
  // The texts are compared string by string in walk order against an untouched instance.
  EXPECT_EQ(Texts(*global_), Texts(pristine));
  EXPECT_EQ(global_->BtnOKCaption(), "&OK");
  EXPECT_EQ(global_->CheckBoxInGridStyle(), cbStyleAuto);
  EXPECT_EQ(global_->DefaultEpochYear(), 1950);
}

TEST_F(KxIntlTest, ConnectingCopiesEveryTextAndOptionButVersionAndConnected) {
  TkxIntl form(nullptr);
  Customise(form);
  // Outside loading, switching Connected on copies the instance into the global at once.
  form.SetConnected(true);
  EXPECT_EQ(Texts(*global_), Texts(form));
  EXPECT_FALSE(global_->OKCancelBitmapped());
  EXPECT_EQ(global_->BtnOKCaption(), "&Ja");
  EXPECT_EQ(global_->BtnCancelCaption(), "Abbrechen");
  EXPECT_EQ(global_->CheckBoxInGridStyle(), cbStyleXmark);
  EXPECT_EQ(global_->FilterMemoSize(), 1024);
  EXPECT_FALSE(global_->UseLocateMethodForSearch());
  EXPECT_EQ(global_->DialogFontStyle(), static_cast<TFontStyles>(fsBold | fsItalic));
  EXPECT_EQ(global_->DefaultEpochYear(), 1930);
  // The version stays fixed, and the copy does not mark the global itself as connected.
  EXPECT_EQ(global_->VersionVantorq(), "4.0B");
  EXPECT_FALSE(global_->Connected());
}

TEST_F(KxIntlTest, LoadedAppliesTheStreamedValuesOfAConnectedInstance) {
  TkxIntl form(nullptr);
  // While loading, SetConnected only records the flag; the copy waits for Loaded, so texts
  // streamed after the flag are included.
  form.BeginLoading();
  form.SetConnected(true);  // the form file sets Connected before the texts that follow it
  form.Navigator().ConfirmDeleteMessage = "Satz entfernen?";
  EXPECT_EQ(global_->Navigator().ConfirmDeleteMessage, "Delete record?");
  form.Loaded();
  EXPECT_EQ(global_->Navigator().ConfirmDeleteMessage, "Satz entfernen?");
  // Loaded also ends the loading state.
  EXPECT_EQ(form.ComponentState() & csLoading, 0u);
}

TEST_F(KxIntlTest, CheckBoxStyleReachesTheGlobalOnlyFromAConnectedInstance) {
  TkxIntl form(nullptr);
  // While unconnected, the style stays on this instance.
  form.SetCheckBoxInGridStyle(cbStyleCheckmark);
  EXPECT_EQ(global_->CheckBoxInGridStyle(), cbStyleAuto);
  form.SetConnected(true);
  // Once connected, each style change is passed on at once.
  form.SetCheckBoxInGridStyle(cbStyleXmark);
  EXPECT_EQ(global_->CheckBoxInGridStyle(), cbStyleXmark);
}

TEST_F(KxIntlTest, TheGlobalInstanceDoesNotApplyToItself) {
  global_->UserMessages().LocateNoMatches = "Nichts gefunden";
  global_->SetConnected(true);
  global_->SetCheckBoxInGridStyle(cbStyleCheckmark);  // must not pass the style to itself again
  // Neither ApplyToGlobal nor Loaded on the global itself changes the values just set.
  global_->ApplyToGlobal();
  global_->Loaded();
  EXPECT_EQ(global_->UserMessages().LocateNoMatches, "Nichts gefunden");
  EXPECT_EQ(global_->CheckBoxInGridStyle(), cbStyleCheckmark);
}

TEST_F(KxIntlTest, FreeingTheGlobalClearsTheReferenceAndNothingIsApplied) {
  TkxIntl form(nullptr);
  // Deleting the global instance clears KxIntlGlobal, and TearDown's delete of it then does
  // nothing.
  delete global_;
  EXPECT_EQ(KxIntlGlobal, nullptr);
  form.SetConnected(true);  // no global instance to copy into
  form.SetCheckBoxInGridStyle(cbStyleXmark);
  // With no global, connecting and setting the style create none.
  EXPECT_EQ(KxIntlGlobal, nullptr);
}

TEST_F(KxIntlTest, AnOwnerFreesWhatItStillOwns) {
  auto* owner = new TComponent(nullptr);
  auto* first = new TkxIntl(owner);
  // The second instance is kept only through its owner.
  new TkxIntl(owner);
  ASSERT_EQ(owner->ComponentCount(), 2);
  delete first;  // leaves its owner's list
  EXPECT_EQ(owner->ComponentCount(), 1);
  // The one left is the second instance, still owned.
  EXPECT_EQ(owner->Components(0)->Owner(), owner);
  delete owner;  // frees the other; the sanitizer reports a double free or a leak
  // Freeing instances that are not global leaves the global reference set.
  EXPECT_NE(KxIntlGlobal, nullptr);
}

}  // namespace
