#pragma once
// Stand-ins of the handlers of the worker's message and event tables that the call,
// subscription, registration and request-handling modules own; each does nothing and returns 0
// until its module takes over its rows.
namespace ORV_MsgQueueHelper { class msgObject; }
struct ecore_event_t;

int sipua_stub_app_handler(ORV_MsgQueueHelper::msgObject& msg);
int sipua_stub_event_handler(ecore_event_t* event);
