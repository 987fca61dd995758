/*
 * Maps integer string ids to constant texts through one array built at compile time. The array
 * holds the hand-written status texts, then one name per DBI error code, whose id is
 * kDbiErrorNameBase plus the code's index. The names come from the same DbiErrorList.inc that
 * fills kDbiErrorCodes, in the same order, so the name with id 14000 + i belongs to
 * kDbiErrorCodes[i]. A compile-time check requires the ids to rise strictly, which the binary
 * search of LoadStr depends on. LoadStr answers an empty view for any id without an entry, and
 * StringEntries hands out the whole table.
 */
#include "resources/StringTable.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "resources/DbiErrorCodes.h"

namespace resources {
namespace {

// Status texts, id 5000 + status. No text ends in a period: callers append one.
// Statuses without an entry read as the empty text, which callers turn into
// "Btrieve Error n." themselves.
constexpr StringEntry kStatusTexts[] = {
    // SQL statement completion notices.
    {4875, "The CALL stored procedure statement completed successfully"},
    {4891, "Fewer rows than requested were fetched"},
    {4899, "The SET statement completed successfully"},

    // Record-manager statuses.
    {5001, "The operation code is not valid"},
    {5002, "An I/O error occurred while reading or writing the file"},
    {5003, "The file is not open"},
    {5004, "The application cannot find the key value"},
    {5005, "The record has a key field containing a duplicate key value"},
    {5006, "The key number does not name a key of the file"},
    {5007, "The key number differs from the one the current position was taken with"},
    {5008, "There is no current record to continue from"},
    {5009, "The operation encountered the end-of-file"},
    {5010, "A key that may not be changed was modified"},
    {5011, "The file name is not valid"},
    {5012, "The MicroKernel cannot find the specified file"},
    {5013, "An extension file of the file cannot be opened"},
    {5014, "The pre-image file cannot be opened or created"},
    {5015, "An I/O error occurred on the pre-image file"},
    {5016, "The file could not be expanded"},
    {5017, "The file could not be closed properly"},
    {5018, "The disk is full"},
    {5019, "An unrecoverable error occurred"},
    {5020, "The MicroKernel or Btrieve Requester is inactive"},
    {5021, "The key buffer is too short for the key"},
    {5022, "The data buffer parameter is too short"},
    {5023, "The position block parameter does not have the required length"},
    {5024, "The page size or the data buffer size is not valid"},
    {5025, "The file cannot be created"},
    {5026, "The number of keys is not valid"},
    {5027, "A key position lies outside the record"},
    {5028, "The record length is not valid"},
    {5029, "A key length is not valid"},
    {5030, "The file is not a record-manager file"},
    {5031, "The file has already been extended"},
    {5032, "The file cannot be extended"},
    {5033, "The record manager cannot be unloaded"},
    {5034, "The extension file name is not valid"},
    {5035, "A directory error occurred"},
    {5036, "A transaction error occurred"},
    {5037, "A transaction is already in progress"},
    {5038, "An I/O error occurred on the transaction control file"},
    {5039, "There is no transaction to end or abort"},
    {5040, "Too many files were used in one transaction"},
    {5041, "The operation is not allowed in the current state"},
    {5042, "The file was opened with accelerated access and was not closed properly"},
    {5043, "The record address is not valid"},
    {5044, "The specified key path is invalid"},
    {5045, "The key flags are inconsistent"},
    {5046, "Access to the file is denied"},
    {5047, "Too many files are open"},
    {5048, "The alternate collating sequence definition is not valid"},
    {5049, "The extended key type is not valid"},
    {5050, "The file already has an owner name"},
    {5051, "The owner name is missing or not valid"},
    {5052, "An error occurred while writing the cache"},
    {5053, "The calling interface or its version is not valid"},
    {5054, "The variable-length part of the record cannot be read"},
    {5055, "The autoincrement key definition is not valid"},
    {5056, "An index is incomplete and must be rebuilt"},
    {5057, "An expanded memory error occurred"},
    {5058, "The compression buffer is too short"},
    {5059, "The file already exists"},
    {5060, "The reject count of the extended operation was reached"},
    {5061, "The work space is too small for the extended operation"},
    {5062, "The descriptor of the extended operation is not valid"},
    {5063, "The buffer of the extended insert is not valid"},
    {5064, "The filter limit was reached"},
    {5065, "A field offset of the extended operation is not valid"},
    {5066, "Too many databases are open"},
    {5067, "The data dictionary files cannot be opened"},
    {5068, "A cascading delete cannot be carried out"},
    {5069, "The referential integrity definition is not valid"},
    {5071, "The operation would violate referential integrity"},
    {5072, "A file that a referential constraint refers to cannot be found"},
    {5073, "The referential integrity definitions of the files do not agree"},
    {5074, "The record manager aborted the transaction"},
    {5076, "A referenced file is in conflict"},
    {5077, "Waiting for a lock failed"},
    {5078, "A deadlock was detected"},
    {5079, "An internal programming error occurred"},
    {5080, "The record was changed by another user since it was read"},
    {5081, "A lock error occurred"},
    {5082, "The current position was lost"},
    {5083, "A record read outside the transaction cannot be changed inside it"},
    {5084, "The record or page is locked"},
    {5085, "The file is locked"},
    {5086, "The file table is full"},
    {5087, "The handle table is full"},
    {5088, "The open mode conflicts with the mode the file is already open in"},
    {5090, "The redirected device table is full"},
    {5091, "A server error occurred"},
    {5092, "The transaction table is full"},
    {5093, "The lock type conflicts with locks already held"},
    {5094, "Permission is denied"},
    {5095, "The session is no longer valid"},
    {5096, "A communications error occurred"},
    {5097, "The data message is too small"},
    {5098, "An internal transaction error occurred"},
    {5099, "The requester cannot reach the server"},
    {5100, "No cache buffer is free"},
    {5101, "There is not enough operating system memory"},
    {5102, "There is not enough stack space"},
    {5103, "The chunk offset is too large"},
    {5104, "The locale is not recognized"},
    {5105, "The file cannot be created with variable-tail allocation tables"},
    {5106, "A get next chunk operation cannot be carried out"},
    {5107, "Chunk operations are not supported on files of this version"},
    {5109, "A semaphore could not be created or used"},
    {5110, "The archival logging configuration file cannot be read"},
    {5111, "The file is not listed in the archival logging configuration"},
    {5112, "The file is in use by another client"},
    {5113, "The archival log of the file cannot be found"},
    {5114, "The archival log of the file is not valid"},
    {5115, "The archival logging dump file cannot be accessed"},
    {5116, "The file is owned by another engine acting as a gateway"},
    {5130, "The record manager has run out of system locks"},
    {5132, "The file has reached its size limit"},
    {5133, "Too many users are accessing the same file at once"},
    {5134, "The international sort rule cannot be read"},
    {5135, "The international sort rule table is not valid"},
    {5136, "The alternate collating sequence cannot be found in the file"},
    {5138, "The null indicator position is not valid"},
    {5139, "A key definition holds an unacceptable value"},
    {5143, "Access to a file of a secured database is not authorized"},
    {5146, "A system key value is duplicated"},
    {5147, "A log segment is missing"},
    {5148, "Rolling the log forward failed"},
    {5161, "The licensed number of users has been exceeded"},
    {5162, "The client table is full"},

    // SQL engine statuses.
    {5200, "The SQL engine cannot load the record engine"},
    {5201, "The cursor ID is not valid"},
    {5202, "No database is logged in"},
    {5203, "Another database is already logged in"},
    {5204, "The database name or directory is not known"},
    {5205, "The user name or password is not valid for this database"},
    {5206, "The data dictionary files cannot be read"},
    {5207, "A buffer is missing or too short for one row"},
    {5208, "The cursor has no compiled statement"},
    {5209, "The statement has not been executed"},
    {5210, "The result cannot be changed: it is not all the columns of one table"},
    {5211, "The stored procedure is not defined"},
    {5212, "There is no current row"},
    {5213, "The row position is not valid"},
    {5214, "The function or option is not supported"},
    {5215, "No more cursors can be opened"},
    {5216, "An argument is missing or not valid"},

    // SQL statement statuses.
    {5501, "The statement text is not valid SQL"},
    {5502, "A substitution variable has no value"},
    {5503, "A value does not fit its column or variable"},
    {5504, "The statement could not be completed"},
    {5505, "The statement has no substitution variable of that name"},

    // SQL dictionary statuses.
    {5804, "The column number is past the last column"},

    // Engine start-up and configuration statuses.
    {6001, "The lock setting is out of range"},
    {6002, "Memory could not be allocated"},
    {6003, "The memory setting is too small"},
    {6004, "The page size setting is out of range"},
    {6005, "The pre-image location setting is not valid"},
    {6006, "The pre-image buffer setting is out of range"},
    {6007, "The open files setting is out of range"},
    {6008, "A start-up setting is not valid"},
    {6009, "The transaction file name setting is not valid"},
    {6010, "The transaction control file cannot be accessed"},
    {6011, "The compression buffer setting is out of range"},
    {6012, "A start-up option of the engine is not valid"},
    {6013, "The task table is full"},
    {6014, "The engine was asked to stop while it is still in use"},
    {6015, "A pointer parameter is not valid"},
    {6016, "The MicroKernel is already initialized"},
    {6017, "The requester cannot find its resource library"},
    {6018, "A call into the engine is already in progress"},
    {6019, "The operation was cancelled by a callback"},
    {6020, "Communication with the engine interface failed"},
    {6021, "The engine could not be initialized"},
};

// Each DBI_ERROR(code, name) line of the list expands to its name as a string literal, so entry i
// is the spelled-out name of the code at index i of kDbiErrorCodes. The list is included in the
// same order in both files, so reordering it moves codes and names together.
constexpr const char* kDbiErrorNames[] = {
#define DBI_ERROR(code, name) #name,
#include "resources/DbiErrorList.inc"
#undef DBI_ERROR
};
// This array takes its length from its initializers, so a list that gains or loses a line while
// kDbiErrorCount stays put would give a different number of names than the count. The check stops
// the build in that case, so the loop below can index names 0 to kDbiErrorCount - 1.
static_assert(std::size(kDbiErrorNames) == kDbiErrorCount);

// Built at compile time, so a lookup never allocates and nothing runs at start-up.
constexpr auto kTable = [] {
  // Sized to hold exactly both parts, so no slot is left over after the copy and the loop. The
  // braces give every slot a defined value before it is overwritten.
  std::array<StringEntry, std::size(kStatusTexts) + kDbiErrorCount> table{};
  // The status texts come first and keep their own order. std::copy returns the position just past
  // them, which is where the DBI names begin.
  auto out = std::copy(std::begin(kStatusTexts), std::end(kStatusTexts), table.begin());
  // Name i gets id kDbiErrorNameBase + i: the first name gets 14000 and the last (i = 470) gets
  // 14470. Ids 14000-14470 are therefore all taken, and LoadStr(14000 + i) returns the name of
  // kDbiErrorCodes[i].
  for (std::size_t i = 0; i < kDbiErrorCount; ++i) {
    *out++ = {kDbiErrorNameBase + static_cast<int>(i), kDbiErrorNames[i]};
  }
  // The lambda is called where it is defined (the "()" after its body), so kTable holds the
  // finished array rather than the lambda.
  return table;
}();

// True when no neighbouring pair has a first id greater than or equal to the second, which means
// the ids rise strictly from start to end.
constexpr bool StrictlyAscending() {
  // Example: the neighbours 6021 and 14000 pass. Two entries both with id 5084, or 5085 placed
  // before 5084, would be found and make the result false.
  return std::ranges::adjacent_find(kTable, [](const StringEntry& a, const StringEntry& b) {
           return a.id >= b.id;
         }) == kTable.end();
}
// The check runs at compile time, so some mistakes stop the build instead of leaving ids
// unfindable: a status text added out of order, added twice, or given an id of kDbiErrorNameBase
// or above (it would then sit before a smaller DBI name id).
static_assert(StrictlyAscending(), "string ids must be sorted and unique for the binary search");

}  // namespace

// Looks up the text of a string id. The view points at a string literal, so it stays valid for the
// whole run and needs no copy.
std::string_view LoadStr(int id) {
  // Binary search by id: the projection compares only StringEntry::id with the default less-than,
  // giving the first entry whose id is not below the one asked for. Example: 5070 has no entry, so
  // the search lands on 5071.
  const auto it = std::ranges::lower_bound(kTable, id, {}, &StringEntry::id);
  // Two cases answer the empty view rather than a neighbouring text: the id is above the last one
  // (beyond 14470), or the search stopped on a larger id, as when 5070 lands on 5071.
  if (it == kTable.end() || it->id != id) return {};
  return it->text;
}

// The whole table in ascending id order, status texts before DBI names. The span covers static
// storage and so never dangles.
std::span<const StringEntry> StringEntries() { return kTable; }

}  // namespace resources
