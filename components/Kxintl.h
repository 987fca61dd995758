// Every user-visible caption, hint and message of the component library's dialogs (filter,
// locate, search, rich-text editor, navigator, month calendar) and a few options, held in one
// component. The dialogs read the process-wide instance KxIntlGlobal; a TkxIntl placed on a
// form overrides those texts by copying its own into the global instance once it is connected.
//
// The caption holders are plain value classes: their strings, in the order the form file
// stores them, with the library's English texts as defaults (empty where the library has none).
// Copying a holder copies every string of it and of the holders it owns.
#pragma once

#include <string>

#include "classlib/Component.h"
#include "classlib/Graphics.h"

class TkxUserMessagesIntl : public TPersistent {
 public:
  std::string kxDBGridDiscardChanges = "Discard changes to this record?";
  std::string PictureValidateError = "Invalid characters. Field : ";
  std::string LocateNoMatches = "No matches found";
  std::string LocateNoMoreMatches = "No more matches found";
  std::string MemoChangesWarning = "Changes have been made!  Are you sure you wish to cancel?";
  std::string RichEditExitWarning = "Changes have been made!  Do you wish to save your changes?";
  std::string RichEditClearWarning = "Clear entire text?";
  std::string FilterDlgNoCriteria = "You have not selected any search criteria";
  std::string RecordViewExitWarning = "Changes have been made!  Do you wish to save your changes?";
};

class TkxDBNavigatorIntlHints : public TPersistent {
 public:
  std::string FirstHint = "Move to first record";
  std::string PriorHint = "Move to prior record";
  std::string NextHint = "Move to next record";
  std::string LastHint = "Move to last record";
  std::string InsertHint = "Insert new record";
  std::string DeleteHint = "Delete current record";
  std::string EditHint = "Edit current record";
  std::string PostHint = "Post changes of current record";
  std::string CancelHint = "Cancel changes made to current record";
  std::string RefreshHint = "Refresh the contents of the dataset";
  std::string PriorPageHint = "Move backward %d records";
  std::string NextPageHint = "Move forward %d records";
  std::string SaveBookmarkHint = "Bookmark current record";
  std::string RestoreBookmarkHint = "Go back to saved bookmark";
  std::string RecordViewDialogHint = "View current record";
  std::string LocateDialogHint = "Locate a specific record";
  std::string FilterDialogHint = "Filter the dataset";
  std::string SearchDialogHint = "Search the dataset";
};

class TkxDBNavigatorIntl : public TPersistent {
 public:
  std::string ConfirmDeleteMessage = "Delete record?";
  TkxDBNavigatorIntlHints Hints;
};

class TkxFilterDialogIntl : public TPersistent {
 public:
  std::string BtnViewSummary = "View Su&mmary";
  std::string BtnViewSummaryHint, ViewSummaryNotText;
  std::string BtnNewSearch = "&New Search";
  std::string BtnNewSearchHint, FieldOrderLabel, FieldOrderHint, AlphabeticLabel, LogicalLabel,
      AllFieldsLabel, SearchedFieldsLabel, StartingRangeLabel, EndingRangeLabel,
      StartingRangeHint, EndingRangeHint, BtnClearMin, BtnClearMax, BtnClearFilterValue,
      BtnClearMinHint, BtnClearMaxHint, BtnClearFilterValueHint, ByValueLabel, ByRangeLabel,
      FieldValueLabel, FieldValueHint, SearchTypeLabel, SearchTypeHint, MatchExactLabel,
      MatchStartLabel, MatchAnyLabel, CaseSensitiveLabel, CaseSensitiveHint, NonMatchingLabel,
      NonMatchingHint, SummaryFieldLabel, SummarySearchLabel, SummaryValueLabel, FieldsLabel,
      ValueRangeTabHint, AllSearchedTabHint;
};

class TkxRichEditMenuLabels : public TPersistent {
 public:
  std::string FileCaption, LoadCaption, SaveAsCaption, SaveExitCaption, PrintCaption,
      PageSetupCaption, ExitCaption, EditCaption, UndoCaption, CutCaption, CopyCaption,
      PasteCaption, ClearCaption, SelectallCaption, FindCaption, FindNextCaption, ReplaceCaption,
      InsertObjectCaption, ViewCaption, ToolbarCaption, FormatBarCaption, ViewStatusBarCaption,
      OptionsCaption, FormatCaption, FontCaption, BulletStyleCaption, ParagraphCaption,
      TabsCaption, HelpCaption;
};

class TkxRichEditPopupMenuLabels : public TPersistent {
 public:
  std::string EditCaption, ViewCaption, CutCaption, CopyCaption, PasteCaption, FontCaption,
      BulletStyleCaption, BoldCaption, ItalicCaption, UnderlineCaption, ParagraphCaption,
      TabsCaption, FindCaption, ReplaceCaption, InsertObjectCaption;
};

class TkxRichEditParagraphDlg : public TPersistent {
 public:
  std::string ParagraphDlgCaption, IndentationGroupBoxCaption, LeftEditCaption,
      RightEditCaption, FirstLineEditCaption, AlignmentCaption, LeftEditHint, RightEditHint,
      FirstLineEditHint, SpacingGroupCaption, BeforeParagraphCaption, AfterParagraphCaption,
      WithinParagraphCaption, WithinParagraphAtCaption, AlignmentHint, AlignLeft, AlignRight,
      AlignCenter;
};

class TkxRichEditTabDlg : public TPersistent {
 public:
  std::string TabDlgCaption, TabGroupBoxCaption, SetTabButtonCaption, ClearTabButtonCaption,
      ClearAllButtonCaption, TabPositionEditHint, ListBoxHint, SetButtonHint, ClearButtonHint,
      ClearAllButtonHint;
};

class TkxDBRichEditIntl : public TPersistent {
 public:
  std::string FontNameComboHint, FontSizeComboHint, NewButtonHint, LoadButtonHint,
      SaveAsButtonHint, PrintButtonHint, FindButtonHint, CutButtonHint, CopyButtonHint,
      UndoButtonHint, PasteButtonHint, BoldButtonHint, UnderlineButtonHint, ItalicButtonHint,
      LeftButtonHint, CenterButtonHint, RightButtonHint, BulletButtonHint, SaveExitHint,
      PageSetupHint, ExitHint, ClearHint, SelectAllHint, FindNextHint, ReplaceHint,
      InsertObjectHint, ToolbarHint, FormatBarHint, ViewStatusBarHint, OptionsHint, FontHint,
      ParagraphHint, TabsHint, CAPLockCaption, NUMLockCaption;
  TkxRichEditMenuLabels MenuLabels;
  TkxRichEditPopupMenuLabels PopupMenuLabels;
  TkxRichEditParagraphDlg ParagraphDialog;
  TkxRichEditTabDlg TabDialog;
};

class TkxSearchDialogIntl : public TPersistent {
 public:
  std::string SearchCharLabel, SearchCharShortLabel, SearchByLabel;
  std::string StatusRecLabel = "Rec #";
  std::string StatusOfLabel = "of";
  std::string SearchCharHint = "Enter characters for incremental search";
  std::string SearchByHint = "Incremental searching and sorting order";
};

class TkxMonthCalendarIntl : public TPersistent {
 public:
  std::string PopupYearLabel, EnterYearPrompt;
};

class TkxLocateDialogIntl : public TPersistent {
 public:
  std::string FieldValueLabel;
  std::string SearchTypeLabel = "&Search Type";
  std::string CaseSensitiveLabel = "&Case-sensitive";
  std::string MatchExactLabel, MatchStartLabel;
  std::string MatchAnyLabel = "Partial Match &Anywhere";
  std::string FieldsLabel;
  std::string BtnFirst = "Fi&rst";
  std::string BtnNext = "&Next";
  std::string BtnCancel = "Cancel";
  std::string FieldValueHint, CaseSensitiveHint;
  std::string MatchExactHint = "Match occurs only if there is an exact match";
  std::string MatchStartHint = "Match occurs if the start of the field's value matches";
  std::string MatchAnyHint = "Match occurs if any part of the field matches";
  std::string BtnFirstHint = "Find first match";
  std::string BtnNextHint = "Find next match from current record";
  std::string FieldNameHint = "Select the field to search on";
};

enum TkxCheckBoxInGridStyle { cbStyleAuto, cbStyleCheckmark, cbStyleXmark };

class TkxIntl : public TComponent {
 public:
  explicit TkxIntl(TComponent* owner);
  ~TkxIntl() override;

  TkxDBNavigatorIntl& Navigator() { return navigator_; }
  TkxSearchDialogIntl& SearchDialog() { return searchDialog_; }
  TkxLocateDialogIntl& LocateDialog() { return locateDialog_; }
  TkxMonthCalendarIntl& MonthCalendar() { return monthCalendar_; }
  TkxFilterDialogIntl& FilterDialog() { return filterDialog_; }
  TkxDBRichEditIntl& RichEdit() { return richEdit_; }
  TkxUserMessagesIntl& UserMessages() { return userMessages_; }

  bool OKCancelBitmapped() const { return okCancelBitmapped_; }
  void SetOKCancelBitmapped(bool value) { okCancelBitmapped_ = value; }
  const std::string& BtnOKCaption() const { return btnOKCaption_; }
  void SetBtnOKCaption(const std::string& value) { btnOKCaption_ = value; }
  const std::string& BtnCancelCaption() const { return btnCancelCaption_; }
  void SetBtnCancelCaption(const std::string& value) { btnCancelCaption_ = value; }
  TkxCheckBoxInGridStyle CheckBoxInGridStyle() const { return checkBoxInGridStyle_; }
  // A connected form instance passes the style on to the global instance at once.
  void SetCheckBoxInGridStyle(TkxCheckBoxInGridStyle value);
  // The library's version; read-only, although the form file stores it.
  const std::string& VersionVantorq() const { return versionVantorq_; }
  void SetVersionVantorq(const std::string&) {}
  int FilterMemoSize() const { return filterMemoSize_; }
  void SetFilterMemoSize(int value) { filterMemoSize_ = value; }
  bool UseLocateMethodForSearch() const { return useLocateMethodForSearch_; }
  void SetUseLocateMethodForSearch(bool value) { useLocateMethodForSearch_ = value; }
  TFontStyles DialogFontStyle() const { return dialogFontStyle_; }
  void SetDialogFontStyle(TFontStyles value) { dialogFontStyle_ = value; }
  int DefaultEpochYear() const { return defaultEpochYear_; }
  void SetDefaultEpochYear(int value) { defaultEpochYear_ = value; }
  bool Connected() const { return connected_; }
  // Connecting copies this instance's texts and options into the global instance.
  void SetConnected(bool value);

  void Loaded() override;
  // Copies every text and option except the version and Connected into the global instance;
  // nothing when this is the global instance (or there is none).
  void ApplyToGlobal();

 private:
  TkxDBNavigatorIntl navigator_;
  TkxSearchDialogIntl searchDialog_;
  TkxLocateDialogIntl locateDialog_;
  TkxMonthCalendarIntl monthCalendar_;
  TkxFilterDialogIntl filterDialog_;
  TkxDBRichEditIntl richEdit_;
  TkxUserMessagesIntl userMessages_;
  bool okCancelBitmapped_ = true;
  std::string btnOKCaption_ = "&OK";
  std::string btnCancelCaption_ = "Cancel";
  TkxCheckBoxInGridStyle checkBoxInGridStyle_ = cbStyleAuto;
  std::string versionVantorq_ = "4.0B";
  int filterMemoSize_ = 65536;
  bool useLocateMethodForSearch_ = true;
  TFontStyles dialogFontStyle_ = 0;
  int defaultEpochYear_ = 1950;
  bool connected_ = false;
};

// The process-wide instance the dialogs read: created at program start-up, owned by the
// application object, freed at program end (which clears the reference).
extern TkxIntl* KxIntlGlobal;

// The unit's start-up (creates KxIntlGlobal when there is none) and shut-down (frees it).
// They run by themselves around the program body of every program that links this unit.
void InitializeKxintl();
void FinalizeKxintl();
