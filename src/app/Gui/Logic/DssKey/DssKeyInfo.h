#pragma once
// The identifier of a programmable key: module type, expansion-module index and key index packed
// into one 32-bit value, copied by value.
//   bits 24-31  module type (DSSKEY_MODULE_TYPE)
//   bits 6-9    expansion-module index (bits 10-23 only set by a negative index; nothing reads them)
//   bits 0-5    key index within the module
#include <cstdint>

#include "DssKeyTypes.h"

struct DSSKEYINFO {
    // The empty identifier: module type 255, no key.
    DSSKEYINFO() = default;
    DSSKEYINFO(int raw) : m_iValue(raw) {}
    // The parts are added, not masked: the caller keeps the key index below 64.
    DSSKEYINFO(DSSKEY_MODULE_TYPE type, int keyIndex, int expIndex)
        : m_iValue(static_cast<int32_t>((static_cast<uint32_t>(type) << 24) +
                                        ((static_cast<uint32_t>(expIndex) << 6) & 0xFFFFFFu) +
                                        static_cast<uint32_t>(keyIndex))) {}

    operator int() const { return m_iValue; }
    DSSKEYINFO& operator=(int raw) {
        m_iValue = raw;
        return *this;
    }
    DSSKEYINFO& operator=(const DSSKEYINFO& other) = default;
    DSSKEYINFO(const DSSKEYINFO& other) = default;

    int KeyIndex() const { return m_iValue & 0x3F; }
    int ModuleType() const { return static_cast<int>(static_cast<uint32_t>(m_iValue) >> 24); }
    // -1 for the line and memory keys.
    int ExpIndex() const {
        const int type = ModuleType();
        return type == DMT_LINEKEY_MODULE || type == DMT_MEMKEY_MODULE ? -1 : (m_iValue >> 6) & 0xF;
    }
    bool valid() const { return ModuleType() != DMT_NON; }
    // The key's place in the phone-wide numbering: 0-29 line keys, then 40 for each expansion
    // module (30-269); 0 for any other module type.
    int GetAbsoluteIndex() const {
        const int type = ModuleType();
        if (type == DMT_LINEKEY_MODULE || type == DMT_MEMKEY_MODULE) return KeyIndex();
        if (IsEXPModule(type)) return KeyIndex() + 30 + 40 * ExpIndex();
        return 0;
    }
    static bool IsEXPModule(int type) { return type == DMT_EXP_PAVO || type == DMT_EXP_LYRA || type == DMT_EXP_VELA; }

private:
    int32_t m_iValue = static_cast<int32_t>(0xFF000000u);
};

static_assert(sizeof(DSSKEYINFO) == 4, "an identifier is one 32-bit value");
