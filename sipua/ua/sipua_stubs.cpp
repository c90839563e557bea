// Stand-ins for the rows of the worker's tables whose modules are not written yet.
#include "ua/sipua_stubs.h"

int sipua_stub_app_handler(ORV_MsgQueueHelper::msgObject& /*msg*/) { return 0; }
int sipua_stub_event_handler(ecore_event_t* /*event*/) { return 0; }
