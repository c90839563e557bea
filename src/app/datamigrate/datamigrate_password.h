#pragma once
// The password storage switch: brings every stored password into the form (plain or enciphered)
// that the factory configuration's "EnLock" names, when the user configuration says otherwise.
#include <list>

#include "knobstore_mapper.h"

class CPasswordTranslator {
public:
    enum Direction { kEncrypt = 0, kDecrypt = 1 };

    // Compares the "EnLock" of the user and the factory configuration and, when they differ,
    // switches every enciphered key of the configuration store. The user's "EnLock" stays as it is.
    static void Run();

    // Switches the entries flagged enciphered: a per-account entry in every existing account
    // file, any other in its own file. A value is replaced only when the cipher switched it; an
    // empty value, or one already in the wanted form, stays as it is.
    static void SwitchEntries(const std::list<const CIniConfigInfo*>& entries, Direction direction);
};
