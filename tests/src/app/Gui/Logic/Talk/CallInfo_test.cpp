// The call record.
#include "CallInfo.h"
