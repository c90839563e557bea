/*
 * Hands out fixed-size nodes carved from malloc'd blocks and recycles returned ones through a free
 * chain threaded through the nodes' own first word. Borrowing tries the free chain, then the
 * unused tail of the newest block, then a new block. Blocks are chained through their header and
 * freed together by the destructor, so borrowed nodes die with the allocator. File-wide atomic
 * counters record block requests and inject failures.
 */
#include "orv_templates/orv_node_alloc.h"

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<unsigned long> g_block_requests{0};
std::atomic<int> g_borrow_failures_left{0};

bool take_injected_failure() {
    int left = g_borrow_failures_left.load();
    while (left > 0)
        if (g_borrow_failures_left.compare_exchange_weak(left, left - 1)) return true;
    return false;
}

// Node slots keep the strictest alignment and hold at least the free-chain word.
std::size_t slot_size(std::size_t nodeSize) {
    constexpr std::size_t align = alignof(std::max_align_t);
    if (nodeSize < sizeof(void*)) nodeSize = sizeof(void*);
    // Rounds up to a multiple of align: with align 16, 20 becomes 35 / 16 * 16 = 32.
    return (nodeSize + align - 1) / align * align;
}

// A full alignment unit, though one pointer is stored there, so the first slot stays aligned.
constexpr std::size_t kBlockHeader = alignof(std::max_align_t);

void*& chain_word(void* storage) { return *static_cast<void**>(storage); }

}  // namespace

namespace ORV_AllocHelper {

baseDynamicNodeAlloc::~baseDynamicNodeAlloc() {
    while (m_pBlocks != nullptr) {
        void* next = chain_word(m_pBlocks);
        std::free(m_pBlocks);
        m_pBlocks = next;
    }
}

// An allocator needs the same nodeSize on every call, because recycled nodes are handed out
// without a size check.
void* baseDynamicNodeAlloc::borrow_node(std::size_t nodeSize, int blockCount) {
    if (take_injected_failure()) return nullptr;
    if (m_pFreeNodes != nullptr) {
        void* node = m_pFreeNodes;
        m_pFreeNodes = chain_word(node);
        return node;
    }
    std::size_t slot = slot_size(nodeSize);
    if (m_nFreshLeft == 0) {
        if (blockCount < 1) blockCount = 1;
        g_block_requests.fetch_add(1);
        void* block = std::malloc(kBlockHeader + slot * static_cast<std::size_t>(blockCount));
        if (block == nullptr) return nullptr;
        chain_word(block) = m_pBlocks;
        m_pBlocks = block;
        m_pFresh = static_cast<char*>(block) + kBlockHeader;
        m_nFreshLeft = blockCount;
    }
    void* node = m_pFresh;
    m_pFresh += slot;
    --m_nFreshLeft;
    return node;
}

void baseDynamicNodeAlloc::return_node(void* node) {
    if (node == nullptr) return;
    // Overwrites the node's first word, so its contents must be finished with.
    chain_word(node) = m_pFreeNodes;
    m_pFreeNodes = node;
}

}  // namespace ORV_AllocHelper

unsigned long orvx_node_alloc_block_requests() { return g_block_requests.load(); }

void orvx_node_alloc_reset() {
    g_block_requests.store(0);
    g_borrow_failures_left.store(0);
}

void orvx_node_alloc_fail_next_borrow(int count) { g_borrow_failures_left.store(count > 0 ? count : 0); }
