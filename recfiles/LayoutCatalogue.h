// The record formats of the product's data files. CreateFileStructure builds the layout of
// a catalogue id with every field of the record, keeps it in the id's layout variable and
// each field in its field variable, through which the programs read and write fields.
// Also the two-letter file codes (a code's position is its catalogue id) and the standard
// data files by file number.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "recfiles/MVFileStructure.h"

// One entry of the file-code table.
struct TFileCodeInfo {
  const char* Code;
  // The id's layout variable; nullptr for M2, which has none.
  std::shared_ptr<TMVFileStructure>* Layout;
  // Buffer size of the bare layout the open routine builds when the catalogue is not used:
  // kBareNone builds nothing, kBareCatalogue takes the layout already held for the id.
  int32_t BareBufferSize;
};

constexpr int kFileCodeCount = 29;
constexpr int32_t kBareNone = -1;
constexpr int32_t kBareCatalogue = -2;

extern const std::array<TFileCodeInfo, kFileCodeCount> FileCodes;

// The catalogue id of a code (exact, case-sensitive), or -1.
int FindFileCode(std::string_view code);

// Builds the layout of id (only the low 7 bits count), stores it in the id's layout
// variable (replacing what it held) and its fields in their field variables. Returns
// nullptr, building nothing, for an id without a catalogue layout.
std::shared_ptr<TMVFileStructure> CreateFileStructure(uint8_t id);
// The same layout built afresh, leaving the layout and field variables alone (for tools
// and tests that build records beside a running program).
std::shared_ptr<TMVFileStructure> BuildCatalogueLayout(uint8_t id);

// Layout variables of the catalogue ids...
#define MV_LAYOUT(id, name, buffer) extern std::shared_ptr<TMVFileStructure> name##Layout;
#define MV_FIELD(layout, suffix, name, kind, offset, size, decimals, shown)
#include "recfiles/LayoutCatalogue.def"
#undef MV_LAYOUT
#undef MV_FIELD
// ...and of the ids that only ever get a bare buffer.
extern std::shared_ptr<TMVFileStructure> EmplLayout, FSplitLayout, CdescLayout, TableLayout,
    TSCLayout, SysopLayout, BillLayout, MOLayout, LILayout, TFLayout, YELayout, NTLayout,
    YGLayout, CFLayout;

// Field variables: layout short name + field name (ClientCode, FeeClientCode, CaseCTD33).
#define MV_LAYOUT(id, name, buffer)
#define MV_FIELD(layout, suffix, name, kind, offset, size, decimals, shown) \
  extern std::shared_ptr<TFieldInfo> layout##suffix;
#include "recfiles/LayoutCatalogue.def"
#undef MV_LAYOUT
#undef MV_FIELD

// Standard data files: open texts by file number 1..21 (16 to 21 empty; the history files
// 12 and 13 carry no code, their users append one).
constexpr int kStandardFileCount = 21;
// Defined here rather than in the source so that it is ready before any global that a
// program initialises from it in its own units. [0] is unused.
inline const std::array<std::string, kStandardFileCount + 1> StandardFiles = {
    "",                "YClient.lf;CL", "YCase.lf;CA",    "YEmpl.lf;EM", "FSplit.lf;FS",
    "Cdesc.lf;CD",     "YTable.lf;TB",  "CaseAddr.lf;AD", "TSC.lc;SC",   "Sysop.lc;SO",
    "Fee.lf;FE",       "Bill.lf;BI",    "HFee.lf",        "HBill.lf",    "Cal.lf;DC",
    "TrDesc.lf;TD",    "", "", "", "", "", "",
};

constexpr uint8_t ClientFileNo = 1;
constexpr uint8_t CaseFileNo = 2;
constexpr uint8_t EmplFileNo = 3;
constexpr uint8_t FSplitFileNo = 4;
constexpr uint8_t CdescFileNo = 5;
constexpr uint8_t TableFileNo = 6;
constexpr uint8_t CaseAddrFileNo = 7;
constexpr uint8_t TSCFileNo = 8;
constexpr uint8_t SysopFileNo = 9;
constexpr uint8_t FeeFileNo = 10;
constexpr uint8_t BillFileNo = 11;
constexpr uint8_t HFeeFileNo = 12;
constexpr uint8_t HBillFileNo = 13;
constexpr uint8_t CalFileNo = 14;
constexpr uint8_t TrDescFileNo = 15;
constexpr uint8_t FileNo21 = 21;
constexpr uint8_t FileNo98 = 98;
