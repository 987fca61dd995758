/*
 * Runs a modal dialog that asks for a replacement matter suffix when a moved matter's suffix or
 * key collides, or lets the user stop merging. The worker fills OldClient and CurrentValue in the
 * shared SuffixDialog() values before showing the form. FormShow clears Result and picks its
 * message by Job().SuffixCheckMode. Proceeding stores the padded suffix and sets Result to 1.
 * SuffixList lives only as long as a TForm2: the constructor creates it and the destructor
 * releases it.
 */
#include "globchange/NewSfxU.h"

#include <algorithm>

#include "classlib/Dialogs.h"
#include "classlib/SysUtils.h"
#include "globchange/MergoltFiles.h"

namespace mergolt {

// Null whenever no TForm2 exists, which is why SaveBitBtnClick tests it before searching.
std::shared_ptr<TStringList> SuffixList;

// A function-local static, so the worker and the dialog read and write the same single instance.
SuffixDialogValues& SuffixDialog() {
  static SuffixDialogValues values;
  return values;
}

// Returns a reference to the pointer so the program body can store the form it creates.
TForm2*& Form2() {
  static TForm2* form = nullptr;
  return form;
}

TForm2::TForm2() : TForm("Form2") {
  SetCaption("Marovell Global Change - case suffix needed");
  BorderStyle = bsDialog;
  ClientWidth = 494;
  ClientHeight = 116;
  Position = poScreenCenter;

  Label1 = AddLabel("Label1");
  Label1->SetBounds(8, 8, 478, 42);
  Label1->WordWrap = true;
  Label2 = AddLabel("Label2");
  Label2->SetBounds(8, 58, 100, 13);
  Label2->SetCaption("New case suffix");
  Edit1 = AddEdit("Edit1");
  Edit1->SetBounds(112, 54, 73, 21);
  Edit1->CharCase = ecUpperCase;
  // Seven characters matches the width the typed suffix is padded to in SaveBitBtnClick, so
  // padding never has to cut anything.
  Edit1->MaxLength = 7;
  Edit1->TabOrder = 0;
  Label2->FocusControl = Edit1;
  ActiveControl = Edit1;

  // The bottom panel and its two buttons.
  Panel1 = AddPanel("Panel1");
  Panel1->SetBounds(0, 80, 494, 36);
  SaveBitBtn = AddButton("SaveBitBtn");
  SaveBitBtn->SetParent(Panel1);
  SaveBitBtn->SetBounds(8, 5, 230, 25);
  SaveBitBtn->SetCaption("&Proceed with global change");
  SaveBitBtn->Default = true;
  SaveBitBtn->TabOrder = 1;
  SaveBitBtn->OnClick = [this] { SaveBitBtnClick(); };
  ExitBitBtn = AddButton("ExitBitBtn");
  ExitBitBtn->SetParent(Panel1);
  ExitBitBtn->SetBounds(246, 5, 240, 25);
  ExitBitBtn->Cancel = true;
  ExitBitBtn->ModalResult = mrCancel;
  ExitBitBtn->TabOrder = 2;
  ExitBitBtn->OnClick = [this] { ExitBitBtnClick(); };

  OnShow = [this] { FormShow(); };
  // Runs last, so SuffixList exists before the dialog can first be shown.
  FormCreate();
}

TForm2::~TForm2() { FormDestroy(); }

void TForm2::FormCreate() { SuffixList = std::make_shared<TStringList>(); }

// Releases the global's reference to the list; SaveBitBtnClick then treats it as empty.
void TForm2::FormDestroy() { SuffixList.reset(); }

void TForm2::FormShow() {
  SuffixDialogValues& v = SuffixDialog();
  // Reset on every showing, so a close that bypasses both buttons still reads as discontinue.
  v.Result = 0;
  ExitBitBtn->SetCaption("&Discontinue merging " + Trim(v.OldClient) + " into " +
                         Trim(v.CurrentValue.substr(0, 7)));
  // Mode 1 only warns and prefills the current suffix so it can be kept. Mode 2 demands a new one.
  // Any other value is the client-merge case, where CurrentValue is the whole colliding key.
  switch (Job().SuffixCheckMode) {
    case 1:
      Edit1->SetText(v.CurrentValue);
      Label1->SetCaption("The matter suffix " + v.CurrentValue +
                         " already exists.  Your system settings indicate that you wish to be "
                         "warned when a case suffix is not unique.  You may provide an "
                         "alternate matter suffix here:");
      break;
    case 2:
      Label1->SetCaption("The matter suffix " + v.CurrentValue +
                         " already exists.  Your system settings indicate that case suffixes "
                         "must be unique.  Please provide an alternate matter suffix:");
      break;
    default:
      Label1->SetCaption("The matter " + v.CurrentValue +
                         " already exists.  This is not permitted when merging one client into "
                         "another.  Please provide an alternate matter suffix:");
      break;
  }
  Edit1->SetFocus();
}

void TForm2::SaveBitBtnClick() {
  std::string typed = Trim(Edit1->Text());
  if (typed.empty()) {
    MessageDlg("Please supply a new matter suffix or discontinue merging.", mtInformation, mbOK);
    Edit1->SetFocus();
    return;
  }
  // Right-justifies to width seven. For example, "AB" becomes five spaces followed by "AB".
  std::string chosen = Format("%7s", {typed});
  // The comparison uses the padded text, so it matches only list entries stored in that same
  // padded form.
  if (SuffixList != nullptr && std::find(SuffixList->begin(), SuffixList->end(), chosen) !=
                                    SuffixList->end()) {
    MessageDlg(chosen +
                   " has already been designated as a new case suffix.  Please make a "
                   "different selection.",
               mtWarning, mbOK);
    Edit1->SetFocus();
    return;
  }
  SuffixDialog().ChosenSuffix = chosen;
  SuffixDialog().Result = 1;
  // Closing with mrOk ends the modal loop; Result and ChosenSuffix are already set for the worker
  // to read.
  SetModalResult(mrOk);
}

void TForm2::ExitBitBtnClick() {
  SuffixDialog().Result = 0;
  SetModalResult(mrCancel);
}

}  // namespace mergolt
