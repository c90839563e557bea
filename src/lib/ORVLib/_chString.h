#pragma once
// Reference-counted copy-on-write strings of 8-bit (char) or 16-bit (unsigned short)
// units, their text helpers and printf-style formatting.

#include <strings.h>

#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>

#include "ORVLib/_chAlloc.h"
#include "orv_templates/orv_string_support.h"
#include "orv_trace.h"

namespace ORV_StringHelper {

constexpr const char kStringFile[] = "ORVLib/_chString";

template <class T>
inline bool textEMPTY(const T* text) {
    return text == nullptr || *text == 0;
}

inline std::size_t unitCount(const char* text) { return std::strlen(text); }
inline std::size_t unitCount(const unsigned short* text) { return wcslen(text); }
inline void copyUnits(char* dest, const char* src, std::size_t count) {
    // strncpy: copies up to the terminator and zero-fills the rest of the count
    // (the terminator after the count is written by the caller).
    std::size_t length = strnlen(src, count);
    std::memcpy(dest, src, length);
    std::memset(dest + length, 0, count - length);
}
inline void copyUnits(unsigned short* dest, const unsigned short* src, std::size_t count) {
    wcsncpy(dest, src, count);
}

// The next letter: p + 2 at the start of a two-byte character, else p + 1; p at the end.
template <class T>
const T* chStrinc(const T* szThis) {
    orvErrorMessage(szThis != nullptr, kStringFile, 62, "szThis != NULL");
    if (szThis == nullptr || *szThis == 0) return szThis;
    return szThis + (chIsLeadbyte(szThis) ? 2 : 1);
}

template <class T>
int chStrlen(const T* lpszText) {
    orvErrorMessage(lpszText != nullptr, kStringFile, 92, "lpszText != NULL");
    if (lpszText == nullptr) return 0;
    return static_cast<int>(unitCount(lpszText));
}

// Copies at most nCount units (zero-filling the rest of the count) and terminates at
// lpszDes[nCount]; lpszDes holds nCount + 1 units. A count below 1 writes nothing.
template <class T>
T* chStrncpy(T* lpszDes, const T* lpszSrc, int nCount) {
    bool valid = lpszSrc != nullptr && lpszDes != nullptr && nCount >= 0;
    orvErrorMessage(valid, kStringFile, 111, "lpszSrc != NULL && lpszDes != NULL && nCount >= 0");
    if (!valid || lpszDes == lpszSrc || nCount < 1) return lpszDes;
    copyUnits(lpszDes, lpszSrc, static_cast<std::size_t>(nCount));
    lpszDes[nCount] = 0;
    return lpszDes;
}

// Parses a signed integer as strtol does; the value is the 32-bit target's (clamped to
// the int range). Returns the first unit not parsed.
template <class T>
const T* chStrtol(const T* lpszText, int* pValue, int ibase) {
    bool valid = lpszText != nullptr && ibase >= 2 && ibase < 36;
    orvErrorMessage(valid, kStringFile, 379, "lpszText != NULL && ibase >= 2 && ibase < 36");
    if (!valid) return lpszText;
    // 16-bit text is parsed through its leading ASCII units.
    std::string ascii;
    const char* narrow;
    if constexpr (std::is_same<T, char>::value) {
        narrow = lpszText;
    } else {
        for (const T* p = lpszText; *p != 0 && *p < 0x80; ++p) ascii += static_cast<char>(*p);
        narrow = ascii.c_str();
    }
    char* end = nullptr;
    long value = std::strtol(narrow, &end, ibase);
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    if (pValue != nullptr) *pValue = static_cast<int>(value);
    return lpszText + (end - narrow);
}

// Text comparisons; bCaseSensitive false ignores the case of ASCII letters.
template <class T, bool bCaseSensitive>
struct uCTextHelper {
    static int chStrcmp(const T* s1, const T* s2) {
        bool valid = s1 != nullptr && s2 != nullptr;
        orvErrorMessage(valid, kStringFile, 158, "s1 != NULL && s2 != NULL");
        if (!valid || s1 == s2) return 0;
        if constexpr (std::is_same<T, char>::value)
            return bCaseSensitive ? std::strcmp(s1, s2) : strcasecmp(s1, s2);
        else
            return compareUnits(s1, s2, -1);
    }

    static int chStrncmp(const T* s1, const T* s2, int nCount) {
        bool valid = s1 != nullptr && s2 != nullptr && nCount >= 0;
        orvErrorMessage(valid, kStringFile, 175, "s1 != NULL && s2 != NULL && nCount >= 0");
        if (!valid || s1 == s2 || nCount == 0) return 0;
        if constexpr (std::is_same<T, char>::value)
            return bCaseSensitive ? std::strncmp(s1, s2, static_cast<std::size_t>(nCount))
                                  : strncasecmp(s1, s2, static_cast<std::size_t>(nCount));
        else
            return compareUnits(s1, s2, nCount);
    }

    // The first letter-aligned position of lpszSubText in lpszText, or nullptr.
    static const T* chFind(const T* lpszText, const T* lpszSubText) {
        bool valid = lpszText != nullptr && !textEMPTY(lpszSubText);
        orvErrorMessage(valid, kStringFile, 235, "lpszText != NULL && !textEMPTY(lpszSubText)");
        if (!valid) return nullptr;
        if (lpszText == lpszSubText) return lpszText;
        int subLength = chStrlen(lpszSubText);
        for (const T* p = lpszText; *p != 0; p = chStrinc(p))
            if (chStrncmp(p, lpszSubText, subLength) == 0) return p;
        return nullptr;
    }

private:
    static unsigned fold(T unit) {
        unsigned u = unit;
        if (!bCaseSensitive && u >= 'A' && u <= 'Z') u += 'a' - 'A';
        return u;
    }
    // Unit-wise comparison of 16-bit text; count -1 compares up to the terminator.
    static int compareUnits(const T* s1, const T* s2, int nCount) {
        for (int i = 0; nCount < 0 || i < nCount; ++i) {
            unsigned a = fold(s1[i]), b = fold(s2[i]);
            if (a != b) return a < b ? -1 : 1;
            if (a == 0) break;
        }
        return 0;
    }
};

// Text block: header words followed by capacity + 1 units, every unit after the text zero.
template <class T>
struct chStringDataT {
    int m_nCapacity;
    int m_nReferenceCount;
    int m_nTextLength;  // -1: not known yet

    T* text() { return reinterpret_cast<T*>(this + 1); }
};

template <class T>
class chReferenceStringT {
public:
    typedef chStringDataT<T> StringData;

    chReferenceStringT() : m_lpszStringData(nullText()) {}
    chReferenceStringT(const T* lpszText, int nCount = -1) : m_lpszStringData(nullText()) {
        CopyTextFrom(lpszText, nCount);
    }
    chReferenceStringT(const chReferenceStringT& other) : m_lpszStringData(nullText()) { CopyFromObject(other); }
    ~chReferenceStringT() {
        ReleaseStringData(getStringData());
        m_lpszStringData = nullText();
    }

    chReferenceStringT& operator=(const T* lpszText) {
        CopyTextFrom(lpszText, -1);
        return *this;
    }
    chReferenceStringT& operator=(const chReferenceStringT& other) {
        CopyFromObject(other);
        return *this;
    }

    // Shares other's block.
    void CopyFromObject(const chReferenceStringT& other) {
        if (&other == this) return;
        StringData* otherData = other.getStringData();
        if (otherData != nullptr) ++otherData->m_nReferenceCount;
        ReleaseStringData(getStringData());
        setStringData(otherData);
    }

    // Copies count units of text (-1: up to the terminator); an empty text clears.
    void CopyTextFrom(const T* lpszText, int nCount) {
        if (textEMPTY(lpszText) || nCount == 0) {
            Clear();
            return;
        }
        if (lpszText == m_lpszStringData) return;
        if (isInOwnBlock(lpszText)) {
            // Making room would move or cut the source: copy it aside first.
            const chReferenceStringT aside(lpszText, nCount);
            CopyFromObject(aside);
            return;
        }
        if (nCount == -1) nCount = chStrlen(lpszText);
        StringData* data = PrepareTextBuffer(nCount);
        if (data == nullptr) return;
        chStrncpy(m_lpszStringData, lpszText, nCount);
        data->m_nTextLength = chStrlen(m_lpszStringData);
    }

    // Empties the text; a private block is kept for reuse.
    void Clear() {
        StringData* data = getStringData();
        if (data == nullptr) return;
        if (data->m_nReferenceCount == 1) {
            int used = data->m_nTextLength == -1 ? data->m_nCapacity : data->m_nTextLength;
            StringRepeatFill(m_lpszStringData, T(0), used);
            data->m_nTextLength = 0;
        } else {
            ReleaseStringData(data);
            setStringData(nullptr);
        }
    }

    static void ReleaseStringData(StringData* pStringData) {
        if (pStringData == nullptr) return;
        orvErrorMessage(pStringData->m_nReferenceCount >= 1, kStringFile, 1621,
                        "pStringData->m_nReferenceCount >= 1");
        if (--pStringData->m_nReferenceCount == 0) dynamicAlloc::free(pStringData);
    }

    void setStringData(StringData* pStringData) {
        m_lpszStringData = pStringData != nullptr ? pStringData->text() : nullText();
    }
    StringData* getStringData() const {
        if (m_lpszStringData == nullText()) return nullptr;
        return reinterpret_cast<StringData*>(m_lpszStringData) - 1;
    }

    operator const T*() const { return m_lpszStringData; }

    int GetLength() const {
        StringData* data = getStringData();
        if (data == nullptr) return 0;
        if (data->m_nTextLength == -1) data->m_nTextLength = chStrlen(m_lpszStringData);
        return data->m_nTextLength;
    }

    bool IsEmpty() const { return *m_lpszStringData == 0; }

    // The unit at iIndex; an index outside the text is reported and reads as a zero unit.
    T operator[](int iIndex) const {
        if (iIndex < 0 || iIndex >= GetLength()) {
            orvErrorMessage(false, kStringFile, 1348, "iIndex < GetLength()");
            return T(0);
        }
        return m_lpszStringData[iIndex];
    }

    int Compare(const T* lpszText) const {
        orvErrorMessage(lpszText != nullptr, kStringFile, 1383, "lpszText != NULL");
        return uCTextHelper<T, true>::chStrcmp(m_lpszStringData, lpszText != nullptr ? lpszText : nullText());
    }

    void AppendTextFrom(const T* lpszText, int nCount) {
        if (textEMPTY(lpszText)) return;
        if (nCount == -1) nCount = chStrlen(lpszText);
        if (nCount <= 0) return;
        if (isInOwnBlock(lpszText)) {
            // Growing may move the block under the source: append a copy.
            const chReferenceStringT aside(lpszText, nCount);
            appendUnits(aside.m_lpszStringData, nCount);
            return;
        }
        appendUnits(lpszText, nCount);
    }
    chReferenceStringT& operator+=(const T* lpszText) {
        AppendTextFrom(lpszText, -1);
        return *this;
    }
    chReferenceStringT& operator<<(const T* lpszText) {
        AppendTextFrom(lpszText, -1);
        return *this;
    }

    // Appends another string; appending a string to itself changes nothing.
    void AppendFromObject(const chReferenceStringT& other) {
        if (&other == this || other.IsEmpty()) return;
        int otherLength = other.GetLength();
        if (otherLength > 0) appendUnits(other.m_lpszStringData, otherLength);
    }
    chReferenceStringT& operator+=(const chReferenceStringT& other) {
        AppendFromObject(other);
        return *this;
    }

    chReferenceStringT& operator+=(const T& unit) {
        if (unit == 0) return *this;
        int length = GetLength();
        StringData* data = PrepareTextBuffer(length + 1);
        if (data != nullptr) {
            m_lpszStringData[length] = unit;
            data->m_nTextLength = length + 1;
        }
        return *this;
    }

    // Replaces every occurrence of lpszOldText, left to right, without searching the
    // inserted text again.
    void Replace(const T* lpszOldText, const T* lpszNewText) {
        bool valid = lpszOldText != nullptr && lpszNewText != nullptr;
        orvErrorMessage(valid, kStringFile, 1065, "lpszOldText != NULL && lpszNewText != NULL");
        if (!valid) return;
        int nOldTextLen = chStrlen(lpszOldText);
        orvErrorMessage(nOldTextLen > 0, kStringFile, 1067, "nOldTextLen > 0");
        if (nOldTextLen <= 0) return;
        chReferenceStringT result;
        const T* p = m_lpszStringData;
        while (const T* match = uCTextHelper<T, true>::chFind(p, lpszOldText)) {
            if (match > p) result.appendUnits(p, static_cast<int>(match - p));
            result.AppendTextFrom(lpszNewText, -1);
            p = match + nOldTextLen;
        }
        if (*p != 0) result.appendUnits(p, chStrlen(p));
        CopyFromObject(result);
    }

    void RemoveAt(int iIndex, int nCount) {
        int length = GetLength();
        bool valid = iIndex >= 0 && iIndex <= length;
        orvErrorMessage(valid, kStringFile, 1505, "iIndex >= 0 && iIndex <= GetLength()");
        if (!valid || IsEmpty() || nCount <= 0) return;
        if (PrepareTextBuffer(-1) == nullptr) return;
        T* lpszRemoveFrom = m_lpszStringData + iIndex;
        orvErrorMessage(!chIsTrailbyte(m_lpszStringData, lpszRemoveFrom), kStringFile, 1511,
                        "!chIsTrailbyte(m_lpszStringData, lpszRemoveFrom)");
        if (nCount > length - iIndex) nCount = length - iIndex;
        ORV_AllocHelper::CopyObjects(lpszRemoveFrom, lpszRemoveFrom + nCount, length - iIndex - nCount);
        PrepareTextBuffer(length - nCount);
    }

    // Removes nCount letters at iIndex; a count of 0 or below removes the rest.
    void DeleteLetters(int iIndex, int nCount) {
        int length = GetLength();
        bool valid = iIndex >= 0 && iIndex <= length;
        orvErrorMessage(valid, kStringFile, 1096, "iIndex >= 0 && iIndex <= GetLength()");
        if (!valid || IsEmpty() || iIndex >= length) return;
        if (nCount <= 0) {
            RemoveAt(iIndex, length - iIndex);
            return;
        }
        const T* from = m_lpszStringData + iIndex;
        RemoveAt(iIndex, static_cast<int>(letterSpan(from, nCount) - from));
    }

    // nCount letters from index iFirst as a new string.
    chReferenceStringT MidLetters(int iFirst, int nCount) const {
        chReferenceStringT result;
        bool valid = iFirst >= 0 && nCount >= 0 && iFirst <= GetLength();
        orvErrorMessage(valid, kStringFile, 1223, "iFirst >= 0 && nCount >= 0 && iFirst <= GetLength()");
        if (!valid || IsEmpty() || nCount <= 0) return result;
        const T* lpszCopyFrom = m_lpszStringData + iFirst;
        orvErrorMessage(!chIsTrailbyte(m_lpszStringData, lpszCopyFrom), kStringFile, 1229,
                        "!chIsTrailbyte(m_lpszStringData, lpszCopyFrom)");
        int units = static_cast<int>(letterSpan(lpszCopyFrom, nCount) - lpszCopyFrom);
        if (units > 0) result.appendUnits(lpszCopyFrom, units);
        return result;
    }

    // Makes the block private with room for nLength units and returns it (nullptr when no
    // storage could be had: the string is then empty). A private block's text is cut to
    // nLength units; nLength below 0 only makes a shared block private.
    StringData* PrepareTextBuffer(int nLength) {
        StringData* oldData = getStringData();
        StringData* pNewStringData = nullptr;
        if (oldData == nullptr) {
            pNewStringData = allocateBlock(nLength >= 1 ? round16(nLength) : 16);
        } else if (oldData->m_nReferenceCount == 1) {
            if (nLength < 0) return oldData;
            if (nLength <= oldData->m_nCapacity) {
                cutPrivateText(oldData, nLength);
                return oldData;
            }
            pNewStringData = growPrivateBlock(oldData, nLength);
        } else {
            pNewStringData = copySharedBlock(oldData, nLength);
            ReleaseStringData(oldData);
        }
        orvErrorMessage(pNewStringData != nullptr, kStringFile, 1597, "pNewStringData != NULL");
        setStringData(pNewStringData);
        return pNewStringData;
    }

    static void StringRepeatFill(T* lpszDest, T unit, int nCount) {
        for (int i = 0; i < nCount; ++i) lpszDest[i] = unit;
    }

    // Replaces the text with the formatted text (8-bit strings).
    bool FormatV(const char* lpszFormat, va_list args);
    chReferenceStringT& Format(const char* lpszFormat, ...);

private:
    static constexpr int kMaxCapacity = INT_MAX - 64;

    static T* nullText() { return const_cast<T*>(reinterpret_cast<const T*>(szNULL)); }

    // Smallest multiple of 16 not below n; capacities beyond kMaxCapacity cannot be had (-1).
    static int round16(int n) {
        if (n > kMaxCapacity) return -1;
        return (n + 15) / 16 * 16;
    }

    static std::size_t blockBytes(int capacity) {
        return (static_cast<std::size_t>(capacity) + 16 / sizeof(T)) * sizeof(T);
    }

    // A new zero-filled block of count 1 and length 0.
    static StringData* allocateBlock(int capacity) {
        if (capacity < 0) return nullptr;
        auto* data = static_cast<StringData*>(dynamicAlloc::realloc(nullptr, blockBytes(capacity)));
        if (data == nullptr) return nullptr;
        data->m_nCapacity = capacity;
        data->m_nReferenceCount = 1;
        data->m_nTextLength = 0;
        StringRepeatFill(data->text(), T(0), capacity + 1);
        return data;
    }

    static void cutPrivateText(StringData* data, int nLength) {
        T* text = data->text();
        if (data->m_nTextLength == -1) {
            StringRepeatFill(text + nLength, T(0), data->m_nCapacity - nLength);
        } else if (nLength < data->m_nTextLength) {
            StringRepeatFill(text + nLength, T(0), data->m_nTextLength - nLength);
            data->m_nTextLength = nLength;
        }
    }

    // Resizes a private block; on failure the old block is freed.
    static StringData* growPrivateBlock(StringData* data, int nLength) {
        int capacity = round16(nLength);
        void* grown = capacity < 0 ? nullptr : dynamicAlloc::realloc(data, blockBytes(capacity));
        if (grown == nullptr) {
            dynamicAlloc::free(data);
            return nullptr;
        }
        auto* result = static_cast<StringData*>(grown);
        StringRepeatFill(result->text() + result->m_nCapacity + 1, T(0), capacity - result->m_nCapacity);
        result->m_nCapacity = capacity;
        return result;
    }

    // A private copy of a shared block; nLength below 0 keeps the whole text.
    static StringData* copySharedBlock(const StringData* oldData, int nLength) {
        int oldLength = oldData->m_nTextLength;
        int capacity;
        if (nLength >= 1)
            capacity = round16(nLength);
        else if (nLength == 0)
            capacity = 16;
        else
            capacity = oldLength == -1 ? oldData->m_nCapacity : round16(oldLength);
        StringData* data = allocateBlock(capacity);
        if (data == nullptr) return nullptr;
        // The copy is cut at nLength as a private text is, so that every unit after the
        // text stays zero; the rest of the new block is zero already.
        int copied = oldData->m_nCapacity < capacity ? oldData->m_nCapacity : capacity;
        if (nLength >= 0 && nLength < copied) copied = nLength;
        ORV_AllocHelper::CopyObjects(data->text(), const_cast<StringData*>(oldData)->text(), copied);
        data->m_nTextLength = oldLength == -1 ? -1 : (oldLength < copied ? oldLength : copied);
        return data;
    }

    bool isInOwnBlock(const T* p) const {
        StringData* data = getStringData();
        if (data == nullptr) return false;
        std::less_equal<const T*> notAfter;
        return notAfter(m_lpszStringData, p) && notAfter(p, m_lpszStringData + data->m_nCapacity);
    }

    // Appends count units of src (src lies outside the own block).
    void appendUnits(const T* src, int nCount) {
        int length = GetLength();
        int wanted = nCount > kMaxCapacity - length ? kMaxCapacity + 1 : length + nCount;  // beyond: no room
        StringData* data = PrepareTextBuffer(wanted);
        if (data == nullptr) return;
        chStrncpy(m_lpszStringData + length, src, nCount);
        data->m_nTextLength = length + chStrlen(m_lpszStringData + length);
    }

    // The end of up to nCount letters from p, stopping at the terminator.
    static const T* letterSpan(const T* p, int nCount) {
        for (int i = 0; i < nCount && *p != 0; ++i) p = chStrinc(p);
        return p;
    }

    T* m_lpszStringData;
};

template <class T>
chReferenceStringT<T> operator+(const chReferenceStringT<T>& left, const chReferenceStringT<T>& right) {
    chReferenceStringT<T> result(left);
    result += right;
    return result;
}
template <class T>
chReferenceStringT<T> operator+(const chReferenceStringT<T>& left, const T* right) {
    chReferenceStringT<T> result(left);
    result += right;
    return result;
}
template <class T>
chReferenceStringT<T> operator+(const T* left, const chReferenceStringT<T>& right) {
    chReferenceStringT<T> result(left, -1);
    result += right;
    return result;
}

template <class T>
bool operator==(const chReferenceStringT<T>& left, const T* right) {
    return left.Compare(right) == 0;
}
template <class T>
bool operator==(const T* left, const chReferenceStringT<T>& right) {
    return right.Compare(left) == 0;
}
template <class T>
bool operator!=(const chReferenceStringT<T>& left, const T* right) {
    return left.Compare(right) != 0;
}
template <class T>
bool operator==(const chReferenceStringT<T>& left, const chReferenceStringT<T>& right) {
    return left.GetLength() == right.GetLength() && left.Compare(right) == 0;
}
template <class T>
bool operator!=(const chReferenceStringT<T>& left, const chReferenceStringT<T>& right) {
    return !(left == right);
}

// Formatting -----------------------------------------------------------------------

// One walk over a format and its arguments that sums fixed allowances per conversion.
// After a conversion outside the tables the arguments can no longer be told apart, so
// none is taken after it and the sum is only a starting size.
class chFormatEstimate {
public:
    explicit chFormatEstimate(va_list args) { va_copy(m_args, args); }
    ~chFormatEstimate() { va_end(m_args); }
    chFormatEstimate(const chFormatEstimate&) = delete;
    chFormatEstimate& operator=(const chFormatEstimate&) = delete;

    int Measure(const char* lpszFormat) {
        orvErrorMessage(lpszFormat != nullptr, kStringFile, 472, "lpszFormat != NULL");
        if (lpszFormat == nullptr) return 0;
        long long total = 0;
        const char* p = lpszFormat;
        while (*p != '\0' && total < INT_MAX) {
            if (*p != '%' || p[1] == '%') {
                if (*p == '%') ++p;
                total += chIsLeadbyte(p) ? 2 : 1;
                p = chStrinc(p);
            } else {
                ++p;
                total += measureConversion(p);
            }
        }
        return total < INT_MAX ? static_cast<int>(total) : INT_MAX;
    }

    // False once a conversion outside the tables was met.
    bool ArgumentsFollowed() const { return m_bArgumentsFollowed; }

private:
    int takeInt() { return m_bArgumentsFollowed ? va_arg(m_args, int) : 0; }
    template <class Arg>
    void skip() {
        if (m_bArgumentsFollowed) (void)va_arg(m_args, Arg);
    }

    // The allowance of the conversion after a '%'; p moves past it.
    long long measureConversion(const char*& p) {
        long long item = 0;
        int width = 0, precision = 0;
        while (*p != '\0') {
            if (*p == '#') {
                item += 2;
                ++p;
            } else if (*p == '*') {
                width = takeInt();
                ++p;
            } else if (*p == '-' || *p == '+' || *p == '0' || *p == ' ') {
                p = chStrinc(p);
            } else {
                break;
            }
        }
        if (width == 0) p = chStrtol(p, &width, 10);
        orvErrorMessage(width >= 0, kStringFile, 523, "nWidth >= 0");
        if (width < 0) width = width == INT_MIN ? INT_MAX : -width;  // a negative width pads to the left
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                precision = takeInt();
                ++p;
            } else {
                p = chStrtol(p, &precision, 10);
            }
        }
        orvErrorMessage(precision >= 0, kStringFile, 541, "nPrecision >= 0");
        if (precision < 0) precision = 0;  // a negative precision counts as none

        enum { kNoMark, k8Bit, k16Bit } mark = kNoMark;
        bool is64 = false;
        if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
            is64 = true;
            p += 3;
            orvErrorMessage(false, kStringFile, 552, "FALSE");
        } else if (*p == 'h') {
            mark = k8Bit;
            ++p;
        } else if (*p == 'l') {
            mark = k16Bit;
            ++p;
        } else if (*p == 'F' || *p == 'L' || *p == 'N') {
            ++p;
        }

        const char unit = *p;
        const long long widthPlusPrecision = static_cast<long long>(width) + precision;
        long long text = -1;  // characters and texts
        if (!is64 && (unit == 'c' || unit == 'C')) {
            takeInt();
            text = 2;
        } else if (!is64 && ((unit == 's' && mark != k16Bit) || (unit == 'S' && mark == k8Bit))) {
            const char* argument = m_bArgumentsFollowed ? va_arg(m_args, const char*) : nullptr;
            text = textAllowance(argument, 1);
        } else if (!is64 && ((unit == 'S' && mark == kNoMark) || ((unit == 's' || unit == 'S') && mark == k16Bit))) {
            const unsigned short* argument = m_bArgumentsFollowed ? va_arg(m_args, const unsigned short*) : nullptr;
            text = textAllowance(argument, 2);
        }
        if (text >= 0) {
            if (precision != 0 && precision < text) text = precision;
            if (width > text) text = width;
            item += text;
        } else {
            item += numberAllowance(unit, is64, precision, widthPlusPrecision);
        }
        if (*p != '\0') p = chStrinc(p);
        return item;
    }

    template <class U>
    long long textAllowance(const U* argument, int bytesPerUnit) {
        if (!m_bArgumentsFollowed) return 0;
        if (argument == nullptr) return 6;
        long long length = static_cast<long long>(chStrlen(argument)) * bytesPerUnit;
        return length > 0 ? length : 1;
    }

    long long numberAllowance(char unit, bool is64, int precision, long long widthPlusPrecision) {
        switch (unit) {
        case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
            if (is64)
                skip<long long>();
            else
                skip<int>();
            return widthPlusPrecision > 32 ? widthPlusPrecision : 32;
        case 'e': case 'g': case 'G':
            skip<double>();
            return widthPlusPrecision > 128 ? widthPlusPrecision : 128;
        case 'f':
            skip<double>();
            return precision + 312LL > 128 ? precision + 312LL : 128;
        case 'p':
            skip<void*>();
            return widthPlusPrecision > 32 ? widthPlusPrecision : 32;
        case 'n':
            skip<void*>();
            return 0;
        default:
            orvErrorMessage(false, kStringFile, 735, "FALSE");
            m_bArgumentsFollowed = false;
            return 0;
        }
    }

    va_list m_args;
    bool m_bArgumentsFollowed = true;
};

// Upper bound of the formatted length of lpszFormat with args, terminator not counted.
template <class T>
int chGetFormattedLength(const T* lpszFormat, va_list args) {
    static_assert(std::is_same<T, char>::value, "formats are 8-bit text");
    chFormatEstimate estimate(args);
    return estimate.Measure(lpszFormat);
}

// Formats into a new block sized by the estimate, then takes it over, so arguments that
// point into this string stay valid. When the estimate lost track of the arguments the
// block doubles until the text fits.
template <class T>
bool chReferenceStringT<T>::FormatV(const char* lpszFormat, va_list args) {
    static_assert(std::is_same<T, char>::value, "formats are 8-bit text");
    chFormatEstimate estimate(args);
    const int nEstimate = estimate.Measure(lpszFormat);
    if (lpszFormat == nullptr) {
        Clear();
        return true;
    }
    chReferenceStringT formatted;
    int nMaxLen = nEstimate;
    int nActualSize;
    for (;;) {
        StringData* data = formatted.PrepareTextBuffer(nMaxLen);
        if (data == nullptr) {
            CopyFromObject(formatted);
            return true;
        }
        va_list attempt;
        va_copy(attempt, args);
        nActualSize = chVsprintf(formatted.m_lpszStringData, nMaxLen + 1, lpszFormat, attempt);
        va_end(attempt);
        bool mayBeCut = nActualSize >= nMaxLen && !estimate.ArgumentsFollowed();
        if (!mayBeCut || nMaxLen > kMaxCapacity / 2) break;
        nMaxLen = nMaxLen < 16 ? 16 : nMaxLen * 2;
    }
    bool fits = nActualSize <= nMaxLen && nActualSize >= 0;
    orvErrorMessage(fits, kStringFile, 1409, "nActualSize <= nMaxLen && nActualSize >= 0");
    formatted.getStringData()->m_nTextLength = fits ? nActualSize : chStrlen(formatted.m_lpszStringData);
    CopyFromObject(formatted);
    return true;
}

template <class T>
chReferenceStringT<T>& chReferenceStringT<T>::Format(const char* lpszFormat, ...) {
    orvErrorMessage(lpszFormat != nullptr, kStringFile, 1395, "lpszFormat != NULL");
    va_list args;
    va_start(args, lpszFormat);
    FormatV(lpszFormat, args);
    va_end(args);
    return *this;
}

// A new string formatted from lpszFormat.
template <class T>
chReferenceStringT<T> fmtString(const T* lpszFormat, ...) {
    chReferenceStringT<T> result;
    va_list args;
    va_start(args, lpszFormat);
    result.FormatV(lpszFormat, args);
    va_end(args);
    return result;
}

}  // namespace ORV_StringHelper
