#pragma once
// What the engine and the stack use of the stack programming interface: the credential and
// challenge-cache records, and the prototypes of the request and answer builders and of the
// resends of the automatic actions. The engine callbacks are in ecore_tr_callbacks.h.
#include "msg/records.h"
#include "stack/api/ecore_build.h"
#include "stack/api/ecore_call.h"
#include "stack/api/ecore_call_end.h"
#include "stack/api/ecore_insubscription.h"
#include "stack/api/ecore_register.h"
#include "stack/api/ecore_retry.h"
#include "stack/api/ecore_subscribe.h"
#include "stack/auth/ecore_auth.h"

struct core_transaction_t;
struct core_dialog_t;
struct ecore_call_t;
struct ecore_dialog_t;
struct ecore_subscribe_t;
struct ecore_notify_t;

