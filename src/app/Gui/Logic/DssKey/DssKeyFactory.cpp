// The key factory's table (see DssKeyFactory.h).
#include "DssKeyFactory.h"

#include "DssKeyACD.h"
#include "DssKeyACDTrace.h"
#include "DssKeyBLA.h"
#include "DssKeyBLF.h"
#include "DssKeyBLFList.h"
#include "DssKeyBSGroup.h"
#include "DssKeyCallPark.h"
#include "DssKeyCallReturn.h"
#include "DssKeyConf.h"
#include "DssKeyCustom.h"
#include "DssKeyDND.h"
#include "DssKeyDispositionCode.h"
#include "DssKeyEmergencyEscalation.h"
#include "DssKeyFavorites.h"
#include "DssKeyForward.h"
#include "DssKeyGroupListen.h"
#include "DssKeyGroupPickUp.h"
#include "DssKeyHold.h"
#include "DssKeyHotDesking.h"
#include "DssKeyHoteling.h"
#include "DssKeyIntercom.h"
#include "DssKeyKeyGuard.h"
#include "DssKeyLDAP.h"
#include "DssKeyLine.h"
#include "DssKeyLocalGroup.h"
#include "DssKeyMeetMeConference.h"
#include "DssKeyNA.h"
#include "DssKeyPaging.h"
#include "DssKeyPickUp.h"
#include "DssKeyPrefix.h"
#include "DssKeyPrivateHold.h"
#include "DssKeyRecord.h"
#include "DssKeyRedial.h"
#include "DssKeyRetrievePark.h"
#include "DssKeySMS.h"
#include "DssKeySpeedDial.h"
#include "DssKeyTransfer.h"
#include "DssKeyURL.h"
#include "DssKeyURLRecord.h"
#include "DssKeyVoiceMail.h"
#include "DssKeyXMLBrowser.h"
#include "DssKeyXMLGroup.h"
#include "DssKeyZero.h"

namespace {

// Turns a key type number into a new key object. Create checks the number and then calls the
// function stored at that index of the table, each non-null one an instance of this template that
// default-constructs its class and returns it as a CDssKey pointer. The position in the table is
// the type, so inserting, removing or moving a row changes which class the later numbers build; a
// new type has to take the row of its own number.
template <class Key>
CDssKey* Make() {
    return new Key;
}

using Maker = CDssKey* (*)();

// By type, 0 to 61; null where the type builds nothing.
constexpr Maker kMakers[] = {
    /*  0 */ Make<CDssKeyNA>,
    /*  1 */ Make<CDssKeyConf>,
    /*  2 */ Make<CDssKeyForward>,
    /*  3 */ Make<CDssKeyTransfer>,
    /*  4 */ Make<CDssKeyHold>,
    /*  5 */ Make<CDssKeyDND>,
    /*  6 */ Make<CDssKeyRedial>,
    /*  7 */ Make<CDssKeyCallReturn>,
    /*  8 */ Make<CDssKeySMS>,
    /*  9 */ Make<CDssKeyPickUp>,
    /* 10 */ Make<CDssKeyCallPark>,
    /* 11 */ Make<CDssKeyCustom>,
    /* 12 */ Make<CDssKeyVoiceMail>,
    /* 13 */ Make<CDssKeySpeedDial>,
    /* 14 */ Make<CDssKeyIntercom>,
    /* 15 */ Make<CDssKeyLine>,
    /* 16 */ Make<CDssKeyBLF>,
    /* 17 */ Make<CDssKeyURL>,
    /* 18 */ Make<CDssKeyGroupListen>,
    /* 19 */ Make<CDssKeyNA>,
    /* 20 */ Make<CDssKeyPrivateHold>,
    /* 21 */ Make<CDssKeyBLA>,
    /* 22 */ Make<CDssKeyXMLGroup>,
    /* 23 */ Make<CDssKeyGroupPickUp>,
    /* 24 */ Make<CDssKeyPaging>,
    /* 25 */ Make<CDssKeyRecord>,
    /* 26 */ nullptr,
    /* 27 */ Make<CDssKeyXMLBrowser>,
    /* 28 */ nullptr,
    /* 29 */ nullptr,
    /* 30 */ nullptr,
    /* 31 */ nullptr,
    /* 32 */ nullptr,
    /* 33 */ nullptr,
    /* 34 */ Make<CDssKeyHotDesking>,
    /* 35 */ Make<CDssKeyURLRecord>,
    /* 36 */ nullptr,
    /* 37 */ nullptr,
    /* 38 */ Make<CDssKeyLDAP>,
    /* 39 */ Make<CDssKeyBLFList>,
    /* 40 */ Make<CDssKeyPrefix>,
    /* 41 */ Make<CDssKeyZero>,
    /* 42 */ Make<CDssKeyACD>,
    /* 43 */ nullptr,
    /* 44 */ nullptr,
    /* 45 */ Make<CDssKeyLocalGroup>,
    /* 46 */ Make<CDssKeyBSGroup>,
    /* 47 */ nullptr,
    /* 48 */ nullptr,
    /* 49 */ nullptr,
    /* 50 */ Make<CDssKeyKeyGuard>,
    /* 51 */ nullptr,
    /* 52 */ nullptr,
    /* 53 */ nullptr,
    /* 54 */ nullptr,
    /* 55 */ Make<CDssKeyMeetMeConference>,
    /* 56 */ Make<CDssKeyRetrievePark>,
    /* 57 */ Make<CDssKeyHoteling>,
    /* 58 */ Make<CDsskeyACDTrace>,
    /* 59 */ Make<CDsskeyDispositionCode>,
    /* 60 */ Make<CDsskeyEmergencyEscalation>,
    /* 61 */ Make<CDssKeyFavorites>,
};

}  // namespace

// The caller receives the only pointer to the key, as nothing is kept here, and must expect null.
// The type is the sole input, so label, value and account still have to be set afterwards. Types 0
// and 19 build the same class.
CDssKey* CDssKeyFactory::Create(int type) {
    // The range has to be tested before the row is read. The table has 62 rows: -1 and 62 stop at
    // the range tests, 26 passes them and stops at its null row, and 61 goes on to be built. The
    // size is taken from the table itself, so an added row at the end is accepted without a change
    // here, and the cast keeps the comparison between signed numbers.
    if (type < 0 || type >= static_cast<int>(sizeof kMakers / sizeof kMakers[0]) || kMakers[type] == nullptr)
        return nullptr;
    return kMakers[type]();
}
