#pragma once
// Chains of the list templates: a next link and a previous link per node, each pointing at
// the same kind of link in the neighbour.

#include "orv_templates/orv_chain.h"
#include "orv_trace.h"

namespace ORV_ChainHelper {

constexpr const char kChainFile[] = "ORVLib/_chChain";

template <class Next, class Prev>
struct list_chain : Next, Prev {};

struct list_chain_pointer : list_chain<pointer_chain_pNext, pointer_chain_pPrev> {};

// The chain that a node's next link designates, or nullptr.
inline list_chain_pointer* next_chain(const list_chain_pointer* chain) {
    pointer_chain_pNext* next = chain->get_pNext();
    return next != nullptr ? static_cast<list_chain_pointer*>(next) : nullptr;
}

// The chain that a node's previous link designates, or nullptr.
inline list_chain_pointer* prev_chain(const list_chain_pointer* chain) {
    pointer_chain_pPrev* prev = chain->get_pPrev();
    return prev != nullptr ? static_cast<list_chain_pointer*>(prev) : nullptr;
}

// Links b after a; either may be none.
inline void link_list_node(list_chain_pointer* a, list_chain_pointer* b) {
    if (a != nullptr) a->set_pNext(b);
    if (b != nullptr) b->set_pPrev(a);
}

// Takes a node out of its chain and clears the links it had.
inline void unlink_list_node(list_chain_pointer* pNode) {
    orvErrorMessage(pNode != nullptr, kChainFile, 73, "pNode != NULL");
    if (pNode == nullptr) return;
    list_chain_pointer* prev = prev_chain(pNode);
    list_chain_pointer* next = next_chain(pNode);
    if (next != nullptr) {
        next->set_pPrev(prev);
        pNode->set_pNext(nullptr);
    }
    if (prev != nullptr) {
        prev->set_pNext(next);
        pNode->set_pPrev(nullptr);
    }
}

}  // namespace ORV_ChainHelper
