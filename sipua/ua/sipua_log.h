#pragma once
// The logger under the name the message library and the stack include.
#include "ua/slog.h"
