/*
 * Defines the DBI error code table, one code per DbiErrorList.inc entry, in list order.
 */
#include "resources/DbiErrorCodes.h"

namespace resources {

const uint16_t kDbiErrorCodes[kDbiErrorCount] = {
#define DBI_ERROR(code, name) code,
#include "resources/DbiErrorList.inc"
#undef DBI_ERROR
};

}  // namespace resources
