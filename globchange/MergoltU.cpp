/*
 * Reads the program's start-up settings from the registry into one shared StartupSettings object.
 * InitializeMergoltU fills it once, and other code reads it through Settings(). Each value is read
 * as text by ReadRegistryValue, which reports a failure in an information box and returns an empty
 * string instead of throwing.
 */
#include "globchange/MergoltU.h"

#include "binding/BtrRegistry.h"
#include "classlib/Dialogs.h"
#include "classlib/Registry.h"
#include "classlib/SysUtils.h"
#include "platform/Paths.h"

namespace mergolt {
namespace {

const char* const kHostKey = "\\Software\\Qorvane\\Marovell\\Host";

void Inform(const std::string& text) { MessageDlg(text + ContactLine, mtInformation, mbOK); }

}  // namespace

StartupSettings& Settings() {
  static StartupSettings settings;
  return settings;
}

// Only the first six characters are compared with "CMDATA". A missing key, a missing value, or a
// value of another type all fall through to the same information box. Any other Exception gets the
// general box instead.
std::string ReadRegistryValue(const std::string& name, bool viaAlias) {
  std::string key = kHostKey;
  std::string valueName = name;
  if (viaAlias && name.compare(0, 6, "CMDATA") == 0) {
    key = BtrieveAliasKey("MVMNGR");
    valueName = "PhysicalName";
  } else if (viaAlias) {
    key = BtrieveAliasKey("MVWIN");
  }
  try {
    TRegistry registry;
    if (registry.OpenKey(key, false) && registry.ValueExists(valueName))
      return registry.ReadString(valueName);
  } catch (const ERegistryException&) {
    // a value of another type cannot be read as text
  } catch (const Exception&) {
    Inform("Unable to open the registry at this time.");
    return {};
  }
  Inform("Unable to read the '" + valueName + "' value from the registry at this time.");
  return {};
}

void InitializeMergoltU() {
  StartupSettings& s = Settings();
  s.DataDirectory = ReadRegistryValue("PhysicalName", true);
  s.ModNumText = ReadRegistryValue("ModNum", false);
  s.WTLenText = ReadRegistryValue("WTLen", false);
  // A blank value gives 100. Otherwise StrToInt converts the text and raises on anything that is
  // not a whole number.
  s.WTLen = Trim(s.WTLenText).empty() ? 100 : static_cast<int32_t>(StrToInt(s.WTLenText));
  s.ProgramDirectory = platform::ProgramDirectory() + "\\";
}

}  // namespace mergolt
