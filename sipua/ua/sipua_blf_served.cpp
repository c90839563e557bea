// The served busy-lamp field: answers to the watchers' SUBSCRIBE and their dialog-info NOTIFY.
#include "ua/sipua_blf_served.h"

#include "stack/api/ecore_insubscription.h"

int sipua_blf_in_on_new(ecore_event_t* event) { return ecore_insubscription_answer_new(event); }
