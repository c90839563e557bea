#pragma once
// Object helpers of the base templates: copying and destroying objects, and the node pool
// of the lists.

#include <functional>
#include <new>

#include "orv_templates/orv_node_alloc.h"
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

template <class T>
void DestructObject(T* pObjects) {
    orvErrorMessage(pObjects != nullptr, kAllocFile, 67, "pObjects != NULL");
    if (pObjects != nullptr) pObjects->~T();
}

// Destroys nCount objects from the first to the last.
template <class T>
void DestructObjects(T* pObjects, int nCount) {
    bool valid = pObjects != nullptr && nCount > 0;
    orvErrorMessage(valid, kAllocFile, 89, "pObjects != NULL && nCount > 0");
    if (!valid) return;
    for (int i = 0; i < nCount; ++i) pObjects[i].~T();
}

// Pool of list nodes, taken from the system in blocks of nBlockSize nodes.
template <class Node, int nBlockSize>
class chAlloc_Node_dynamic : public baseDynamicNodeAlloc {
public:
    typedef Node node_type;

    // A default-constructed node, or nullptr when the pool gives no storage.
    Node* BorrowNode() {
        void* storage = borrow_node(sizeof(Node), nBlockSize);
        return storage != nullptr ? new (storage) Node() : nullptr;
    }

    void ReturnNode(Node* pNode) {
        DestructObject(pNode);
        return_node(pNode);
    }
};

}  // namespace ORV_AllocHelper
