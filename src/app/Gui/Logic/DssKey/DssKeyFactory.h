#pragma once
// The key factory's table: the class that a key type builds.
#include "DssKeyTypes.h"

class CDssKey;

class CDssKeyFactory {
public:
    // A new key of the type's class (types 0 to 61; type 19 builds the N/A key); null for a type
    // that builds nothing. The caller owns it.
    static CDssKey* Create(int type);
};
