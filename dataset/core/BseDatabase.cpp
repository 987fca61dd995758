#include "dataset/core/BseDatabase.h"
