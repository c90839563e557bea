#pragma once
// The record of one configured key: filled from the key file, kept by value by the key module and
// copied to the key panel.
#include <string>

#include "DssKeyInfo.h"

struct DssKeyLogicData {
    int iLineKeyKind;              // a Line key's "value": 0 ordinary, 1 floating, 2 locked; 0 otherwise
    DssKey_Type eDKType;           // key type
    std::string strLabel;          // text shown on the key
    std::string strValue;          // the key's value (a Line key: the decimal text of its kind)
    std::string strExtension;      // "extension" attribute
    int iModuleType;               // DSSKEY_MODULE_TYPE of the owning module
    int iStatus;                   // remote status the key shows
    int iKeyIndex;                 // position of the key in its module
    int iLineID;                   // the account (line) id; 0 when the file names none
    int iSecondLineID;             // the same "line" attribute, for the key types
    int iEXPIndex;                 // expansion-module index, -1 for line and memory keys
    DSSKEYINFO dsskeyID;           // identifier of the key

    DssKeyLogicData() { clear(); }
    DssKeyLogicData(const DssKeyLogicData& other) = default;
    DssKeyLogicData& operator=(const DssKeyLogicData& other) = default;

    void clear() {
        iLineKeyKind = 0;
        eDKType = static_cast<DssKey_Type>(-1);
        strLabel.clear();
        strValue.clear();
        strExtension.clear();
        iModuleType = DMT_NON;
        iStatus = -1;
        iKeyIndex = -1;
        iLineID = -1;
        iSecondLineID = -1;
        iEXPIndex = -1;
        dsskeyID = DSSKEYINFO();
    }
};
