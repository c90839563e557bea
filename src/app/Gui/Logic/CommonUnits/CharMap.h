#pragma once
// The keypad-digit form of texts: the letters of the telephone keypad (2 ABC ... 9 WXYZ, capital
// and small) and the space (0). Filled once at the first use; then only read, from any thread.
#include <map>
#include <string>

#include "CommonUnitsInstance.h"

namespace NS_CU {

class CCharMap {
public:
    static CCharMap* GetInstance();
    static void ReleaseInstance();

    // The digit of a character, or null when the character has none.
    const char* MyFind(char character) const;
    // The text with every character that has a digit replaced by it; every other byte (digits,
    // '*', '#', punctuation, the bytes of multi-byte UTF-8 characters) is copied.
    std::string ToMapped(const std::string& text) const;

private:
    friend class CInstanceHolder<CCharMap>;
    CCharMap() = default;
    void MyInit();

    std::map<char, char> m_mapChar;
    static CInstanceHolder<CCharMap> m_pInst;
};

}  // namespace NS_CU
