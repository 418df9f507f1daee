#include "core/text_encoding.h"
