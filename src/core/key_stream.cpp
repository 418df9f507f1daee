#include "core/key_stream.h"
