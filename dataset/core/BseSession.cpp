#include "dataset/core/BseSession.h"
