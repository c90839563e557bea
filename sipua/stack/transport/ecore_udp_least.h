#pragma once
// Plain form of the user-agent service that sets the SMS server of an outgoing MESSAGE
// (declared in stack/ecore_ua_services.h): it changes nothing.
#include "stack/ecore_ua_services.h"
