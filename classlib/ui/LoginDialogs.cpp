/*
 * Builds the login and password dialogs as form models. AddField, AddButtons and Dialog lay out
 * each dialog, which is then shown modally through the installed backend. The entered texts are
 * copied back only when the result is mrOk.
 */
#include "classlib/ui/LoginDialogs.h"

#include "classlib/ui/Forms.h"

namespace {

// A labelled edit box at row top of a dialog.
TEdit* AddField(TForm& form, const std::string& name, const std::string& caption, int top,
                bool secret) {
  TLabel* label = form.AddLabel(name + "Label");
  label->SetCaption(caption);
  label->SetBounds(12, top + 4, 80, 13);
  TEdit* edit = form.AddEdit(name);
  // The box runs from 96 to 246, which leaves the same 12-pixel margin at the right of the
  // 258-wide dialog as the label has at the left.
  edit->SetBounds(96, top, 150, 21);
  if (secret) edit->PasswordChar = '*';
  // Linking the label lets its mnemonic focus the box and gives the terminal its prompt.
  label->FocusControl = edit;
  return edit;
}

void AddButtons(TForm& form, int top) {
  TButton* ok = form.AddButton("OKButton");
  ok->SetCaption("OK");
  ok->SetBounds(90, top, 75, 25);
  // Enter clicks OK and Escape clicks Cancel, and each button's ModalResult ends the modal loop.
  ok->ModalResult = mrOk;
  ok->Default = true;
  TButton* cancel = form.AddButton("CancelButton");
  cancel->SetCaption("Cancel");
  cancel->SetBounds(171, top, 75, 25);
  cancel->ModalResult = mrCancel;
  cancel->Cancel = true;
}

void Dialog(TForm& form, const std::string& caption, int height) {
  form.SetCaption(caption);
  form.BorderStyle = bsDialog;
  form.Position = poScreenCenter;
  form.ClientWidth = 258;
  form.ClientHeight = height;
}

}  // namespace

bool LoginDialog(const std::string& databaseName, std::string& userName, std::string& password) {
  TForm form("LoginDialog");
  Dialog(form, "Database Login", 132);
  TLabel* database = form.AddLabel("DatabaseName");
  database->SetCaption("Database: " + databaseName);
  database->SetBounds(12, 12, 234, 13);
  TEdit* user = AddField(form, "UserName", "&User Name:", 36, false);
  TEdit* secret = AddField(form, "Password", "&Password:", 64, true);
  AddButtons(form, 98);
  user->SetText(userName);
  // With the user known, the password is what is asked for.
  form.ActiveControl = userName.empty() ? static_cast<TControl*>(user) : secret;
  // Cancel, a closed window or termination all give a result other than mrOk, so the caller's
  // strings stay as they were.
  if (form.ShowModal() != mrOk) return false;
  userName = user->Text();
  password = secret->Text();
  return true;
}

bool PasswordDialog(std::string& password) {
  TForm form("PasswordDialog");
  Dialog(form, "Enter password", 76);
  TEdit* secret = AddField(form, "Password", "&Password:", 12, true);
  AddButtons(form, 44);
  form.ActiveControl = secret;
  if (form.ShowModal() != mrOk) return false;
  password = secret->Text();
  return true;
}
