#include "ua/sipua_util.h"

int sipua_util_is_compact_header() {
    // Long header names until the account settings are read.
    return 0;
}
