#pragma once
// Object helpers of the base templates: copying and destroying runs of objects.

#include <functional>

#include "orv_trace.h"

namespace ORV_AllocHelper {

constexpr const char kAllocFile[] = "ORVLib/_chAlloc";

// Copies count elements by assignment; overlapping ranges are safe.
template <class T>
void CopyObjects(T* pDest, const T* pSrc, int nCount) {
    bool valid = pDest != nullptr && pSrc != nullptr && nCount >= 0;
    orvErrorMessage(valid, kAllocFile, 101, "pDest != NULL && pSrc != NULL && nCount >= 0");
    if (!valid || pDest == pSrc) return;
    if (std::less<const T*>()(pSrc, pDest)) {
        for (int i = nCount - 1; i >= 0; --i) pDest[i] = pSrc[i];
    } else {
        for (int i = 0; i < nCount; ++i) pDest[i] = pSrc[i];
    }
}

}  // namespace ORV_AllocHelper
