// The record-file layer: field descriptions, record layouts, the layout catalogue, the
// open-file table and the direct record operations.
#pragma once

#include "recfiles/FieldInfo.h"
#include "recfiles/LayoutCatalogue.h"
#include "recfiles/MVFileStructure.h"
#include "recfiles/OpenFiles.h"
#include "recfiles/RecordOps.h"
