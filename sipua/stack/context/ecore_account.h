#pragma once
// The account's own identity as the stack knows it.

// User name of the calling thread's account: the user of the From URI in the request of the
// last transaction of the stack context's first registration. NULL while unknown.
const char* ecore_account_user_name();
