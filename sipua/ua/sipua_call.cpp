// No call layer yet: nothing to release (see sipua_call.h).
#include "ua/sipua_call.h"

void sipua_call_free_ext(ecore_call_t* /*call*/) {}
