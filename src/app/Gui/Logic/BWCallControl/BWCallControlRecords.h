#pragma once
// The records of remote office and simultaneous ring that the user interface and the network
// features hand each other by value.
#include <vector>

#include "ORVLib/_chString.h"

// Remote office of one account.
struct SRemoteOffice {
    bool bActive = false;
    ORV_StringHelper::chReferenceStringT<char> strRemoteOfficeNumber;
};

// One further number that simultaneous ring rings.
struct SSimRingLocation {
    bool bAnswerConfirmationRequired = false;
    ORV_StringHelper::chReferenceStringT<char> strAddress;
};

// Simultaneous ring of one account.
struct SSimultaneousRing {
    bool bActive = false;
    // True: the locations are not rung while the user is on a call.
    bool bDoNotRingIfOnCall = true;
    std::vector<SSimRingLocation> vecLocations;
};
