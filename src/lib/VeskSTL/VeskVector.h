#pragma once

#include <utility>

#include "VeskAssert.h"

// VeskVector<T>: separately allocated elements reached through a table of pointers.
// The table starts with 128 slots and doubles when only one slot would stay free.
// clear() gives the table and the elements back but keeps the capacity, so the next
// push_back makes a table of that capacity again.
template <typename T>
class VeskVector {
public:
    struct CVectorAssoc {
        T value;
        explicit CVectorAssoc(const T &v) : value(v) {}
    };

    VeskVector() { Allocate(m_nCapacity); }

    VeskVector(const VeskVector &other) : VeskVector() {
        for (int i = 0; i < other.m_nSize; ++i) {
            push_back(other.m_pItems[i]->value);
        }
    }

    VeskVector &operator=(const VeskVector &other) {
        if (this != &other) {
            VeskVector copy(other);
            std::swap(m_pItems, copy.m_pItems);
            std::swap(m_nSize, copy.m_nSize);
            std::swap(m_nCapacity, copy.m_nCapacity);
        }
        return *this;
    }

    ~VeskVector() { clear(); }

    int size() const { return m_nSize; }

    // The element at index; an index outside 0..size() - 1 is a fatal error.
    T &operator[](int index) { return item(index).value; }
    const T &operator[](int index) const { return item(index).value; }

    void push_back(const T &value) {
        if (m_nCapacity == m_nSize + 1) {
            grow();
        }
        if (m_pItems == nullptr) {
            Allocate(m_nCapacity);
        }
        m_pItems[m_nSize] = new CVectorAssoc(value);
        ++m_nSize;
    }

    void clear() {
        if (m_pItems == nullptr) {
            return;
        }
        for (int i = 0; i < m_nSize; ++i) {
            delete m_pItems[i];
        }
        delete[] m_pItems;
        m_pItems = nullptr;
        m_nSize = 0;
    }

protected:
    CVectorAssoc **m_pItems = nullptr;
    int m_nSize = 0;
    int m_nCapacity = 128;

    // Points the vector at a new table of n empty slots.
    void Allocate(int n) { m_pItems = new CVectorAssoc *[n](); }

private:
    CVectorAssoc &item(int nIndex) const {
        VESK_ASSERT(nIndex >= 0 && nIndex < m_nSize, "nIndex >= 0 && nIndex < m_nSize");
        return *m_pItems[nIndex];
    }

    // Doubles the table, moving the elements over in order. When the new table cannot
    // be made the allocation throws and the vector stays as it was.
    void grow() {
        const int capacity = m_nCapacity * 2;
        auto **items = new CVectorAssoc *[capacity]();
        for (int i = 0; i < m_nSize; ++i) {
            items[i] = m_pItems[i];
        }
        delete[] m_pItems;
        m_pItems = items;
        m_nCapacity = capacity;
    }
};
