// The global change program's main unit: its start-up settings from the registry, the main
// form TForm1 and the worker that runs the whole job once the form is up.
#pragma once

#include <cstdint>
#include <string>

namespace mergolt {

// Ends every failure message that sends the user to the vendor.
inline const std::string ContactLine = "\r\rPlease contact Qorvane, Inc. for assistance.";

// Settings read once at start-up.
struct StartupSettings {
  std::string DataDirectory;     // value PhysicalName through the MVWIN alias
  std::string ModNumText;        // value ModNum under the Host key
  std::string WTLenText;         // value WTLen under the Host key
  int32_t WTLen = 100;           // 100 when WTLenText is blank
  std::string ProgramDirectory;  // with a trailing separator
};
StartupSettings& Settings();

// A registry value as text; empty, after an information box, when it cannot be read. With
// viaAlias, "CMDATA..." names the MVMNGR alias's PhysicalName and any other name a value of
// the MVWIN alias; without it, a value of the product's Host key.
std::string ReadRegistryValue(const std::string& name, bool viaAlias);

// The unit's start-up: reads the settings. A WTLen that is not blank and not a whole number
// raises EConvertError, which stops the program.
void InitializeMergoltU();

}  // namespace mergolt
