#include "stack/ecore_account.h"

const char* ecore_account_user_name() { return nullptr; }
