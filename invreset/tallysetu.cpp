#include "invreset/tallysetu.h"

#include "classlib/Dialogs.h"
#include "classlib/SysUtils.h"
#include "invreset/MVEditU.h"
#include "recfiles/OpenFiles.h"
#include "recfiles/RecordOps.h"

namespace invreset {
namespace {

constexpr const char* kConfirm = "Are you SURE you wish to run this program?";
constexpr const char* kFeeFileNotOpen =
    "Unable to open the fee.lf file.  Please be sure that this program is located on the local "
    "drive of a workstation that can access Marovell Host and that it is being executed from "
    "that workstation. Please contact Qorvane, Inc. if further assistance is needed.";
constexpr const char* kUpdated = "Marovell has successfully reset the invoice number counter.";
constexpr const char* kUpdateFailed =
    "Marovell was able to find and read the existing header record, but was unable to reset "
    "it.  Please contact Qorvane, Inc. for further assistance.";
constexpr const char* kInserted =
    "Marovell has successfully written a new header record to the file.";
constexpr const char* kInsertFailed =
    "Marovell was unable to repair or replace the header record in your file.\r\rPlease "
    "contact Qorvane, Inc. for further assistance.";
constexpr const char* kLookupFailed =
    "Marovell was unable to look for the header record in your file.\r\r";
constexpr const char* kNotAFeeFile =
    "The fee file's records are not the length of a fee record, so the header record cannot "
    "be written to it.  Nothing has been changed.\r\rPlease contact Qorvane, Inc. for "
    "further assistance.";
constexpr const char* kFurtherAssistance = "\r\rPlease contact Qorvane, Inc. for further assistance.";

// Without a data directory (the registry value could not be read) the fee file would be
// looked for at the file-system root; say what is wrong instead. Returns false (after the
// message) when there is none.
bool DataDirectoryKnown(const std::string& directory) {
  if (!Trim(directory).empty()) return true;
  MessageDlg("The Marovell data directory could not be read from the registry, so the fee file "
             "cannot be found.\r\rPlease contact Qorvane, Inc. for assistance.",
             mtError, mbOK);
  return false;
}

}  // namespace

std::string& RegistryDataDirectory() {
  static std::string directory;
  return directory;
}

void InitializeTallysetU() { ReadRegistryValue("PhysicalName", kPaths, RegistryDataDirectory()); }

std::string BuildHeaderImage() {
  std::string image;
  image.reserve(kHeaderImageSize);
  image += HeaderKey;
  image += "  211350";
  image += '\x01';
  image += ' ';
  image += std::string("\x00\x00\x00\x0F", 4);          // ActHrs: packed zero
  image += std::string("\x00\x00\x00\x00\x00\x0F", 6);  // ActAmt
  image += "    ";
  image += std::string("\x00\x00\x00\x0F", 4);          // BilHrs
  image += std::string("\x00\x00\x00\x00\x00\x0F", 6);  // BilAmt
  image += HeaderKey.substr(0, 16);
  return image;
}

Ttallysetf::Ttallysetf() : TForm("tallysetf") {
  SetCaption("Marovell Invoice Number Reset");
  BorderStyle = bsDialog;
  ClientWidth = 458;
  ClientHeight = 230;
  PixelsPerInch = 120;
  FontName = "MS Sans Serif";
  FontHeight = -13;

  Label1 = AddLabel("Label1");
  Label1->SetBounds(20, 4, 413, 73);
  Label1->WordWrap = true;
  Label1->SetCaption(
      "The first time this program is run it will reset the next available invoice number "
      "value to  211350.  It will have no effect after that.  No other users should be "
      "entering or accessing Marovell financial data while this program is running.");

  Label2 = AddLabel("Label2");
  Label2->SetBounds(24, 108, 413, 65);
  Label2->WordWrap = true;
  Label2->FontBold = true;
  Label2->FontColor = clRed;
  Label2->SetCaption(
      "IMPORTANT: This program must reside on and be executed from the local drive of any "
      "workstation that can access Marovell. It cannot be run from the server.");

  ButtonOK = AddButton("ButtonOK");
  ButtonOK->SetBounds(68, 192, 75, 25);
  ButtonOK->SetCaption("&Run");
  ButtonOK->TabOrder = 0;
  ButtonOK->OnClick = [this] { ButtonOKClick(); };

  ButtonCancel = AddButton("ButtonCancel");
  ButtonCancel->SetBounds(304, 192, 75, 25);
  ButtonCancel->SetCaption("&Cancel");
  ButtonCancel->Cancel = true;
  ButtonCancel->ModalResult = mrCancel;
  ButtonCancel->TabOrder = 1;
  ButtonCancel->OnClick = [this] { ButtonCancelClick(); };
}

void Ttallysetf::ButtonCancelClick() { Close(); }

void Ttallysetf::ButtonOKClick() {
  if (MessageDlg(kConfirm, mtConfirmation, mbYes | mbNo) != mrYes) return;
  failed_ = true;  // until the header is written: an exception leaves it a failure
  failed_ = !Reset();
}

bool Ttallysetf::Reset() {
  if (!DataDirectoryKnown(RegistryDataDirectory())) {
    Application().Terminate();
    return false;
  }
  UseLayoutCatalogue = true;
  DataDirectory() = RegistryDataDirectory();
  try {
    OpenDataFile(FeeFileNumber);
  } catch (const std::exception&) {
    // OpenDataFile reports its own failures; whether the file is open is all that counts.
  }
  if (!IsFileOpen(FeeFileNumber)) {
    MessageDlg(kFeeFileNotOpen, mtError, mbOK);
    return false;
  }
  return ResetHeader();
}

bool Ttallysetf::ResetHeader() {
  std::shared_ptr<TMVFileStructure> layout = FileSlots[FeeFileNumber].Structure;
  bool found = false;
  try {
    if (!layout) throw EAbort("The fee file has no record layout.");
    // The engine keeps only a record's own length of what it is given: a header written to
    // a file of shorter records would be cut short and still reported as written.
    int32_t length = 0;
    GetRecordLength(FeeFileNumber, length);
    if (length != static_cast<int32_t>(kHeaderImageSize + 4)) {
      MessageDlg(kNotAFeeFile, mtError, mbOK);
      return false;
    }
    // A keyed read that retries a lock reported on the header (and asks, as every record
    // lock does): a lock must never pass for a missing header, which would add a second
    // one. Any other failure of the lookup is shown below, not swallowed.
    found = GetEqualRecord(FeeFileNumber, HeaderKey, layout->GetBuffer(), 0);
  } catch (const Exception& e) {
    MessageDlg(kLookupFailed + e.Message() + kFurtherAssistance, mtError, mbOK);
    return false;
  }
  if (!found) return InsertHeader(*layout);
  try {
    UpdateRecord(FeeFileNumber, BuildHeaderImage(), layout->GetBuffer());
  } catch (const std::exception&) {
    MessageDlg(kUpdateFailed, mtError, mbOK);
    return false;
  }
  MessageDlg(kUpdated, mtInformation, mbOK);
  return true;
}

// Another reset started at the same time may have found no header either: the header is
// looked for again, and written, inside a transaction that holds the whole fee file, so
// that of two such runs the later one waits for the earlier and rewrites its header
// instead of adding a second one. The file is let go before any box is shown.
bool Ttallysetf::InsertHeader(TMVFileStructure& layout) {
  enum class Step { kLookUp, kUpdate, kInsert } step = Step::kLookUp;
  std::string lookupFailure;
  try {
    BeginExclusiveTransaction(FeeFileNumber);
    const bool found = GetEqualRecord(FeeFileNumber, HeaderKey, layout.GetBuffer(), 0);
    step = found ? Step::kUpdate : Step::kInsert;
    if (found)
      UpdateRecord(FeeFileNumber, BuildHeaderImage(), layout.GetBuffer());
    else
      InsertRecord(FeeFileNumber, BuildHeaderImage());
    CommitTransaction();
    MessageDlg(found ? kUpdated : kInserted, mtInformation, mbOK);
    return true;
  } catch (const std::exception& e) {
    const auto* known = dynamic_cast<const Exception*>(&e);
    lookupFailure = known ? known->Message() : e.what();
  }
  if (TransactionFile != -1) {
    try {
      AbortTransaction();
    } catch (const Exception&) {
      // nothing was committed; the engine drops the transaction when the program ends
    }
  }
  if (step == Step::kLookUp)
    MessageDlg(kLookupFailed + lookupFailure + kFurtherAssistance, mtError, mbOK);
  else
    MessageDlg(step == Step::kUpdate ? kUpdateFailed : kInsertFailed, mtError, mbOK);
  return false;
}

}  // namespace invreset
