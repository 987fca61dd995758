/*
 * Holds the process-wide caption component and lets form instances override it. A static unit
 * object creates KxIntlGlobal before the program body runs and frees it after the body returns. A
 * TkxIntl on a form copies its texts and options into the global instance when Connected is set
 * and again when its loading finishes. The global instance never copies into itself.
 */
#include "components/Kxintl.h"

#include "classlib/ui/Forms.h"

TkxIntl* KxIntlGlobal = nullptr;

void InitializeKxintl() {
  if (!KxIntlGlobal) KxIntlGlobal = new TkxIntl(&Application());
}

void FinalizeKxintl() { delete KxIntlGlobal; }

namespace {

// The unit's start-up runs before the program body, as every linked unit's does, and its
// shut-down after the program body returns.
struct KxIntlUnit {
  KxIntlUnit() { InitializeKxintl(); }
  ~KxIntlUnit() { FinalizeKxintl(); }
  KxIntlUnit(const KxIntlUnit&) = delete;
  KxIntlUnit& operator=(const KxIntlUnit&) = delete;
};
const KxIntlUnit unit;

}  // namespace

TkxIntl::TkxIntl(TComponent* owner) : TComponent(owner) {}

TkxIntl::~TkxIntl() {
  // Freeing the global instance resets KxIntlGlobal, so FinalizeKxintl leaves no dangling
  // reference behind. A later InitializeKxintl can then create a new instance.
  if (KxIntlGlobal == this) KxIntlGlobal = nullptr;
}

void TkxIntl::SetCheckBoxInGridStyle(TkxCheckBoxInGridStyle value) {
  checkBoxInGridStyle_ = value;
  // The global instance passes nothing on, because of the check against this. A connected form
  // instance hands the style to the global's own setter.
  if (connected_ && KxIntlGlobal && KxIntlGlobal != this)
    KxIntlGlobal->SetCheckBoxInGridStyle(value);
}

void TkxIntl::SetConnected(bool value) {
  connected_ = value;
  if (connected_) ApplyToGlobal();
}

void TkxIntl::Loaded() {
  TComponent::Loaded();
  // Copies again once every stored property has been read, so texts streamed after Connected also
  // reach the global instance.
  if (connected_) ApplyToGlobal();
}

void TkxIntl::ApplyToGlobal() {
  TkxIntl* global = KxIntlGlobal;
  if (!global || global == this) return;
  global->navigator_ = navigator_;
  global->searchDialog_ = searchDialog_;
  global->locateDialog_ = locateDialog_;
  global->monthCalendar_ = monthCalendar_;
  global->filterDialog_ = filterDialog_;
  global->richEdit_ = richEdit_;
  global->userMessages_ = userMessages_;
  global->btnOKCaption_ = btnOKCaption_;
  global->btnCancelCaption_ = btnCancelCaption_;
  global->okCancelBitmapped_ = okCancelBitmapped_;
  // The style goes through the setter and not the field. The global instance is excluded by the
  // check against this, so the call only stores the value.
  global->SetCheckBoxInGridStyle(checkBoxInGridStyle_);
  global->dialogFontStyle_ = dialogFontStyle_;
  global->useLocateMethodForSearch_ = useLocateMethodForSearch_;
  global->defaultEpochYear_ = defaultEpochYear_;
  global->filterMemoSize_ = filterMemoSize_;
}
