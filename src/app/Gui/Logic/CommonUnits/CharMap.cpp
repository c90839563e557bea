// The keypad-digit form of texts.
#include "CharMap.h"

#include <cctype>

#include "CommonUnitsInterface.h"

namespace NS_CU {
namespace {

// The letters of each key of the telephone keypad.
struct KeyLetters {
    char digit;
    const char* letters;
};
constexpr KeyLetters kKeypad[] = {
    {'2', "ABC"}, {'3', "DEF"}, {'4', "GHI"}, {'5', "JKL"}, {'6', "MNO"}, {'7', "PQRS"}, {'8', "TUV"}, {'9', "WXYZ"},
};

}  // namespace

CInstanceHolder<CCharMap> CCharMap::m_pInst;

CCharMap* CCharMap::GetInstance() { return m_pInst.Get(); }

void CCharMap::ReleaseInstance() { m_pInst.Release(); }

// Runs inside the holder's first Get, before the instance is published, which is why later lookups
// need no lock. Both cases are entered, so 'S' and 's' each give '7'.
void CCharMap::MyInit() {
    for (const KeyLetters& key : kKeypad) {
        for (const char* letter = key.letters; *letter != '\0'; ++letter) {
            m_mapChar[*letter] = key.digit;
            m_mapChar[static_cast<char>(std::tolower(static_cast<unsigned char>(*letter)))] = key.digit;
        }
    }
    m_mapChar[' '] = '0';
}

// The pointer leads into the map itself and is valid only until ReleaseInstance.
const char* CCharMap::MyFind(char character) const {
    const auto found = m_mapChar.find(character);
    return found != m_mapChar.end() ? &found->second : nullptr;
}

// Replaces byte for byte, so length and positions match the input: "Bob 2" becomes "26202", its
// last character having no entry and staying as it is.
std::string CCharMap::ToMapped(const std::string& text) const {
    std::string mapped = text;
    for (char& character : mapped)
        if (const char* digit = MyFind(character)) character = *digit;
    return mapped;
}

}  // namespace NS_CU

std::string CommonUnits_ToKeyString(const std::string& text) { return NS_CU::CCharMap::GetInstance()->ToMapped(text); }
