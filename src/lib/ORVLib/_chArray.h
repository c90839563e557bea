#pragma once
// Object arrays: a buffer of slots of which the first m_nElementCount hold constructed
// elements. The array is filled by the code that owns it (buffers from malloc/realloc).

#include "ORVLib/_chAlloc.h"
#include "orv_templates/orv_array_support.h"
#include "orv_trace.h"

namespace ORV_ArrayHelper {

constexpr const char kArrayFile[] = "ORVLib/_chArray";

template <class T>
class chAlloc_Object {
public:
    chAlloc_Object() = default;
    ~chAlloc_Object() {
        orvErrorMessage(m_aT == nullptr && m_nAllocCount == 0, kArrayFile, 51, "m_aT == NULL && m_nAllocCount == 0");
    }
    chAlloc_Object(const chAlloc_Object&) = delete;
    chAlloc_Object& operator=(const chAlloc_Object&) = delete;

    // Gives the buffer back; both members are empty afterwards.
    void Free() {
        void* buffer = m_aT;
        base_free_buffer(buffer, m_nAllocCount);
        m_aT = static_cast<T*>(buffer);
    }

    T* m_aT = nullptr;
    int m_nAllocCount = 0;
};

template <class T, bool bFlag, int nGrowBy>
class chMeth_ObjArray : public chAlloc_Object<T> {
public:
    ~chMeth_ObjArray() { RemoveAll(); }

    int GetSize() const { return m_nElementCount; }

    // The element at iIndex; outside the elements, after the report, a default element.
    const T& operator[](int iIndex) const {
        bool valid = this->m_aT != nullptr && iIndex >= 0 && iIndex < m_nElementCount;
        orvErrorMessage(valid, kArrayFile, 211, "this->m_aT != NULL && iIndex >= 0 && iIndex < m_nElementCount");
        if (!valid) {
            static const T none{};
            return none;
        }
        return this->m_aT[iIndex];
    }

    // Destroys the elements from the first to the last and gives the buffer back.
    void RemoveAll() {
        if (m_nElementCount > 0) ORV_AllocHelper::DestructObjects(this->m_aT, m_nElementCount);
        m_nElementCount = 0;
        this->Free();
    }

    int m_nElementCount = 0;
};

template <class T, bool bFlag, int nGrowBy>
class chObjArray : public chMeth_ObjArray<T, bFlag, nGrowBy> {};

}  // namespace ORV_ArrayHelper
