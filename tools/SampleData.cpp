/*
 * Builds a sample data set on disk through the record engine. It creates every product record file
 * and fills them with rows for each client and matter. It then writes the work list, an optional
 * description and communication file, an optional template file, the data dictionary, and optional
 * registry and SQL names files. OpenRecordFile holds one open file and its position block for a
 * scope. Record fills a layout field by field and packs it into a record's bytes. Each public
 * entry point calls EnsureEngine before any engine call, and every engine failure throws Error
 * with the status.
 */
#include "tools/SampleData.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "binding/BtrIntrf.h"
#include "engines/btrieve/BtrApi.h"
#include "tools/CreateRecord.h"
#include "tools/SampleDictionary.h"
#include "classlib/SysUtils.h"
#include "platform/RegistryFile.h"
#include "recfiles/LayoutCatalogue.h"

namespace fs = std::filesystem;

namespace sampledata {
namespace {

// ---- The record engine ----

using btrieve::kKeyBufferSize;
using btrieve::kPositionBlockSize;
namespace ops = btrieve::ops;

// Every engine failure ends here, so callers see one message form: "<what> <path> failed with
// engine status N."
[[noreturn]] void Fail(const std::string& what, const std::string& path, int status) {
  throw Error(what + " " + path + " failed with engine status " + std::to_string(status) + ".");
}

std::array<uint8_t, kKeyBufferSize> PathKey(const std::string& path) {
  // The key buffer is zero-filled and must keep at least one zero after the path, so a path of
  // kKeyBufferSize bytes or more is refused.
  if (path.size() >= kKeyBufferSize) throw Error("The path " + path + " is too long.");
  std::array<uint8_t, kKeyBufferSize> key{};
  std::memcpy(key.data(), path.data(), path.size());
  return key;
}

// One open record file for the length of a scope.
class OpenRecordFile {
 public:
  explicit OpenRecordFile(const std::string& path, const std::string& owner = "") : path_(path) {
    auto key = PathKey(path);
    std::string ownerName = owner;
    // A non-empty owner's length counts its terminating zero; an empty owner passes length 0.
    auto length = static_cast<uint16_t>(owner.empty() ? 0 : owner.size() + 1);
    // The open fills pos_, which every later call on this file passes back to the engine.
    const int16_t status = CallBtrieve(ops::kOpen, pos_, ownerName.data(), &length, key.data(),
                                       static_cast<uint8_t>(key.size() - 1), 0, nullptr);
    if (status != btrieve::kOk) Fail("Opening", path, status);
  }
  // Closes through the same position block. The status is not checked, so the destructor never
  // throws.
  ~OpenRecordFile() {
    uint16_t length = 0;
    CallBtrieve(ops::kClose, pos_, nullptr, &length, key_, 0, 0, nullptr);
  }
  // Copying would close the same position block twice.
  OpenRecordFile(const OpenRecordFile&) = delete;
  OpenRecordFile& operator=(const OpenRecordFile&) = delete;

  void Insert(std::string record) {
    // The record's size is the length inserted.
    auto length = static_cast<uint16_t>(record.size());
    const int16_t status =
        CallBtrieve(ops::kInsert, pos_, record.data(), &length, key_, kKeyBufferSize - 1, 0,
                    nullptr);
    if (status != btrieve::kOk) Fail("Inserting into", path_, status);
  }

  void SetOwner(const std::string& owner) {
    std::string name = owner;
    auto length = static_cast<uint16_t>(name.size() + 1);
    // Copies the owner with its terminating zero into the key buffer for the call.
    std::memcpy(key_, name.data(), name.size() + 1);
    const int16_t status =
        CallBtrieve(ops::kSetOwner, pos_, name.data(), &length, key_, kKeyBufferSize - 1, 0, nullptr);
    // Clears the owner from key_ so later calls on the file do not pass it.
    std::memset(key_, 0, sizeof key_);
    if (status != btrieve::kOk) Fail("Protecting", path_, status);
  }

  // false at the end of the file.
  bool Read(uint16_t op, std::string& record) {
    // Each read offers an 8192-byte buffer; the engine sets length to the record's size, which
    // trims the string below.
    record.resize(8192);
    auto length = static_cast<uint16_t>(record.size());
    const int16_t status =
        CallBtrieve(op, pos_, record.data(), &length, key_, kKeyBufferSize - 1, 0, nullptr);
    // End of file is the normal stop; every other non-OK status throws.
    if (status == btrieve::kEndOfFile) return false;
    if (status != btrieve::kOk) Fail("Reading", path_, status);
    record.resize(length);
    return true;
  }

 private:
  std::string path_;
  uint8_t pos_[kPositionBlockSize] = {};
  uint8_t key_[kKeyBufferSize] = {};
};

// ---- Records ----

std::string Left(const std::string& s, size_t n) {
  // Truncates or pads on the right: Left("ACME", 7) is "ACME   ".
  std::string out = s.substr(0, n);
  out.resize(n, ' ');
  return out;
}

std::string Right(const std::string& s, size_t n) {
  // Trims, then right-justifies in n columns: Right("001", 7) is "    001". The trimmed text is at
  // most n long, so the padding count never goes below zero.
  const std::string t = Trim(s).substr(0, n);
  return std::string(n - t.size(), ' ') + t;
}

// A record built through a layout: every text field starts blank, every amount at zero.
class Record {
 public:
  // Packed-decimal fields start at 0 and all others at Size spaces; null field slots are skipped.
  explicit Record(std::shared_ptr<TMVFileStructure> layout) : layout_(std::move(layout)) {
    for (int i = 0; i < layout_->FieldCount; ++i) {
      auto f = layout_->GetField(i);
      if (!f) continue;
      if (dynamic_cast<TPacDecFieldInfo*>(f.get()))
        f->SetAsFloat(0);
      else
        f->Value.assign(static_cast<size_t>(f->Size), ' ');
    }
  }

  // Text left-justified in the field (dates as their six characters).
  Record& Text(const std::string& name, const std::string& text) {
    auto f = Find(name);
    // Text is cut or space-padded to the field's size.
    f->Value = Left(text, static_cast<size_t>(f->Size));
    return *this;
  }
  Record& Amount(const std::string& name, double value) {
    Find(name)->SetAsFloat(value);
    return *this;
  }
  Record& AmountAt(int index, double value) {
    // Looks the field up by index rather than by name, for runs of fields that need no name.
    layout_->GetField(index)->SetAsFloat(value);
    return *this;
  }

  // The packed record with a zero automatic number.
  std::string Bytes() {
    // The first four bytes, the automatic number, are zeroed after packing; a record shorter than
    // four bytes is zeroed whole.
    layout_->PackFields();
    std::string out(layout_->Buffer.begin(), layout_->Buffer.end());
    std::fill_n(out.begin(), std::min<size_t>(4, out.size()), '\0');
    return out;
  }

 private:
  std::shared_ptr<TFieldInfo> Find(const std::string& name) {
    for (int i = 0; i < layout_->FieldCount; ++i)
      if (auto f = layout_->GetField(i); f && f->FieldName == name) return f;
    // A misspelled field name throws rather than leaving the record unchanged.
    throw Error("The record has no field " + name + ".");
  }
  std::shared_ptr<TMVFileStructure> layout_;
};

// Layouts of the files the catalogue gives only a bare buffer: text fields, and amounts
// where decimals is not negative.
struct LocalField {
  const char* name;
  int32_t size;
  // A negative number of decimals means a text field.
  int32_t decimals = -1;
};

Record LocalRecord(std::initializer_list<LocalField> fields) {
  auto layout = std::make_shared<TMVFileStructure>();
  // Offsets are 1-based and advance by each field's size: in BillRecord, Auto is at 1, Client at 5
  // and Case at 12.
  int index = 0, offset = 1;
  for (const LocalField& f : fields) {
    if (f.decimals >= 0)
      AddPacDecField(*layout, f.name, index++, 5, f.decimals, offset, f.size);
    else
      AddStringField(*layout, f.name, index++, 5, offset, f.size);
    offset += f.size;
  }
  // The buffer is allocated only once every field has been added.
  layout->AllocBuffer();
  return Record(layout);
}

// A record of a product file through the file's catalogue layout.
Record CatalogueRecord(const std::string& file) {
  // Takes the layout code from the product file's spec; ProductFile throws for an unknown name.
  return Record(BuildCatalogueLayout(static_cast<uint8_t>(FindFileCode(ProductFile(file).layout))));
}

Record BillRecord() {
  // The sizes add up to 86 (4+7+7+1+6+6+1+2, six amounts of 6, then 8+8), the record length of
  // Bill.lf and HBill.lf.
  return LocalRecord({{"Auto", 4}, {"Client", 7}, {"Case", 7}, {"Type", 1}, {"Date", 6},
                      {"EntryDate", 6}, {"HNDR", 1}, {"Group", 2}, {"Fees", 6, 2},
                      {"DirCsts", 6, 2}, {"IndCsts", 6, 2}, {"FinChg", 6, 2}, {"SalesTax", 6, 2},
                      {"Retainer", 6, 2}, {"Invoice", 8}, {"Sequence", 8}});
}

std::string Path(const std::string& dir, const std::string& name) {
  return (fs::path(dir) / name).string();
}

std::string UpperText(const std::string& s) { return UpperCase(s); }

// ---- Rows of one client and one matter ----

std::string ClientRecord(const Client& c) {
  return CatalogueRecord("YClient.lf")
      .Text("Code", c.code)
      .Text("CapLastName", UpperText(c.lastName))
      .Text("FirstName", c.firstName)
      .Text("LastName", c.lastName)
      .Text("AddLine1", "1 Harbour Street")
      .Text("City", "Portsmouth")
      .Text("StateZip", "NH 03801")
      .Text("Phone1", "603-555-0100")
      .Text("OfficeCode", "01")
      .Text("CCACode", c.ccaCode)
      .Text("Type1Code", "CO")
      .Text("BillRateCode", "R1")
      .Text("Active", "Y")
      .Amount("Threshhold", 500)
      .Bytes();
}

// serial is the matter's 1-based place among its client's matters. The totals loop gives field 33
// the amount serial*100 + 1.25, so serial 2 gets 201.25 there and 238.25 at field 70.
std::string CaseRecord(const Client& c, const Matter& m, int serial) {
  // The same suffix in two forms: "001" becomes "    001" in suffix and "001    " in leftSuffix.
  const std::string suffix = Right(m.suffix, 7);
  const std::string leftSuffix = Left(Trim(m.suffix), 7);
  Record r = CatalogueRecord("YCase.lf");
  r.Text("ClientCode", c.code)
      .Text("CaseSuffix", suffix)
      .Text("AltID", "ALT-" + Trim(c.code) + "-" + Trim(m.suffix))
      .Text("DescLine1", m.description)
      .Text("RespAtty1", "JD")
      .Text("DeptCode", "LT")
      .Text("Status1", "A")
      .Text("BillRateCode", "R1")
      .Text("LeftJustCaseSfx", leftSuffix)
      .Text("First10LastName", c.lastName)
      .Text("CCACode", c.ccaCode)
      .Amount("Threshhold", 250)
      .Amount("FeeBudget", 10000)
      .Amount("CostBudget", 2500.5)
      .Text("DateOpened", "350115")
      .Text("DateLastUpdate", "450301")
      .Text("LeftCaseClient", leftSuffix + Left(c.code, 7))
      .Text("RightCaseClient", suffix + Left(c.code, 7));
  // The 38 running totals: distinct amounts per matter so that a merge shows its sums.
  for (int i = 33; i <= 70; ++i) r.AmountAt(i, serial * 100 + (i - 32) + 0.25);
  return r.Bytes();
}

// Fee-file rows: a fee that posts to the general ledger, a billed cost and a deleted fee.
std::vector<std::string> FeeRows(const char* file, const Client& c, const Matter& m) {
  // Three rows per matter. Sequence numbers run 00000001 to 00000003, and each billed amount is 10
  // less than the actual one (375 bills 365).
  struct Row {
    const char* type;
    const char* subType;
    const char* hndr;
    const char* invoice;
    double hours, amount;
  } rows[] = {{"F", " ", " ", "", 1.5, 375}, {"C", "I", " ", "00012345", 0, 42.1},
              {"F", " ", "D", "", 0.25, 62.5}};
  std::vector<std::string> out;
  int seq = 0;
  for (const Row& row : rows)
    out.push_back(CatalogueRecord(file)
                      .Text("ClientCode", c.code)
                      .Text("CaseSuffix", Right(m.suffix, 7))
                      .Text("TrType", row.type)
                      .Text("TrDate", "450310")
                      .Text("SubType", row.subType)
                      .Text("ActEmp", "JD")
                      .Text("EntryDate", "450311")
                      .Text("HNDR", row.hndr)
                      .Text("GroupCode", "G1")
                      .Text("FixedFee", "N")
                      .Amount("ActHrs", row.hours)
                      .Amount("ActAmt", row.amount)
                      .Text("BilEmp", "JD")
                      .Amount("BilHrs", row.hours)
                      .Amount("BilAmt", row.amount - 10)
                      .Text("Invoice", row.invoice)
                      .Text("Sequence", Format("%.8d", {++seq}))
                      .Bytes());
  return out;
}

std::string BillRow(const Client& c, const Matter& m, const char* type, const char* invoice,
                    double amount) {
  // Derived amounts scale with `amount`: for 400, direct costs are 100 and sales tax 20.
  return BillRecord()
      .Text("Client", c.code)
      .Text("Case", Right(m.suffix, 7))
      .Text("Type", type)
      .Text("Date", "450320")
      .Text("EntryDate", "450321")
      .Text("HNDR", " ")
      .Text("Group", "G1")
      .Amount("Fees", amount)
      .Amount("DirCsts", amount / 4)
      .Amount("IndCsts", 1.5)
      .Amount("FinChg", 0)
      .Amount("SalesTax", amount * 0.05)
      .Amount("Retainer", -20)
      .Text("Invoice", invoice)
      .Text("Sequence", "00000001")
      .Bytes();
}

std::string CalendarRow(const Client& c, const Matter& m) {
  return CatalogueRecord("Cal.lf")
      .Text("Client", c.code)
      .Text("Case", Right(m.suffix, 7))
      .Text("Atty", "JD")
      .Text("Date", "450412")
      .Text("Time", "0930")
      .Text("ItemCode1", "HR")
      .Text("PlaceCode", "C1")
      .Text("LastEntry", "450401")
      .Text("ItemDesc", "Hearing: " + m.description)
      .Text("PlaceName", "County Court")
      .Bytes();
}

std::string AddressRow(const Client& c, const Matter& m) {
  // The address is keyed by the 14-character matter key.
  return CatalogueRecord("CaseAddr.lf")
      .Text("Code", MatterKey(c.code, m.suffix))
      .Text("AddressType", "B")
      .Text("FullName", c.firstName + " " + c.lastName)
      .Text("AddLine1", "1 Harbour Street")
      .Text("City", "Portsmouth")
      .Text("StateZip", "NH 03801")
      .Bytes();
}

// Four zero bytes, the key, then text padded so the record is recordLength long: a 14-byte key in
// a 70-byte record leaves 52 bytes of text.
std::string KeyedText(const std::string& key, const std::string& text, size_t recordLength) {
  std::string record(4, '\0');
  record += key;
  record += Left(text, recordLength - record.size());
  return record;
}

std::string ManagerRow(const Client& c, const Matter& m) {
  // The fields add up to 64 bytes (4+7+7+46), the manager file's record length.
  return LocalRecord({{"Auto", 4}, {"Client", 7}, {"Suffix", 7}, {"Text", 46}})
      .Text("Client", c.code)
      .Text("Suffix", Right(m.suffix, 7))
      .Text("Text", "Manager note for " + Trim(c.code))
      .Bytes();
}

// ---- Fixed files ----

// A description record (512 bytes) of a manager field: kind "0" (client code) or "22"
// (matter suffix) at a position and length of the manager record.
std::string DescriptionRecord(const std::string& kind, int position, int length, bool used,
                              bool skipped, bool rightJustified) {
  // Columns below are 1-based. The record starts as 512 spaces with a zeroed four-byte automatic
  // number.
  std::string r(512, ' ');
  std::fill_n(r.begin(), 4, '\0');
  const auto put = [&](size_t column, const std::string& text) {
    r.replace(column - 1, text.size(), text);
  };
  if (skipped) put(5, "K");
  // Format("%3d") right-justifies the length in three columns: 7 becomes "  7".
  put(33, Format("%3d", {length}));
  put(36, used ? "C" : " ");
  put(37, Format("%4d", {position}));
  put(87, "Y");
  put(88, rightJustified ? "Y" : "N");
  put(90, "L");
  put(103, Left(kind, 3));
  put(459, "FLAG1");
  return r;
}

}  // namespace

// ---- Files and keys ----

const std::vector<FileSpec>& ProductFiles() {
  // Built once on first use. Each entry gives a name, a record length, single-segment keys as
  // {position, length, duplicates allowed} and, for some files, a catalogue layout code.
  static const std::vector<FileSpec> files = {
      {"YClient.lf", 393, {{5, 7, false}}, "CL"},
      {"YCase.lf", 439, {{5, 14, false}, {12, 7, true}}, "CA"},
      {"YEmpl.lf", 74, {{5, 4, false}}},
      {"FSplit.lf", 40, {{5, 14, true}, {19, 14, true}}},
      {"Cdesc.lf", 70, {{5, 14, true}}},
      {"YTable.lf", 144, {{5, 10, true}}},
      {"CaseAddr.lf", 359, {{5, 14, true}}, "AD"},
      {"TSC.lc", 2404, {{5, 4, true}}},
      {"Sysop.lc", 504, {}},
      {"Fee.lf", 80, {{5, 26, true}}, "FE"},
      {"Bill.lf", 86, {{5, 14, true}}},
      {"HFee.lf", 80, {{5, 26, true}}, "HF"},
      {"HBill.lf", 86, {{5, 14, true}}},
      {"Cal.lf", 779, {{23, 10, true}, {5, 14, true}}, "DC"},
      {"TrDesc.lf", 91, {{5, 4, false}}, "TD"},
      {"Conflict.lc", 178, {{5, 14, true}}},
      {"Gl.lc", 154, {{5, 5, false}}},
  };
  return files;
}

const FileSpec& ProductFile(const std::string& name) {
  // Linear search by exact name; an unknown name throws.
  for (const FileSpec& f : ProductFiles())
    if (f.name == name) return f;
  throw Error("No product file is named " + name + ".");
}

FileSpec GlacFileSpec(const std::string& name) { return {name, 127, {{5, 14, true}}}; }
// 33 bytes: the four-byte automatic number, four 7-character codes and one merge flag, as
// WriteWorkList writes them.
FileSpec WorkListSpec(const std::string& name) { return {name, 33, {}}; }
FileSpec DescriptionFileSpec(const std::string& name) { return {name, 512, {}}; }
FileSpec ManagerFileSpec(const std::string& name) { return {name, 64, {{5, 7, false}}}; }

void EnsureEngine() {
  // An engine already started counts as success, so every entry point can call this again.
  const int16_t status = LoadBtrieveEngine("", kDefaultBtrieveDll);
  if (status != btrieve::kOk && status != btrieve::kAlreadyInitialized)
    throw Error("The record engine could not be started (engine status " +
                std::to_string(status) + ").");
}

std::vector<btrtools::Key> KeysOf(const FileSpec& spec) {
  // Key 0 is always the automatic number, as an auto-increment key. The spec's segments follow as
  // keys 1, 2, ... For example YCase.lf gets key 1 at (5, 14) and key 2 at (12, 7) with duplicates
  // allowed.
  std::vector<btrtools::Key> keys{
      {{kAutomaticNumber.position, kAutomaticNumber.length, 0, btrieve::kAutoIncrement}}};
  for (const KeySegment& seg : spec.keys) {
    // Every spec key is a modifiable string key with the extended-type bit set.
    const uint16_t flags = btrieve::kKeyExtendedType | btrieve::kKeyModifiable |
                           (seg.duplicates ? btrieve::kKeyDuplicates : 0);
    keys.push_back({{seg.position, seg.length, flags, btrieve::kString}});
  }
  return keys;
}

void CreateRecordFile(const std::string& path, const FileSpec& spec) {
  CreateRecordFile(path, btrtools::CreateRecord(spec.recordLength, KeysOf(spec)));
}

void CreateRecordFile(const std::string& path, std::string record) {
  EnsureEngine();
  auto key = PathKey(path);
  // Creating uses its own position block and leaves no file open.
  uint8_t pos[kPositionBlockSize] = {};
  auto length = static_cast<uint16_t>(record.size());
  const int16_t status = CallBtrieve(ops::kCreate, pos, record.data(), &length, key.data(),
                                     static_cast<uint8_t>(key.size() - 1), 0, nullptr);
  if (status != btrieve::kOk) Fail("Creating", path, status);
}

void CreateProductFile(const std::string& dir, const std::string& name) {
  CreateRecordFile(Path(dir, name), ProductFile(name));
}

void ProtectRecordFile(const std::string& path, const std::string& owner) {
  EnsureEngine();
  // The file is opened without an owner and closed again at the end of this statement.
  OpenRecordFile(path).SetOwner(owner);
}

void InsertRecords(const std::string& path, const std::vector<std::string>& records,
                   const std::string& owner) {
  EnsureEngine();
  // A protected file needs its owner name to be opened for inserting.
  OpenRecordFile file(path, owner);
  for (const std::string& r : records) file.Insert(r);
}

std::vector<std::string> ReadAllRecords(const std::string& path) {
  EnsureEngine();
  OpenRecordFile file(path);
  std::vector<std::string> out;
  std::string record;
  // Reads with GetFirst, then GetNext, until the engine reports end of file.
  for (bool more = file.Read(ops::kGetFirst, record); more; more = file.Read(ops::kGetNext, record))
    out.push_back(record);
  return out;
}

std::string MatterKey(const std::string& client, const std::string& suffix) {
  // 14 characters: the client left-justified in 7 and the suffix right-justified in 7, so ("ACME",
  // "001") gives "ACME       001".
  return Left(client, 7) + Right(suffix, 7);
}

// ---- Contents ----

Options DefaultOptions() {
  Options o;
  o.clients = {
      {"ACME", "Alice", "Acheson", "C001",
       {{"001", "Harbour lease"}, {"002", "Warehouse fire claim"}, {"003", "Trademark filing"}}},
      {"BAKER", "Bruno", "Baker", "C002", {{"001", "Estate of B. Baker"}, {"002", "Shop lease"}}},
      {"CARTER", "Clara", "Carter", "C003", {{"001", "Boundary dispute"}, {"002", "Will"}}},
      {"DELTA", "Dora", "Delgado", "C004", {{"005", "Supply contract"}, {"006", "Employment"}}},
  };
  o.work = {
      {"ACME", "002", "ACME", "009", false},  // a single matter changes its number
      {"BAKER", "", "DELTA", "", true},       // a whole client merges into another
      {"CARTER", "001", "DELTA", "005", true},  // a single matter merges into another
      {"ACME", "777", "ACME", "778", false},   // a matter without a case record is passed over
      {"CARTER", "", "CARSON", "", false},     // a whole client changes its number
  };
  // Fees (F) and bills (B) with an invoice post to the general ledger; costs and payments
  // do not.
  o.glSettings = std::string(40, ' ');
  // The setting columns are 1-based: columns 13, 25, 36 and 37 are set to 'Y' in a string of 40
  // spaces.
  for (int column : {13, 25, 36, 37}) o.glSettings[static_cast<size_t>(column - 1)] = 'Y';
  return o;
}

void AddClient(const std::string& dir, const Client& client) {
  InsertRecords(Path(dir, "YClient.lf"), {ClientRecord(client)});
  // The manager file gets a row only if it exists; BuildDataSet creates it before adding clients.
  const std::string manager = Path(dir, "CmData/MGRDT005.Lcm");
  if (fs::exists(manager))
    InsertRecords(manager, {ManagerRow(client, client.matters.empty() ? Matter{"", ""}
                                                                       : client.matters[0])});
}

void AddMatter(const std::string& dir, const Client& client, const Matter& matter) {
  const auto& matters = client.matters;
  // serial is the 1-based index of the matter with this suffix, or 1 when none matches. DELTA's
  // matter "006" gets 2.
  int serial = 1;
  for (size_t i = 0; i < matters.size(); ++i)
    if (matters[i].suffix == matter.suffix) serial = static_cast<int>(i) + 1;
  const std::string key = MatterKey(client.code, matter.suffix);
  // The client's first matter key, used for the fee split row below; it falls back to this
  // matter's own key when the client has no matters.
  const std::string firstKey =
      matters.empty() ? key : MatterKey(client.code, matters.front().suffix);
  InsertRecords(Path(dir, "YCase.lf"), {CaseRecord(client, matter, serial)});
  InsertRecords(Path(dir, "CaseAddr.lf"), {AddressRow(client, matter)});
  InsertRecords(Path(dir, "Fee.lf"), FeeRows("Fee.lf", client, matter));
  // The history fee file gets only the first of the three fee rows.
  InsertRecords(Path(dir, "HFee.lf"), {FeeRows("HFee.lf", client, matter).front()});
  // A bill and a payment under one invoice, for 400 and -300.
  InsertRecords(Path(dir, "Bill.lf"), {BillRow(client, matter, "B", "00054321", 400),
                                       BillRow(client, matter, "P", "00054321", -300)});
  InsertRecords(Path(dir, "HBill.lf"), {BillRow(client, matter, "B", "00011111", 150)});
  InsertRecords(Path(dir, "Cdesc.lf"), {KeyedText(key, "Description line 1 of " + matter.description, 70),
                                        KeyedText(key, "Description line 2", 70)});
  // Each matter shares its fees with the client's first matter; the first one with itself.
  InsertRecords(Path(dir, "FSplit.lf"), {KeyedText(key, firstKey + "  050.00", 40)});
  InsertRecords(Path(dir, "Cal.lf"), {CalendarRow(client, matter)});
  InsertRecords(Path(dir, "Conflict.lc"),
                {KeyedText(key, client.firstName + " " + client.lastName + " (adverse: none)", 178)});
}

void WriteWorkList(const std::string& path, const std::vector<WorkItem>& items) {
  // The file name from the path is passed along as the spec's name.
  CreateRecordFile(path, WorkListSpec(fs::path(path).filename().string()));
  std::vector<std::string> records;
  for (const WorkItem& w : items)
    records.push_back(std::string(4, '\0') + Left(w.oldClient, 7) + Right(w.oldMatter, 7) +
                      Left(w.newClient, 7) + Right(w.newMatter, 7) + (w.merge ? "M" : "C"));
  InsertRecords(path, records);
}

std::string FeeHeaderRecord() {
  // The pieces add up to 80 bytes (4+26+8+1+1+4+6+4+4+6+16), the record length of Fee.lf.
  const std::string key(26, '\x01');
  std::string r(4, '\0');
  r += key;
  r += "  211350";
  r += '\x01';
  r += ' ';
  r += std::string("\x00\x00\x00\x0F", 4);
  r += std::string("\x00\x00\x00\x00\x00\x0F", 6);
  r += "    ";
  r += std::string("\x00\x00\x00\x0F", 4);
  r += std::string("\x00\x00\x00\x00\x00\x0F", 6);
  r += key.substr(0, 16);
  return r;
}

void WriteRegistryFile(const std::string& path, const std::string& dataDir,
                       const std::string& modNum, const std::string& wtLen) {
  platform::RegistryFile reg;
  // The registry file must already exist and load; only the named values are set or replaced.
  if (!reg.Load(path)) throw Error("The registry file " + path + " cannot be read.");
  const auto text = [](const std::string& s) {
    platform::RegValue v;
    v.text = s;
    return v;
  };
  // Two aliases point to the data directory and to its CmData subdirectory.
  reg.SetValue("Software\\Quelt\\Btrieve\\Aliases\\MVWIN", "PhysicalName", text(dataDir));
  reg.SetValue("Software\\Quelt\\Btrieve\\Aliases\\MVMNGR", "PhysicalName",
               text(Path(dataDir, "CmData")));
  reg.SetValue("Software\\Qorvane\\Marovell\\Host", "ModNum", text(modNum));
  reg.SetValue("Software\\Qorvane\\Marovell\\Host", "WTLen", text(wtLen));
  if (!reg.Save(path)) throw Error("The registry file " + path + " cannot be written.");
}

std::string ParameterString(const Options& options, const std::string& reportDate,
                            const std::string& outputFile, int linesPerPage) {
  // A 42-character name at column 94 ends at column 135, just before the "L" at column 136; longer
  // names are refused.
  if (outputFile.size() > 42) throw Error("The report file name " + outputFile + " is too long.");
  // 159 columns, all 1-based below: the last field starts at column 148 and runs 12 characters to
  // column 159.
  std::string p(159, ' ');
  const auto put = [&](size_t column, const std::string& text) {
    p.replace(column - 1, text.size(), text);
  };
  put(1, Left(reportDate, 6));
  put(13, Left(options.code, 2));
  put(17, "000");
  put(94, outputFile);
  put(136, "L");
  // Three columns, right-justified: 60 becomes " 60".
  put(137, Format("%3d", {linesPerPage}));
  put(140, Left(options.workListStem, 6));
  put(148, Left(options.communicationFile, 12));
  return p;
}

void BuildDataSet(const std::string& dir, const Options& options) {
  EnsureEngine();
  // Creates CmData as well, where the manager and description files go.
  fs::create_directories(fs::path(dir) / "CmData");
  for (const FileSpec& f : ProductFiles()) CreateProductFile(dir, f.name);
  // All files are created before any insert, and the manager file must exist before AddClient,
  // which writes to it only if it exists.
  CreateRecordFile(Path(dir, "CmData/MGRDT005.Lcm"), ManagerFileSpec("MGRDT005.Lcm"));

  for (const Client& c : options.clients) {
    AddClient(dir, c);
    for (const Matter& m : c.matters) AddMatter(dir, c, m);
  }

  // The header record goes in after every client's fees.
  if (options.feeHeader) InsertRecords(Path(dir, "Fee.lf"), {FeeHeaderRecord()});
  InsertRecords(Path(dir, "YEmpl.lf"), {KeyedText("JD  ", "Jane Doe", 74),
                                        KeyedText("MK  ", "Mark Keller", 74)});
  InsertRecords(Path(dir, "YTable.lf"), {KeyedText("OFFICE  01", "Main office", 144),
                                         KeyedText("RATE    R1", "Standard rate", 144)});
  InsertRecords(Path(dir, "TSC.lc"), {KeyedText("JD  ", "Timesheet codes", 2404)});
  {
    std::vector<std::string> descriptions;
    // Each description number is computed before its own record is added, so the numbers run 0001
    // to 0003.
    for (const char* d : {"Professional services", "Costs advanced", "Payment received"})
      descriptions.push_back(CatalogueRecord("TrDesc.lf")
                                 .Text("SequenceNumber", Format("%.4d", {descriptions.size() + 1}))
                                 .Text("Description", d)
                                 .Bytes());
    InsertRecords(Path(dir, "TrDesc.lf"), descriptions);
  }
  InsertRecords(Path(dir, "Sysop.lc"),
                {LocalRecord({{"Auto", 4}, {"Firm", 41}, {"SuffixCheck", 1}, {"Rest", 458}})
                     .Text("Firm", "Marovell sample firm")
                     .Text("SuffixCheck", std::string(1, options.suffixCheckMode))
                     .Bytes()});
  const auto gl = [&](const std::string& key, const std::string& text) {
    return LocalRecord({{"Auto", 4}, {"Key", 5}, {"Settings", 40}, {"Rest", 105}})
        .Text("Key", key)
        .Text("Settings", text)
        .Bytes();
  };
  InsertRecords(Path(dir, "Gl.lc"), {gl("10000", "Operating account"),
                                     gl("    B", Left(options.glSettings, 40))});

  // The work list's name is the trimmed stem followed by the options' code, so stem "WL" and code
  // "01" give WL01 in the data directory.
  const std::string workList = Path(dir, Trim(options.workListStem) + options.code);
  WriteWorkList(workList, options.work);

  if (!options.communicationFile.empty()) {
    const std::string dsc = Path(dir, "CmData/MGR005.DSC");
    CreateRecordFile(dsc, DescriptionFileSpec("MGR005.DSC"));
    // Four description records, covering the skipped, plain, right-justified and other-kind cases.
    InsertRecords(dsc, {DescriptionRecord("0", 1, 7, true, true, false),  // skipped ("K")
                        DescriptionRecord("0", 5, 7, true, false, false),
                        DescriptionRecord("22", 12, 7, true, false, true),
                        DescriptionRecord("5", 19, 10, true, false, false)});  // other kind
    // The communication file holds only the description file's name on one CRLF-ended line.
    std::ofstream comm(Path(dir, options.communicationFile), std::ios::binary);
    comm << "MGR005.DSC\r\n";
    if (!comm) throw Error("The communication file cannot be written.");
  }

  if (!options.templateDirectory.empty()) {
    fs::create_directories(options.templateDirectory);
    CreateRecordFile(Path(options.templateDirectory, "Glac.clo"), GlacFileSpec("Glac.clo"));
  }
  WriteDictionary(dir, SampleTables());
  // The absolute, normalized data directory goes into both the registry file and the SQL names
  // file.
  const std::string absolute = fs::absolute(dir).lexically_normal().string();
  // modNum and wtLen take their declared defaults.
  if (!options.registryFile.empty()) WriteRegistryFile(options.registryFile, absolute);
  if (!options.sqlNamesFile.empty()) {
    std::ofstream names(options.sqlNamesFile, std::ios::binary);
    names << "[Local]\nMVWIN=" << absolute << "\n";
    if (!names) throw Error("The SQL names file " + options.sqlNamesFile + " cannot be written.");
  }
}

}  // namespace sampledata
