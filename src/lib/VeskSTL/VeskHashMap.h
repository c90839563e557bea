#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "MemoryBlock.h"
#include "VeskAssert.h"

// Element helpers: entries are carved from raw blocks, so their keys and values are
// constructed and destroyed in place.
template <typename TYPE>
void container_construct(TYPE *pElements, int nCount) {
    VESK_ASSERT(nCount == 0 || nullptr != pElements, "nCount == 0 || __null != pElements");
    std::memset(static_cast<void *>(pElements), 0, static_cast<std::size_t>(nCount) * sizeof(TYPE));
    for (int i = 0; i < nCount; ++i) {
        ::new (static_cast<void *>(pElements + i)) TYPE();
    }
}

template <typename TYPE>
void container_destruct(TYPE *pElements, int nCount) {
    VESK_ASSERT(nCount == 0 || nullptr != pElements, "nCount == 0 || __null != pElements");
    for (int i = 0; i < nCount; ++i) {
        pElements[i].~TYPE();
    }
}

template <typename TYPE, typename ARG_TYPE>
bool container_compare(const TYPE *pElement1, const ARG_TYPE *pElement2) {
    VESK_ASSERT(nullptr != pElement1, "__null != pElement1");
    VESK_ASSERT(nullptr != pElement2, "__null != pElement2");
    return *pElement1 == *pElement2;
}

// Hash of integer and pointer keys: the key as an unsigned 32-bit number, shifted right by 4.
template <typename KEY>
struct INT_HASH {
    std::uint32_t operator()(KEY key) const {
        if constexpr (std::is_pointer_v<KEY>) {
            return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(key)) >> 4;
        } else {
            return static_cast<std::uint32_t>(key) >> 4;
        }
    }
};

// Hash of text keys: h = h * 131 + byte over the bytes, top bit cleared.
struct STRING_HASH {
    std::uint32_t operator()(const std::string &key) const {
        std::uint32_t h = 0;
        for (unsigned char byte : key) {
            h = h * 131u + byte;
        }
        return h & 0x7FFFFFFFu;
    }
};

// VeskHashMap<KEY, VALUE, FUN>: a fixed number of buckets, each a chain of entries
// carved from blocks of nBlockSize entries and recycled through a free list. There is
// no rehashing. Iteration runs over the buckets from 0 upward and, within a bucket,
// from the most recently inserted key. Violated checks are fatal.
template <typename KEY, typename VALUE, typename FUN>
class VeskHashMap {
public:
    struct TAssoc {
        TAssoc *pNext;
        std::uint32_t nHashValue;  // the bucket the entry hangs in
        KEY key;
        VALUE value;
    };

    class _VeskHashIterator {
    public:
        _VeskHashIterator(TAssoc *pAssoc, VeskHashMap *pMap) : m_pAssoc(pAssoc), m_pMap(pMap) {}
        void SetNode(TAssoc *pAssoc) { m_pAssoc = pAssoc; }
        TAssoc *operator->() const { return m_pAssoc; }
        _VeskHashIterator &operator++() {
            m_pAssoc = m_pMap->getNext(m_pAssoc);
            return *this;
        }
        bool operator!=(const _VeskHashIterator &other) const { return m_pAssoc != other.m_pAssoc; }

    private:
        friend class VeskHashMap;
        TAssoc *m_pAssoc;
        VeskHashMap *m_pMap;
    };

    explicit VeskHashMap(bool duplicates = false, int nBlockSize = 10, int nHashTableSize = 100)
        : m_bDuplicates(duplicates),
          m_nHashTableSize(static_cast<std::uint32_t>(nHashTableSize)),
          m_nBlockSize(nBlockSize) {
        VESK_ASSERT(nBlockSize > 0, "nBlockSize > 0");
    }

    // Entries and tables are owned by one map; nothing copies a map.
    VeskHashMap(const VeskHashMap &) = delete;
    VeskHashMap &operator=(const VeskHashMap &) = delete;

    ~VeskHashMap() { clear(); }

    // The value stored for key, made first with a default value when key is absent.
    VALUE &operator[](const KEY &key) {
        assertValid();
        std::uint32_t bucket = 0;
        TAssoc *pAssoc = getAssocAt(key, bucket);
        if (pAssoc == nullptr) {
            if (m_pHashTable == nullptr) {
                init(m_nHashTableSize, true);
            }
            pAssoc = newAssocFor(key, bucket);
            pAssoc->pNext = m_pHashTable[bucket];
            m_pHashTable[bucket] = pAssoc;
        }
        return pAssoc->value;
    }

    // Stores value for key. With duplicates on, a present key gets a further entry
    // directly after its last one, so entries of one key stay together in put order.
    void put(const KEY &key, const VALUE &value) {
        if (!m_bDuplicates) {
            (*this)[key] = value;
            return;
        }
        std::uint32_t bucket = 0;
        TAssoc *pLast = getAssocAt(key, bucket);
        if (pLast == nullptr) {
            (*this)[key] = value;
            return;
        }
        while (pLast->pNext != nullptr && container_compare(&pLast->pNext->key, &key)) {
            pLast = pLast->pNext;
        }
        TAssoc *pAssoc = newAssocFor(key, bucket);
        pAssoc->pNext = pLast->pNext;
        pLast->pNext = pAssoc;
        pAssoc->value = value;
    }

    _VeskHashIterator begin() {
        return _VeskHashIterator(m_nCount == 0 ? nullptr : GetFirstValidAssoc(), this);
    }
    _VeskHashIterator end() { return _VeskHashIterator(nullptr, this); }

    // Removes the entry it stands on and returns an iterator on the entry that followed
    // it in iteration order; end() when it stands on no entry of this map.
    _VeskHashIterator erase(_VeskHashIterator it) {
        if (it.m_pAssoc == nullptr || m_pHashTable == nullptr) {
            return end();
        }
        const std::uint32_t bucket = m_hash(it.m_pAssoc->key) % m_nHashTableSize;
        for (TAssoc **ppLink = &m_pHashTable[bucket]; *ppLink != nullptr; ppLink = &(*ppLink)->pNext) {
            TAssoc *pAssoc = *ppLink;
            if (pAssoc == it.m_pAssoc) {
                *ppLink = pAssoc->pNext;
                TAssoc *pFollowing = getNext(pAssoc);
                freeAssoc(pAssoc);
                return _VeskHashIterator(pFollowing, this);
            }
        }
        return end();
    }

    // Removes every entry and gives back the table and all blocks; the bucket count stays.
    void clear() {
        assertValid();
        if (m_pHashTable != nullptr) {
            for (std::uint32_t bucket = 0; bucket < m_nHashTableSize; ++bucket) {
                for (TAssoc *pAssoc = m_pHashTable[bucket]; pAssoc != nullptr; pAssoc = pAssoc->pNext) {
                    container_destruct(&pAssoc->value, 1);
                    container_destruct(&pAssoc->key, 1);
                }
            }
            delete[] m_pHashTable;
            m_pHashTable = nullptr;
        }
        m_nCount = 0;
        m_pFreeList = nullptr;
        TMemPlex::freeDataChain(m_pBlocks);
        m_pBlocks = nullptr;
    }

    // Sets the bucket count of an empty map; with allocNow the table is made at once.
    void init(std::uint32_t nHashSize, bool allocNow) {
        assertValid();
        VESK_ASSERT(m_nCount == 0, "m_nCount == 0");
        VESK_ASSERT(nHashSize > 0, "nHashSize > 0");
        delete[] m_pHashTable;
        m_pHashTable = nullptr;
        if (allocNow) {
            m_pHashTable = new TAssoc *[nHashSize]();
        }
        m_nHashTableSize = nHashSize;
    }

    // The first entry of key's bucket (stored through bucket) with key, or none.
    TAssoc *getAssocAt(const KEY &key, std::uint32_t &bucket) const {
        assertValid();
        bucket = m_hash(key) % m_nHashTableSize;
        if (m_pHashTable == nullptr) {
            return nullptr;
        }
        for (TAssoc *pAssoc = m_pHashTable[bucket]; pAssoc != nullptr; pAssoc = pAssoc->pNext) {
            if (container_compare(&pAssoc->key, &key)) {
                return pAssoc;
            }
        }
        return nullptr;
    }

    // The head of the first non-empty bucket, or none.
    TAssoc *GetFirstValidAssoc() const { return firstAssocFrom(0); }

    // The entry after pAssoc in iteration order, or none.
    TAssoc *getNext(const TAssoc *pAssoc) const {
        if (pAssoc == nullptr) {
            return nullptr;
        }
        return pAssoc->pNext != nullptr ? pAssoc->pNext : firstAssocFrom(pAssoc->nHashValue + 1);
    }

    void assertValid() const {
        VESK_ASSERT(m_nHashTableSize > 0, "m_nHashTableSize > 0");
        VESK_ASSERT(m_nCount == 0 || m_pHashTable != nullptr, "m_nCount == 0 || m_pHashTable != __null");
    }

protected:
    bool m_bDuplicates;
    TAssoc **m_pHashTable = nullptr;
    std::uint32_t m_nHashTableSize;
    int m_nCount = 0;
    TAssoc *m_pFreeList = nullptr;
    TMemPlex *m_pBlocks = nullptr;
    int m_nBlockSize;
    FUN m_hash;

    // Takes an entry from the free list, carving a new block when it is empty.
    TAssoc *newAssoc() {
        if (m_pFreeList == nullptr) {
            TMemPlex *block = TMemPlex::create(m_pBlocks, m_nBlockSize, static_cast<int>(sizeof(TAssoc)));
            // Pushed from the last to the first, so entries come out in storage order.
            TAssoc *entries = static_cast<TAssoc *>(block->data());
            for (int i = m_nBlockSize - 1; i >= 0; --i) {
                entries[i].pNext = m_pFreeList;
                m_pFreeList = &entries[i];
            }
        }
        VESK_ASSERT(m_pFreeList != nullptr, "m_pFreeList != __null");
        TAssoc *pAssoc = m_pFreeList;
        m_pFreeList = m_pFreeList->pNext;
        ++m_nCount;
        VESK_ASSERT(m_nCount > 0, "m_nCount > 0");
        container_construct(&pAssoc->key, 1);
        container_construct(&pAssoc->value, 1);
        return pAssoc;
    }

    // Gives an entry back; the map is cleared when its last entry goes.
    void freeAssoc(TAssoc *pAssoc) {
        container_destruct(&pAssoc->value, 1);
        container_destruct(&pAssoc->key, 1);
        pAssoc->pNext = m_pFreeList;
        m_pFreeList = pAssoc;
        --m_nCount;
        VESK_ASSERT(m_nCount >= 0, "m_nCount >= 0");
        if (m_nCount == 0) {
            clear();
        }
    }

private:
    // A new, not yet linked entry of bucket holding key; given back when copying the key throws.
    TAssoc *newAssocFor(const KEY &key, std::uint32_t bucket) {
        TAssoc *pAssoc = newAssoc();
        pAssoc->nHashValue = bucket;
        try {
            pAssoc->key = key;
        } catch (...) {
            freeAssoc(pAssoc);
            throw;
        }
        return pAssoc;
    }

    TAssoc *firstAssocFrom(std::uint32_t bucket) const {
        if (m_pHashTable == nullptr) {
            return nullptr;
        }
        for (; bucket < m_nHashTableSize; ++bucket) {
            if (m_pHashTable[bucket] != nullptr) {
                return m_pHashTable[bucket];
            }
        }
        return nullptr;
    }
};
