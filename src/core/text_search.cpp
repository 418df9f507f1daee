#include "core/text_search.h"
