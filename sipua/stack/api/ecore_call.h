#pragma once
// Call API helpers shared by every request that is sent again as a new transaction.
#include "msg/records.h"

// Replaces the branch of the message's top Via by a new "z9hG4bK<random>" so that a resent
// request opens a new transaction. 0; -5 without a Via or without a branch; -4 memory.
int ecore_update_top_via(core_message_t* message);
