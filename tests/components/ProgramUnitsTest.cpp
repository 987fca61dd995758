// The units both programs carry. A unit's start-up runs in a program only when the program
// carries it, so this reads what each built program holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string SymbolsOf(const std::string& program) {
  std::string symbols;
  std::FILE* nm = ::popen(("nm -C --defined-only '" + program + "' 2>&1").c_str(), "r");
  if (!nm) return symbols;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, nm)) > 0;) symbols.append(chunk, n);
  ::pclose(nm);
  return symbols;
}

TEST(ProgramUnits, BothProgramsCarryTheComponentUnits) {
  for (const char* program : {MERGOLT_PROGRAM, TALLYSET_PROGRAM}) {
    const std::string symbols = SymbolsOf(program);
    ASSERT_NE(symbols.find(" main"), std::string::npos) << program << ": " << symbols.substr(0, 300);
    // the message holder, whose start-up creates the global instance, and the date setter
    EXPECT_NE(symbols.find(" KxIntlGlobal"), std::string::npos) << program;
    EXPECT_NE(symbols.find(" InitializeKxintl()"), std::string::npos) << program;
    EXPECT_NE(symbols.find(" TkxDBDateTimePicker::SetDate(double)"), std::string::npos) << program;
  }
}

}  // namespace
