#pragma once
// The user name a request is sent for.
struct core_message_t;

// The user part of the From URI, else the account's user name, into out (size bytes with the
// terminating zero); 0, or -2 with "incoming param wrong" when the message has no From URI.
int sipua_util_get_from_user(const core_message_t* message, char* out, int size);
