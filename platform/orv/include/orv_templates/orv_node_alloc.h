#pragma once
// Base-library node storage of the list templates: nodes of one size handed out from system
// blocks of a fixed number of nodes; returned nodes are reused, and every block goes back to
// the system when the allocator is destroyed.

#include <cstddef>

namespace ORV_AllocHelper {

class baseDynamicNodeAlloc {
public:
    baseDynamicNodeAlloc() = default;
    ~baseDynamicNodeAlloc();
    baseDynamicNodeAlloc(const baseDynamicNodeAlloc&) = delete;
    baseDynamicNodeAlloc& operator=(const baseDynamicNodeAlloc&) = delete;

    // Storage for one node of nodeSize bytes, taken from blocks of blockCount nodes; nullptr
    // when the system gives none. Every call on one allocator passes the same sizes.
    void* borrow_node(std::size_t nodeSize, int blockCount);
    // Gives a node's storage back for reuse (nullptr is ignored).
    void return_node(void* node);

private:
    void* m_pBlocks = nullptr;     // system blocks, chained through their first word
    void* m_pFreeNodes = nullptr;  // returned nodes, chained through their first word
    char* m_pFresh = nullptr;      // next never-used node of the newest block
    int m_nFreshLeft = 0;          // never-used nodes left in the newest block
};

}  // namespace ORV_AllocHelper

// Test hooks: the number of system blocks requested by all allocators, and failing the
// next count borrows.
unsigned long orvx_node_alloc_block_requests();
void orvx_node_alloc_reset();
void orvx_node_alloc_fail_next_borrow(int count);
