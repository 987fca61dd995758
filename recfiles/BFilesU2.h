// The record-file layer: field descriptions, record layouts, the layout catalogue, the
// open-file table and the direct record operations.
#pragma once

#include "recfiles/FieldInfo.h"
#include "recfiles/LayoutCatalogue.h"
#include "recfiles/MVFileStructure.h"
#if __has_include("recfiles/OpenFiles.h")
#include "recfiles/OpenFiles.h"
#endif
#if __has_include("recfiles/RecordOps.h")
#include "recfiles/RecordOps.h"
#endif
