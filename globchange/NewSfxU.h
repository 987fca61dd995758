// The suffix dialog: asks for another matter suffix when a moved matter's suffix is taken
// under its new client, or lets the user stop the whole global change.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "classlib/Classes.h"
#include "classlib/ui/Forms.h"

namespace mergolt {

// Values the worker and the dialog share.
struct SuffixDialogValues {
  std::string OldClient;     // set by the worker before asking in suffix-check mode 0
  std::string CurrentValue;  // the colliding key (mode 0) or suffix (modes 1 and 2)
  std::string ChosenSuffix;  // Format("%7s") of the suffix typed, once the user proceeds
  uint8_t Result = 0;        // 1 = proceed with ChosenSuffix, 0 = discontinue
};
SuffixDialogValues& SuffixDialog();

// The suffixes of the current work item as the worker keeps them; a suffix already given to
// another matter of the item cannot be chosen again.
extern std::shared_ptr<TStringList> SuffixList;

class TForm2 : public TForm {
 public:
  TForm2();
  ~TForm2() override;

  TLabel* Label1;
  TLabel* Label2;
  TEdit* Edit1;
  TPanel* Panel1;  // along the bottom, holding the two buttons
  TButton* SaveBitBtn;
  TButton* ExitBitBtn;

  void FormCreate();
  void FormDestroy();
  void FormShow();
  void SaveBitBtnClick();
  void ExitBitBtnClick();
};

// The dialog the program body created.
TForm2*& Form2();

}  // namespace mergolt
