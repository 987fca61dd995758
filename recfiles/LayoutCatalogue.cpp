/*
 * Expands LayoutCatalogue.def several times with different MV_LAYOUT and MV_FIELD definitions to
 * produce the layout and field variables, the id constants and the kLayouts and kFields tables, so
 * every list follows the .def order. It also defines the file-code table, whose positions are
 * catalogue ids. BuildCatalogueLayout walks kFields for one id, adding its fields with consecutive
 * indexes and then sizing the buffer. CreateFileStructure builds the same layout and publishes it
 * and its fields into the global variables by replaying that walk, so both loops must visit fields
 * in the same order.
 */
#include "recfiles/LayoutCatalogue.h"

#include <vector>

// ---- Layout and field variables ----

#define MV_LAYOUT(id, name, buffer) std::shared_ptr<TMVFileStructure> name##Layout;
// This pass defines only the layout variables; MV_FIELD expands to nothing.
#define MV_FIELD(layout, suffix, name, kind, offset, size, decimals, shown)
#include "recfiles/LayoutCatalogue.def"
#undef MV_LAYOUT
#undef MV_FIELD
// Layout variables not generated from the .def; FileCodes points at them so that a bare buffer can
// be kept there.
std::shared_ptr<TMVFileStructure> EmplLayout, FSplitLayout, CdescLayout, TableLayout, TSCLayout,
    SysopLayout, BillLayout, MOLayout, LILayout, TFLayout, YELayout, NTLayout, YGLayout,
    CFLayout;

#define MV_LAYOUT(id, name, buffer)
// One field variable per field, named by pasting the layout name and the field suffix.
#define MV_FIELD(layout, suffix, name, kind, offset, size, decimals, shown) \
  std::shared_ptr<TFieldInfo> layout##suffix;
#include "recfiles/LayoutCatalogue.def"
#undef MV_LAYOUT
#undef MV_FIELD

// ---- File codes ----

const std::array<TFileCodeInfo, kFileCodeCount> FileCodes = {{
    {"CL", &ClientLayout, 393},     {"FE", &FeeLayout, 80},          {"MC", &ReportMCLayout, kBareCatalogue},
    {"MT", &ReportMTLayout, kBareNone}, {"MR", &ReportMRLayout, kBareNone}, {"CA", &CaseLayout, 439},
    {"EM", &EmplLayout, 74},        {"FS", &FSplitLayout, 40},       {"CD", &CdescLayout, 70},
    {"TB", &TableLayout, 144},      {"AD", &CaseAddrLayout, kBareNone}, {"SC", &TSCLayout, 2404},
    {"SO", &SysopLayout, 504},      {"BI", &BillLayout, 86},         {"MO", &MOLayout, 0},
    {"M2", nullptr, kBareNone},     {"DC", &CalLayout, 779},         {"DI", &KeyOnlyLayout, kBareNone},
    {"TA", &AuditTransLayout, kBareNone}, {"TD", &TrDescLayout, kBareNone}, {"HF", &HFeeLayout, kBareNone},
    {"RD", &RptOptionsLayout, kBareNone}, {"LI", &LILayout, 48},     {"TF", &TFLayout, 75},
    {"TI", &TransLayout, 127},      {"YE", &YELayout, 24},           {"NT", &NTLayout, 97},
    {"YG", &YGLayout, 24},          {"CF", &CFLayout, 178},
}};

// A linear scan; the position found is the catalogue id, so "CA" gives 5.
int FindFileCode(std::string_view code) {
  for (size_t i = 0; i < FileCodes.size(); ++i)
    if (code == FileCodes[i].Code) return static_cast<int>(i);
  return -1;
}

// ---- The catalogue ----

namespace {

// Kind::kind in kFields pastes the .def's kind column onto these names.
enum class Kind { Text, Packed, Date };
constexpr int32_t kSumOfSizes = -1;

struct LayoutSpec {
  uint8_t id;
  std::shared_ptr<TMVFileStructure>* variable;
  int32_t buffer;  // kSumOfSizes: the sum of the field sizes
};

struct FieldSpec {
  uint8_t layout;
  const char* name;
  Kind kind;
  int32_t offset;
  int32_t size;
  int32_t decimals;
  uint8_t shown;
  std::shared_ptr<TFieldInfo>* variable;
};

// These constants let MV_FIELD refer to its layout by the same name MV_LAYOUT gave it.
#define MV_LAYOUT(id, name, buffer) constexpr uint8_t k##name##Id = id;
#define MV_FIELD(layout, suffix, name, kind, offset, size, decimals, shown)
#include "recfiles/LayoutCatalogue.def"
#undef MV_LAYOUT
#undef MV_FIELD

// One entry per MV_LAYOUT; variable points at the global that CreateFileStructure fills.
const LayoutSpec kLayouts[] = {
#define MV_LAYOUT(id, name, buffer) {id, &name##Layout, buffer},
#define MV_FIELD(layout, suffix, name, kind, offset, size, decimals, shown)
#include "recfiles/LayoutCatalogue.def"
#undef MV_LAYOUT
#undef MV_FIELD
};

// Every field of every layout, each layout's fields in index order.
const FieldSpec kFields[] = {
#define MV_LAYOUT(id, name, buffer)
#define MV_FIELD(layout, suffix, name, kind, offset, size, decimals, shown) \
  {k##layout##Id, name, Kind::kind, offset, size, decimals, shown, &layout##suffix},
#include "recfiles/LayoutCatalogue.def"
#undef MV_LAYOUT
#undef MV_FIELD
};

// Text falls through to a string field.
std::shared_ptr<TFieldInfo> AddField(TMVFileStructure& layout, const FieldSpec& f, int index) {
  switch (f.kind) {
    case Kind::Packed:
      return AddPacDecField(layout, f.name, index, f.shown, f.decimals, f.offset, f.size);
    case Kind::Date:
      return AddDateField(layout, f.name, index, f.shown, f.offset, f.size);
    case Kind::Text:
      break;
  }
  return AddStringField(layout, f.name, index, f.shown, f.offset, f.size);
}

}  // namespace

std::shared_ptr<TMVFileStructure> BuildCatalogueLayout(uint8_t id) {
  // Only the low 7 bits are compared: 133 and 5 both select id 5.
  id &= 127;
  for (const LayoutSpec& spec : kLayouts) {
    if (spec.id != id) continue;
    auto layout = std::make_shared<TMVFileStructure>();
    int index = 0;
    for (const FieldSpec& f : kFields)
      if (f.layout == id) AddField(*layout, f, index++);
    // AllocBuffer sizes the buffer to RecordLength, the sum of the added sizes; any other value is
    // the .def's fixed size, used as given.
    if (spec.buffer == kSumOfSizes)
      layout->AllocBuffer();
    else
      layout->SetBufferSize(spec.buffer);
    return layout;
  }
  // An id with no MV_LAYOUT entry builds nothing.
  return nullptr;
}

std::shared_ptr<TMVFileStructure> CreateFileStructure(uint8_t id) {
  id &= 127;
  auto layout = BuildCatalogueLayout(id);
  if (!layout) return nullptr;
  // Any earlier layout in the variable is replaced; holders of the old shared_ptr keep it alive.
  for (const LayoutSpec& spec : kLayouts)
    if (spec.id == id) *spec.variable = layout;
  int index = 0;
  // Replays BuildCatalogueLayout's walk, so index n here is the field it added with index n, and
  // each variable shares the object the layout holds.
  for (const FieldSpec& f : kFields)
    if (f.layout == id) *f.variable = layout->GetField(index++);
  return layout;
}
