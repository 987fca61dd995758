#include "dataset/core/BseEngine.h"
