#include "core/notebook_file.h"
