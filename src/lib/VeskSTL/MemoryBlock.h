#pragma once

#include <cstddef>
#include <new>

#include "VeskAssert.h"

// TMemPlex: one block of element storage behind a link to the next block. The blocks
// of one owner form a chain whose head the owner holds.
struct alignas(std::max_align_t) TMemPlex {
    TMemPlex *pNext;

    // The element storage that follows the link.
    void *data() { return this + 1; }

    // Allocates a block for nMax elements of cbElement bytes and links it in front of
    // the chain that head designates.
    static TMemPlex *create(TMemPlex *&head, int nMax, int cbElement) {
        VESK_ASSERT(nMax > 0 && cbElement > 0, "nMax > 0 && cbElement > 0");
        const std::size_t bytes =
            sizeof(TMemPlex) + static_cast<std::size_t>(nMax) * static_cast<std::size_t>(cbElement);
        auto *block = static_cast<TMemPlex *>(::operator new(bytes));
        block->pNext = head;
        head = block;
        return block;
    }

    // Frees block and every block after it; nothing for no block.
    static void freeDataChain(TMemPlex *block) {
        while (block != nullptr) {
            TMemPlex *next = block->pNext;
            ::operator delete(block);
            block = next;
        }
    }
};
