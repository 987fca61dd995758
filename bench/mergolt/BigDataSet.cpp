/*
 * Builds a large data set by generating one template client with one matter through the
 * sample-data library, and keeping every record that names the token client. It then copies those
 * records once per generated client (client files) or per matter (matter files), swapping the
 * token texts for each one's code and suffix. Loader inserts each file's records in one batch,
 * wrapped in an engine transaction when the shape asks for it. BigDataSet owns a temporary
 * directory, times the base build plus Load, and removes the directory in its destructor or if
 * construction fails. CountClientRecords then counts one client's records in a file at its first
 * key and, where given, its second.
 */
#include "bench/mergolt/BigDataSet.h"

#include <unistd.h>

#include <chrono>
#include <map>

#include "binding/BtrIntrf.h"
#include "engines/btrieve/BtrApi.h"

namespace mbench {
namespace {

using Clock = std::chrono::steady_clock;

// The template client and matter: built once through the sample-data library, then every
// generated client and matter is a copy with these texts replaced. The tokens share no
// letters with each other or with the texts around them, so no replacement can land
// inside another.
const std::string kTokenClient = "CLTOKEN";
const std::string kTokenSuffix = "SFX";

namespace ops = btrieve::ops;

// File names are relative to the data directory. Client files get one copy of their templates per
// client, and matter files get one per matter.
const std::vector<std::string> kClientFiles = {"YClient.lf", "CmData/MGRDT005.Lcm"};
const std::vector<std::string> kMatterFiles = {"YCase.lf", "CaseAddr.lf", "Fee.lf",   "HFee.lf",  "Bill.lf",
                                    "HBill.lf", "Cdesc.lf",    "FSplit.lf", "Cal.lf", "Conflict.lc"};

// Truncates or pads to n characters, e.g. Left("BIG", 7) gives "BIG    ".
std::string Left(const std::string& s, size_t n) {
  std::string out = s.substr(0, n);
  out.resize(n, ' ');
  return out;
}

// s must be no longer than n. Right("12", 7) gives "     12".
std::string Right(const std::string& s, size_t n) { return std::string(n - s.size(), ' ') + s; }

void ReplaceAll(std::string& record, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains from is not matched
  // again.
  for (size_t at = record.find(from); at != std::string::npos; at = record.find(from, at + to.size()))
    record.replace(at, from.size(), to);
}

// The template record for this client and matter, with a zero automatic number so that the
// engine numbers it.
std::string Instantiate(std::string record, const std::string& client, const std::string& suffix) {
  // Each replacement is the same length as its token (seven characters), so the record length
  // never changes. The suffix is swapped in both its right- and left-aligned forms, e.g. "    SFX"
  // becomes "     12".
  ReplaceAll(record, kTokenClient, Left(client, 7));
  ReplaceAll(record, Right(kTokenSuffix, 7), Right(suffix, 7));
  ReplaceAll(record, Left(kTokenSuffix, 7), Left(suffix, 7));
  record.replace(0, 4, 4, '\0');
  return record;
}

using Templates = std::map<std::string, std::vector<std::string>>;

// One client with one matter built by the sample-data library: every record that names it.
Templates ReadTemplates(const fs::path& scratch) {
  // One client with one matter and no work entries or registry file, so each file holds only the
  // records the template needs.
  sampledata::Options o = sampledata::DefaultOptions();
  o.clients = {{kTokenClient, "Ann", "Ames", "C001", {{kTokenSuffix, "Harbour lease"}}}};
  o.work = {};
  o.registryFile = "";
  sampledata::BuildDataSet(scratch.string(), o);
  Templates out;
  for (const auto* list : {&kClientFiles, &kMatterFiles})
    for (const std::string& name : *list) {
      for (const std::string& r : sampledata::ReadAllRecords((scratch / name).string()))
        if (r.find(kTokenClient) != std::string::npos) out[name].push_back(r);
      // Each listed file must hold at least one template, because Load looks every name up with
      // templates.at.
      if (out[name].empty())
        throw sampledata::Error("The template data set has no record of its client in " +
                                name + ".");
    }
  return out;
}

struct Matter {
  // firstSuffix is the suffix of the client's first matter. It is used as the second key of fee
  // splits.
  std::string client, suffix, firstSuffix;
};

class Loader {
 public:
  Loader(const Shape& shape, const fs::path& data) : shape_(shape), data_(data) {}

  // Inserts the records in one go, in one transaction when the shape says so.
  void Insert(const std::string& name, const std::vector<std::string>& records) {
    const std::string path = (data_ / name).string();
    // The count grows before the insert is attempted.
    loaded += static_cast<int64_t>(records.size());
    if (!shape_.loadInTransaction) return sampledata::InsertRecords(path, records);
    Transaction(ops::kBeginTransaction);
    try {
      sampledata::InsertRecords(path, records);
    } catch (...) {
      // A failed insert aborts the transaction before rethrowing, so no transaction is left open
      // on the engine.
      Transaction(ops::kAbortTransaction);
      throw;
    }
    Transaction(ops::kEndTransaction);
  }

  int64_t loaded = 0;

 private:
  static void Transaction(uint16_t op) {
    // Transaction calls need no file, so a zeroed position block and key are enough. Any nonzero
    // status is thrown as an error carrying the operation and the status.
    uint8_t pos[128] = {};
    uint8_t key[255] = {};
    uint16_t length = 0;
    if (int16_t st = CallBtrieve(op, pos, nullptr, &length, key, sizeof key, 0, nullptr))
      throw sampledata::Error("Transaction operation " + std::to_string(op) +
                              " failed with engine status " + std::to_string(st) + ".");
  }

  const Shape& shape_;
  fs::path data_;
};

// Clients in key order: BIG sorts before C00000.
std::vector<Matter> Matters(const Shape& shape, const std::string& big) {
  std::vector<Matter> out;
  out.reserve(static_cast<size_t>(shape.bigMatters + shape.clients * shape.mattersPerClient));
  for (int m = 1; m <= shape.bigMatters; ++m) out.push_back({big, std::to_string(m), "1"});
  char code[16];
  for (int c = 0; c < shape.clients; ++c) {
    std::snprintf(code, sizeof code, "C%05d", c);
    for (int m = 1; m <= shape.mattersPerClient; ++m) out.push_back({code, std::to_string(m), "1"});
  }
  return out;
}

}  // namespace

const std::vector<ClientKeyedFile>& ClientKeyedFiles() {
  // The last number, where present, is the one-based byte at which a second client key starts.
  // Entries without it leave it zero, meaning no second key.
  static const std::vector<ClientKeyedFile> files = {
      {"YClient.lf", 1},  {"YCase.lf", 1},  {"CaseAddr.lf", 1}, {"Fee.lf", 1},
      {"HFee.lf", 1},     {"Bill.lf", 1},   {"HBill.lf", 1},    {"Cdesc.lf", 1},
      {"FSplit.lf", 1, 19}, {"Cal.lf", 2},  {"Conflict.lc", 1}, {"CmData/MGRDT005.Lcm", 1}};
  return files;
}

// Left(client, 7): the same seven-character form that CountClientRecords compares.
std::string BigDataSet::Code(const std::string& client) { return Left(client, 7); }

BigDataSet::BigDataSet(const Shape& s) : shape(s) {
  char pattern[] = "/tmp/mbXXXXXX";  // short: the report path goes into the parameter string
  // On success dir holds the path that mkdtemp filled in.
  if (::mkdtemp(pattern) == nullptr) throw sampledata::Error("No temporary directory.");
  dir = pattern;
  data = dir / "d";
  registry = dir / "hklm.reg";
  report = dir / "r.txt";
  options = sampledata::DefaultOptions();
  options.clients = {};
  options.work = {};
  options.registryFile = registry.string();
  try {
    const auto t0 = Clock::now();
    sampledata::BuildDataSet(data.string(), options);
    Load();
    // loadSeconds covers the base build and Load together.
    loadSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
  } catch (...) {
    // The non-throwing overload, so cleanup cannot replace the exception being rethrown.
    std::error_code ec;
    fs::remove_all(dir, ec);
    throw;
  }
}

BigDataSet::~BigDataSet() {
  // The error code is ignored, so the destructor never throws.
  std::error_code ec;
  fs::remove_all(dir, ec);
}

void BigDataSet::Load() {
  const Templates templates = ReadTemplates(dir / "template");
  const std::vector<Matter> matters = Matters(shape, bigClient);
  Loader loader(shape, data);

  for (const std::string& name : kClientFiles) {
    std::vector<std::string> records;
    const Matter* last = nullptr;
    for (const Matter& m : matters) {
      // Consecutive matters of the same client are skipped, so each client is written once, with
      // its first matter's suffix.
      if (last != nullptr && last->client == m.client) continue;
      last = &m;
      for (const std::string& t : templates.at(name)) records.push_back(Instantiate(t, m.client, m.suffix));
    }
    loader.Insert(name, records);
  }

  for (const std::string& name : kMatterFiles) {
    const std::vector<std::string>& rows = templates.at(name);
    const bool fees = name == "Fee.lf";
    const bool splits = name == "FSplit.lf";
    std::vector<std::string> records;
    for (const Matter& m : matters) {
      // Fees cycle through the template's kinds (posted fee, billed cost, deleted fee).
      const int count = !fees ? static_cast<int>(rows.size())
                              : m.client == bigClient ? shape.bigFeesPerMatter : shape.feesPerMatter;
      for (int i = 0; i < count; ++i) {
        std::string r = Instantiate(rows[static_cast<size_t>(i) % rows.size()], m.client, m.suffix);
        // Every matter's fees are shared with its client's first matter (second key).
        if (splits) {
          // Bytes 19 to 32 must hold this matter's key before they are pointed at the client's
          // first matter.
          if (r.compare(18, 14, sampledata::MatterKey(m.client, m.suffix)) != 0)
            throw sampledata::Error("The template fee split has no second matter key at byte 19.");
          r.replace(18, 14, sampledata::MatterKey(m.client, m.firstSuffix));
        }
        records.push_back(std::move(r));
      }
    }
    loader.Insert(name, records);
  }
  // The template directory is no longer needed once every copy is made.
  recordsLoaded = loader.loaded;
  fs::remove_all(dir / "template");
}

ClientRecordCount CountClientRecords(const fs::path& path, const ClientKeyedFile& file,
                                     const std::string& client7) {
  ClientRecordCount count;
  for (const std::string& r : sampledata::ReadAllRecords(path.string())) {
    // The client code starts at the fifth byte, after four leading bytes. secondKeyAt is
    // one-based, hence the minus one. A record can count towards both totals.
    if (r.compare(4, 7, client7) == 0) ++count.first;
    if (file.secondKeyAt != 0 && r.compare(file.secondKeyAt - 1, 7, client7) == 0) ++count.second;
  }
  return count;
}

}  // namespace mbench
