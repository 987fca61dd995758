// The two Windows code pages the system meets: ANSI (Windows-1252) for its own texts and
// OEM (code page 437) for names handed to the engines. UTF-8 only at Qt and the terminal.
#pragma once

#include <string>

namespace platform {

std::string AnsiToOem(const std::string& ansi);   // CharToOemA
std::string OemToAnsi(const std::string& oem);    // OemToCharA
std::string AnsiToUtf8(const std::string& ansi);
std::string Utf8ToAnsi(const std::string& utf8);  // characters without an ANSI form become '?'

}  // namespace platform
