#include "globchange/MergoltChange.h"

#include <array>
#include <vector>

#include "classlib/SysUtils.h"
#include "globchange/MergoltFiles.h"
#include "recfiles/FieldInfo.h"
#include "recfiles/LayoutCatalogue.h"
#include "recfiles/OpenFiles.h"
#include "recfiles/RecordOps.h"

namespace mergolt {
namespace {

constexpr size_t kKeyLength = 14;
constexpr size_t kCodeLength = 7;

// Field indexes of the fee and history-fee layouts.
enum FeeField { kFeeClient = 1, kFeeSuffix = 2, kFeeType = 3, kFeeSubType = 5, kFeeHndr = 8,
                kFeeActHrs = 11, kFeeActAmt = 12, kFeeBilHrs = 14, kFeeBilAmt = 15, kFeeInvoice = 16 };
// Field indexes of the calendar, case-address and client layouts.
enum { kCalClient = 1, kCalCase = 2, kCaseAddrCode = 1, kClientCode = 1 };
// Field indexes of the general-ledger transaction layout.
enum TransField { kTrClient = 1, kTrCase, kTrType, kTrDate, kTrSubType, kTrActEmp, kTrEntryDate,
                  kTrHndr, kTrGroup, kTrOtherCode, kTrActHrs, kTrActAmt, kTrBilEmp, kTrBilHrs,
                  kTrBilAmt, kTrFees, kTrDirCsts, kTrIndCsts, kTrFinChg, kTrSalesTax,
                  kTrRetainer, kTrInvoice, kTrSequence, kTrUnAssigned };

const char* const kDuplicateKeyText = "The record has a key field containing a duplicate key value";


// count bytes of the buffer from byte first (1-based); a range past the end is a failure.
std::string Bytes(const TBytes& buffer, size_t first, size_t count) {
  if (first == 0 || first - 1 + count > buffer.size())
    throw EAbort("A record is shorter than its layout.");
  return std::string(buffer.begin() + static_cast<ptrdiff_t>(first - 1),
                     buffer.begin() + static_cast<ptrdiff_t>(first - 1 + count));
}

// The record from byte 5 on: what InsertRecord puts behind a new automatic number.
std::string RecordData(const TMVFileStructure& layout, size_t length) {
  return Bytes(layout.Buffer, 5, length - 4);
}

// Files keep the key number set when they were opened, except where a routine sets one.
constexpr int8_t kKeyAsOpened = -1;

// The change family: while the first record at or after the old key passes the old-key
// test, it is deleted and its new data inserted, then the search starts again. The item's
// checks make sure the new key differs from the old, so every pass removes one old record.
template <typename Test, typename Make, typename After>
void ChangeFamily(uint8_t n, int8_t key, const std::string& oldKey, Test&& test, Make&& make,
                  After&& after) {
  TMVFileStructure& layout = FileLayout(n);
  if (key != kKeyAsOpened) SetIndex(n, key);
  while (layout.FindKey(oldKey, fmGreaterOrEqual) && test(layout) == oldKey) {
    std::string data = make(layout);
    DeleteRecord(n);
    InsertRecord(n, data);
    after(layout, data);
    ++RewrittenRecords();
  }
}

void NoPosting(TMVFileStructure&, const std::string&) {}

// A buffer file whose first 14 data bytes (record bytes 5-18) hold the matter's key.
void ChangeKeyedBuffer(uint8_t n, int8_t key, size_t recordLength, const std::string& oldKey,
                       const std::string& newKey) {
  ChangeFamily(
      n, key, oldKey, [](TMVFileStructure& l) { return Bytes(l.Buffer, 5, kKeyLength); },
      [&](TMVFileStructure& l) { return newKey + Bytes(l.Buffer, 19, recordLength - 18); },
      NoPosting);
}

// Written into the field's own string, which already has the field's size: no allocation
// for each record changed.
void SetRaw(TFieldInfo& field, const std::string& text) {
  const size_t size = static_cast<size_t>(field.Size);
  field.Value.assign(text, 0, size);
  field.Value.resize(size, ' ');
}

double DecodePacked(const std::string& bytes) {
  TPacDecFieldInfo amount;
  amount.SetSize(static_cast<int32_t>(bytes.size()));
  amount.Decimals = 2;
  amount.Value = bytes;
  return amount.GetAsFloat();
}

// Amounts of a posting in the order of the transaction layout: ActHrs, ActAmt, BilHrs,
// BilAmt, then Fees, DirCsts, IndCsts, FinChg, SalesTax, Retainer.
using PostingAmounts = std::array<double, 10>;

// A posting's texts from the new record data: fee data (76 bytes) and bill data (82 bytes)
// hold them at different places.
struct PostingTexts {
  std::string client, matter, type, date, subType, actEmp, hndr, group, otherCode, bilEmp,
      invoice, sequence;
};

PostingTexts FeePostingTexts(const std::string& d, const PostingAmounts& a) {
  std::string hndr = d.substr(32, 1);
  std::string other = hndr == "R" ? " " : a[1] > a[3] ? "D" : a[1] < a[3] ? "U" : " ";
  return {d.substr(0, 7), d.substr(7, 7), d.substr(14, 1), d.substr(15, 6), d.substr(21, 1),
          d.substr(22, 4), hndr, d.substr(33, 2), other, d.substr(46, 4), d.substr(60, 8),
          d.substr(68, 8)};
}

PostingTexts BillPostingTexts(const std::string& d) {
  return {d.substr(0, 7), d.substr(7, 7), d.substr(14, 1), d.substr(15, 6), " ", "    ",
          d.substr(27, 1), d.substr(28, 2), " ", "    ", d.substr(66, 8), d.substr(74, 8)};
}

TPacDecFieldInfo& PackedField(TMVFileStructure& layout, int index) {
  TFieldInfo& field = LayoutField(layout, index);
  auto* packed = dynamic_cast<TPacDecFieldInfo*>(&field);
  if (packed == nullptr)
    throw EAbort("The field " + field.FieldName + " of file #" + IntToStr(layout.FileNumber) +
                 " is no packed decimal field.");
  return *packed;
}

// Two records into the Glac file: every amount negated, then every amount as it is.
void WritePostingPair(const PostingTexts& t, const PostingAmounts& amounts) {
  TMVFileStructure& glac = FileLayout(kGlacFileNo);
  const std::pair<int, const std::string*> texts[] = {
      {kTrClient, &t.client}, {kTrCase, &t.matter},     {kTrType, &t.type},
      {kTrDate, &t.date},     {kTrSubType, &t.subType}, {kTrActEmp, &t.actEmp},
      {kTrHndr, &t.hndr},     {kTrGroup, &t.group},     {kTrOtherCode, &t.otherCode},
      {kTrBilEmp, &t.bilEmp}, {kTrInvoice, &t.invoice}, {kTrSequence, &t.sequence}};
  const int amountFields[] = {kTrActHrs, kTrActAmt, kTrBilHrs, kTrBilAmt, kTrFees,
                              kTrDirCsts, kTrIndCsts, kTrFinChg, kTrSalesTax, kTrRetainer};
  for (const auto& [index, text] : texts) SetRaw(LayoutField(glac, index), *text);
  SetRaw(LayoutField(glac, kTrEntryDate), Job().EntryDate);
  SetRaw(LayoutField(glac, kTrUnAssigned), std::string(11, ' '));
  // The two records differ only in the amounts' signs: each amount is converted once and
  // turned for the second record, which stores the same digits as converting it again.
  std::array<TPacDecFieldInfo*, 10> amountSlots{};
  for (size_t i = 0; i < amounts.size(); ++i) {
    amountSlots[i] = &PackedField(glac, amountFields[i]);
    amountSlots[i]->SetAsFloat(-amounts[i]);
  }
  glac.PackFields();
  InsertRecord(kGlacFileNo, RecordData(glac, 127));
  for (TPacDecFieldInfo* field : amountSlots) field->Negate();
  glac.PackFields();
  InsertRecord(kGlacFileNo, RecordData(glac, 127));
}

void PostFee(TMVFileStructure& fee, const std::string& data) {
  if (!Job().GlSettingsRead || LayoutField(fee, kFeeHndr).Value == "D") return;
  if (!PostingWanted(LayoutField(fee, kFeeType).Value[0], LayoutField(fee, kFeeSubType).Value[0],
                     LayoutField(fee, kFeeInvoice).Value, Job().GlSettings))
    return;
  const auto amount = [&](int index) { return LayoutField(fee, index).GetAsFloat(); };
  PostingAmounts a{amount(kFeeActHrs), amount(kFeeActAmt), amount(kFeeBilHrs), amount(kFeeBilAmt)};
  WritePostingPair(FeePostingTexts(data, a), a);
}

void PostBill(TMVFileStructure& bill, const std::string& data) {
  if (!Job().GlSettingsRead) return;
  const TBytes& b = bill.Buffer;
  if (!PostingWanted(static_cast<char>(b.at(18)), ' ', Bytes(b, 71, 8), Job().GlSettings)) return;
  PostingAmounts a{};
  for (size_t i = 0; i < 6; ++i) a[4 + i] = DecodePacked(Bytes(b, 35 + 6 * i, 6));
  WritePostingPair(BillPostingTexts(data), a);
}

void ChangeFees(uint8_t n, const std::string& oldKey, const std::string& newKey) {
  ChangeFamily(
      n, kKeyAsOpened, oldKey,
      [](TMVFileStructure& l) {
        return LayoutField(l, kFeeClient).Value + LayoutField(l, kFeeSuffix).Value;
      },
      [&](TMVFileStructure& l) {
        SetRaw(LayoutField(l, kFeeClient), newKey.substr(0, kCodeLength));
        SetRaw(LayoutField(l, kFeeSuffix), newKey.substr(kCodeLength, kCodeLength));
        l.PackFields();
        return RecordData(l, 80);
      },
      PostFee);
}

void ChangeBills(uint8_t n, const std::string& oldKey, const std::string& newKey) {
  ChangeFamily(
      n, kKeyAsOpened, oldKey, [](TMVFileStructure& l) { return Bytes(l.Buffer, 5, kKeyLength); },
      [&](TMVFileStructure& l) { return newKey + Bytes(l.Buffer, 19, 68); }, PostBill);
}

struct ChangedManagerRecord {
  int32_t position;
  std::string data;  // from byte 5
  bool insertFirst;
};

std::string SlotText(const std::string& record, const DescriptionSlot& slot) {
  if (slot.Position < 1 || slot.Length < 0) return {};
  size_t first = static_cast<size_t>(slot.Position) - 1;
  return first >= record.size() ? std::string() : record.substr(first, static_cast<size_t>(slot.Length));
}

// Replaces the 7 bytes at the slot's position (counted from byte 1 of the record).
void PutCode(std::string& record, const DescriptionSlot& slot, const std::string& code) {
  size_t first = static_cast<size_t>(slot.Position) - 1;
  if (slot.Position < 1 || first + kCodeLength > record.size())
    throw EAbort("A manager-file field lies past the end of its record.");
  record.replace(first, kCodeLength, code);
}

// The new record of a manager record that belongs to the moved matter, or, when the client
// moves as a whole with this call, to the moved client; false for a record of any other
// client or matter. A record without a client field cannot be told apart from the records
// of other clients that use the same suffix, so it is left alone.
bool ChangeManagerRecord(std::string& record, const DescriptionEntry& e, const std::string& oldKey,
                         const std::string& newKey, bool wholeClient) {
  if (e.Kind0.Present == 0 || SlotText(record, e.Kind0) != oldKey.substr(0, kCodeLength))
    return false;
  const bool sameMatter = e.Kind22.Present != 0 &&
                          SlotText(record, e.Kind22) == oldKey.substr(kCodeLength, kCodeLength);
  // Records of the client's other matters wait for their own matter's move; records of the
  // client alone, or of matters it no longer has, go with the client.
  if (!sameMatter && !wholeClient) return false;
  PutCode(record, e.Kind0, newKey.substr(0, kCodeLength));
  if (sameMatter) PutCode(record, e.Kind22, newKey.substr(kCodeLength, kCodeLength));
  return true;
}

// A record whose client field could hold the item's old client: its text there, or a field
// that reaches into the automatic number, which only the engine knows once it is inserted.
bool MayHoldClient(const std::string& record, const DescriptionEntry& e, const std::string& client) {
  return e.Kind0.Present != 0 && (e.Kind0.Position <= 4 || SlotText(record, e.Kind0) == client);
}

void ChangeManagerFile(ManagerRecords& records, size_t index, const DescriptionEntry& e,
                       const std::string& oldKey, const std::string& newKey, bool wholeClient,
                       uint8_t mode) {
  const uint8_t n = static_cast<uint8_t>(e.ManagerFile);
  std::vector<ChangedManagerRecord> changed;
  for (const ManagerRecords::Record& r : records.Of(index, e, oldKey.substr(0, kCodeLength))) {
    std::string record = r.bytes;
    if (ChangeManagerRecord(record, e, oldKey, newKey, wholeClient)) {
      // A merge may meet the new client's own record under the unique client key; the
      // insert goes first so that the old record stays when it does, whether the entry
      // holds a suffix field or the client field alone.
      bool insertFirst = mode == 1;
      changed.push_back({r.position, record.substr(4), insertFirst});
    }
  }
  if (changed.empty()) return;
  TBytes buffer(static_cast<size_t>(records.RecordLength(index)), ' ');
  for (const ChangedManagerRecord& c : changed) {
    if (c.insertFirst) {
      try {
        InsertRecord(n, c.data);
      } catch (const EAbort& failure) {
        if (failure.Message().find(kDuplicateKeyText) != std::string::npos) continue;
        throw;
      }
      records.Inserted(index, c.data);
    }
    GetDirect(n, buffer, c.position);
    DeleteRecord(n);
    records.Deleted(index, c.position);
    if (!c.insertFirst) {
      InsertRecord(n, c.data);
      records.Inserted(index, c.data);
    }
    ++RewrittenRecords();
  }
}

}  // namespace

TMVFileStructure& FileLayout(uint8_t n) {
  CheckFileNumber(n);
  TMVFileStructure* layout = FileSlots[n].Structure.get();
  if (layout == nullptr) throw EAbort("The file " + FileSlots[n].FileName + " has no record layout.");
  return *layout;
}

TFieldInfo& LayoutField(TMVFileStructure& layout, int index) {
  // Read in place: a copy of the shared pointer would cost two atomic counts per field
  // touched, several per record changed.
  TFieldInfo* field = index >= 0 && index < TMVFileStructure::kMaxFields
                          ? layout.Fields[static_cast<size_t>(index)].get()
                          : nullptr;
  if (field == nullptr) throw EAbort("The record layout of file #" + IntToStr(layout.FileNumber) +
                                     " has no field " + IntToStr(index) + ".");
  return *field;
}

uint64_t& RewrittenRecords() {
  static uint64_t count = 0;
  return count;
}

bool PostingWanted(char type, char subType, const std::string& invoice, const std::string& settings) {
  std::string s = settings;
  s.resize(40, ' ');
  auto set = [&](size_t i) { return s[i - 1] != ' '; };  // characters numbered from 1
  if (type == 'T') return set(36) || set(37);
  static const std::string kTypes = "F   C       BPAR";
  size_t p = kTypes.find(type) + 1;
  if (type == 'F' || type == 'C') {
    if (type == 'C' && subType == 'I') p = 9;
    return set(p + 24);
  }
  if (type != 'B' && type != 'P' && type != 'A' && type != 'R') return true;
  if (Trim(invoice).empty()) return set(p + 24);
  for (size_t k = 0; k < 6; ++k) {
    if (type == 'R' && k == 5) break;
    if (set(p + 4 * k)) return true;
  }
  return false;
}

void ChangeTransactions(const std::string& oldKey, const std::string& newKey, uint8_t) {
  ChangeFees(FeeFileNo, oldKey, newKey);
  ChangeFees(HFeeFileNo, oldKey, newKey);
  ChangeBills(BillFileNo, oldKey, newKey);
  ChangeBills(HBillFileNo, oldKey, newKey);
}

void ChangeCaseDescriptions(const std::string& oldKey, const std::string& newKey, uint8_t) {
  ChangeKeyedBuffer(CdescFileNo, kKeyAsOpened, 70, oldKey, newKey);
}

void ChangeConflicts(const std::string& oldKey, const std::string& newKey, uint8_t) {
  ChangeKeyedBuffer(kConflictFileNo, kKeyAsOpened, 178, oldKey, newKey);
}

void ChangeCaseAddresses(const std::string& oldKey, const std::string& newKey, uint8_t) {
  ChangeFamily(
      CaseAddrFileNo, kKeyAsOpened, oldKey,
      [](TMVFileStructure& l) { return LayoutField(l, kCaseAddrCode).Value; },
      [&](TMVFileStructure& l) {
        SetRaw(LayoutField(l, kCaseAddrCode), newKey);
        l.PackFields();
        return RecordData(l, 359);
      },
      NoPosting);
}

void ChangeFeeSplits(const std::string& oldKey, const std::string& newKey, uint8_t) {
  ChangeKeyedBuffer(FSplitFileNo, 1, 40, oldKey, newKey);
  ChangeFamily(
      FSplitFileNo, 2, oldKey, [](TMVFileStructure& l) { return Bytes(l.Buffer, 19, kKeyLength); },
      [&](TMVFileStructure& l) {
        return Bytes(l.Buffer, 5, kKeyLength) + newKey + Bytes(l.Buffer, 33, 8);
      },
      NoPosting);
}

void ChangeCalendar(const std::string& oldKey, const std::string& newKey, uint8_t) {
  ChangeFamily(
      CalFileNo, kKeyAsOpened, oldKey,
      [](TMVFileStructure& l) {
        return LayoutField(l, kCalClient).Value + LayoutField(l, kCalCase).Value;
      },
      [&](TMVFileStructure& l) {
        SetRaw(LayoutField(l, kCalClient), newKey.substr(0, kCodeLength));
        SetRaw(LayoutField(l, kCalCase), newKey.substr(kCodeLength, kCodeLength));
        l.PackFields();
        return RecordData(l, 779);
      },
      NoPosting);
}

void ChangeClientRecord(const std::string& oldClient, const std::string& newClient, uint8_t mode) {
  TMVFileStructure& client = FileLayout(ClientFileNo);
  SetIndex(ClientFileNo, 1);
  if (!client.FindKey(oldClient, fmEqual))
    throw EAbort("The client to be changed, " + Trim(oldClient) +
                 ", could not be located in the client file.");
  SetRaw(LayoutField(client, kClientCode), newClient);
  // A failed delete ends the item: going on would leave the client under both codes.
  DeleteRecord(ClientFileNo);
  ++RewrittenRecords();
  if (mode == 1) return;
  client.PackFields();
  InsertRecord(ClientFileNo, RecordData(client, 393));
}

const std::vector<ManagerRecords::Record>& ManagerRecords::Of(size_t index,
                                                              const DescriptionEntry& entry,
                                                              const std::string& client) {
  if (client != client_) {
    files_.clear();
    client_ = client;
  }
  if (auto known = files_.find(index); known != files_.end()) return known->second.records;
  FileRecords& file = files_[index];
  const uint8_t n = static_cast<uint8_t>(entry.ManagerFile);
  if (GetRecordCount(n) <= 0) return file.records;
  GetRecordLength(n, file.recordLength);
  TBytes buffer(static_cast<size_t>(file.recordLength), ' ');
  bool eof = false;
  ReadFirstRecord(n, buffer, eof, 0);
  while (!eof) {
    std::string record(buffer.begin(), buffer.end());
    if (MayHoldClient(record, entry, client))
      file.records.push_back({GetPosition(n, buffer), std::move(record)});
    ReadNextRecord(n, buffer, eof, 0);
  }
  return file.records;
}

void ManagerRecords::Deleted(size_t index, int32_t position) {
  ForgetOthersOfTheSameFile(index);
  if (auto known = files_.find(index); known != files_.end())
    std::erase_if(known->second.records, [&](const Record& r) { return r.position == position; });
}

void ManagerRecords::Inserted(size_t index, const std::string& data) {
  ForgetOthersOfTheSameFile(index);
  // Its place among the records the item may still move is the file's to say.
  if (MayHoldClient(std::string(4, '\0') + data, Job().Entries.at(index), client_))
    files_.erase(index);
}

void ManagerRecords::ForgetOthersOfTheSameFile(size_t index) {
  const std::vector<DescriptionEntry>& entries = Job().Entries;
  const std::string& name = FileSlots[static_cast<uint8_t>(entries.at(index).ManagerFile)].FileName;
  std::erase_if(files_, [&](const auto& known) {
    const int32_t other = entries.at(known.first).ManagerFile;
    return known.first != index && FileSlots[static_cast<uint8_t>(other)].FileName == name;
  });
}

void ChangeManagerFiles(ManagerRecords& records, const std::string& oldKey,
                        const std::string& newKey, bool wholeClient, uint8_t mode) {
  const std::vector<DescriptionEntry>& entries = Job().Entries;
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].ManagerFile >= 0)
      ChangeManagerFile(records, i, entries[i], oldKey, newKey, wholeClient, mode);
}

void ChangeManagerFiles(const std::string& oldKey, const std::string& newKey, bool wholeClient,
                        uint8_t mode) {
  ManagerRecords fresh;
  ChangeManagerFiles(fresh, oldKey, newKey, wholeClient, mode);
}

}  // namespace mergolt
