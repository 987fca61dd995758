// The invoice number reset program's one dialog: on a confirmed Run it writes the fee file's
// header record, which holds the next available invoice number, with the value 211350.
#pragma once

#include <cstdint>
#include <string>

#include "classlib/ui/Forms.h"
#include "recfiles/MVFileStructure.h"

namespace invreset {

// The key of the header record: 26 bytes 0x01.
inline const std::string HeaderKey(26, '\x01');
constexpr uint8_t FeeFileNumber = 10;
constexpr size_t kHeaderImageSize = 76;  // the fee record without its 4-byte prefix

// The data directory read at start-up; empty when the lookup failed.
std::string& RegistryDataDirectory();
// The unit's start-up: reads RegistryDataDirectory from the registry.
void InitializeTallysetU();

// The 76 bytes written after the prefix: the key, "  211350", 0x01, a blank, packed zeros,
// four blanks, packed zeros and the first 16 bytes of the key.
std::string BuildHeaderImage();

class Ttallysetf : public TForm {
 public:
  Ttallysetf();

  TLabel* Label1;
  TLabel* Label2;
  TButton* ButtonOK;
  TButton* ButtonCancel;

  void ButtonOKClick();
  void ButtonCancelClick();

  // Whether the last confirmed Run left the counter not reset, for the program's exit
  // status: a script that runs the program learns of a failure the user was shown. A Run
  // answered No, or no Run at all, is not a failure.
  bool Failed() const { return failed_; }

 private:
  // Each returns whether the counter was reset; every outcome is shown to the user.
  bool Reset();
  // Writes the header once the fee file is open.
  bool ResetHeader();
  // Writes the header that the first look did not find.
  bool InsertHeader(TMVFileStructure& layout);

  bool failed_ = false;
};

}  // namespace invreset
