// Product-wide constants: the help line of the product's messages, fixed texts, module
// names and the standard data files with the companion ".clo" file of each.
#pragma once

#include <array>

inline constexpr const char* HelpLine = "\r\rPlease call Qorvane, Inc. for assistance.";
inline constexpr const char* TerminateText = "Marovell will terminate.";
inline constexpr const char* TerminateText2 = "Marovell will terminate.";
inline constexpr const char* TitleText = "     Marovell";
inline constexpr const char* TitleText2 = "     Marovell";
inline constexpr const char* TwoSpaces = "  ";
inline constexpr const char* NoAccessText = "Sorry, you don't have access to this function.";

// Characters a file name may not hold.
inline constexpr std::array<const char*, 14> FileNameChars = {
    "/", "\\", ":", "*", "?", "\"", "<", ">", "|", "+", "=", ",", "[", "]"};

inline constexpr std::array<const char*, 7> ModuleNames = {
    "Conflict of Interest", "Calendar", "General Ledger", "Generic Import",
    "Remote", "Revenue Allocation", "Security"};

// The data files and, at the same position, the companion file of each; the save copies
// and the bill history share the companion of the file they copy.
inline constexpr int kDataFileCount = 26;
inline constexpr std::array<const char*, kDataFileCount> DataFileNames = {
    "Yclient.lf", "Ycase.lf",   "Cdesc.lf",    "Caseaddr.lf", "Fsplit.lf", "Clntsave.lf",
    "Casesave.lf", "Addrsave.lf", "Cdescsav.lf", "Note.lf",     "Yempl.lf",  "Yemrt.lf",
    "Ygrate.lf",  "Ytable.lf",  "Genimp.lc",   "Fee.lf",      "Hfee.lf",   "Bill.lf",
    "Hbill.lf",   "Trdesc.lf",  "Conflict.lc", "Gl.lc",       "Cal.lf",    "Tsc.lc",
    "Sysop.lc",   "Sec.lc"};
inline constexpr std::array<const char*, kDataFileCount> CloNames = {
    "Yclient.clo", "Ycase.clo",    "Cdesc.clo",    "Caseaddr.clo", "Fsplit.clo", "Yclient.clo",
    "Ycase.clo",   "Caseaddr.clo", "Cdesc.clo",    "Note.clo",     "Yempl.clo",  "Yemrt.clo",
    "Ygrate.clo",  "Ytable.clo",   "Genimp.clo",   "Fee.clo",      "Hfee.clo",   "Bill.clo",
    "Bill.clo",    "Trdesc.clo",   "Conflict.clo", "Gl.clo",       "Cal.clo",    "Tsc.clo",
    "Sysop.clo",   "Ces.clo"};
