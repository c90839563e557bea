#pragma once
// The options of one outgoing call: handed to the call-out by the libraries that place calls, held
// by every programmable key that binds to calls and by the bridged-line connect record.
#include "ORVLib/_chBaseClass.h"

// The kind of an outgoing call as the call record keeps it.
using TALK_CALLOUT_TYPE = int;
constexpr TALK_CALLOUT_TYPE TALK_CALLOUT_PICKUP = 1;  // a directed pickup

struct CallOut_Param {
    using Text = ORV_StringHelper::chReferenceStringT<char>;

    int iBLFIndex = -1;        // a busy-lamp-field entry to pick up: ";BLF-Index=" and option 0x20
    bool bIntercom = false;    // an intercom call: option 0x4
    Text strLocalNumber;       // not empty: ";local_number=" and option 0x80
    bool bApplyDialRules = true;  // a plain number goes through the replace rules and the area code
    int iCallOutType = -1;     // the record's call-out type (1 a directed pickup); -1 leaves it
    Text strCode;              // not empty: ";code=" (the call-centre disposition code)
    Text strDTMF;              // digits sent once the call is answered
};
