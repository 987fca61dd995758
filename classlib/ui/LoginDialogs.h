// The class library's database login and password dialogs: small modal forms shown through
// the installed UI backend (Qt window, terminal prompts or a test script).
#pragma once

#include <string>

// "Database Login" for databaseName with the user name filled in. On OK, userName and
// password take what was entered and the result is true; on Cancel (or a closed window)
// nothing changes and the result is false.
bool LoginDialog(const std::string& databaseName, std::string& userName, std::string& password);

// "Enter password" for a session: true with the password entered on OK, false on Cancel.
bool PasswordDialog(std::string& password);
