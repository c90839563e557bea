#pragma once
// Circular doubly linked lists with a sentinel root; nodes come from a pool owned by the
// list, taken from the system in blocks.

#include "ORVLib/_chAlloc.h"
#include "ORVLib/_chChain.h"
#include "orv_trace.h"

namespace ORV_ListHelper {

using ORV_ChainHelper::list_chain_pointer;

constexpr const char kListFile[] = "ORVLib/_chList";

template <class T, class Chain>
struct list_node : Chain {
    typedef T value_type;
    T m_value{};
};

template <class T>
struct list_node_pointer : list_node<T, list_chain_pointer> {};

// Key first, then value; destroyed value first.
template <class K, class V>
struct pair_type {
    typedef K key_type;
    typedef V mapped_type;

    K first{};
    V second{};
};

template <class Node>
class list_iterator {
public:
    typedef typename Node::value_type value_type;

    list_iterator() = default;
    explicit list_iterator(list_chain_pointer* pNode) : m_pThisNode(pNode) {}

    value_type& operator*() const { return static_cast<Node*>(m_pThisNode)->m_value; }
    value_type* operator->() const { return &**this; }
    list_iterator& operator++() {
        m_pThisNode = ORV_ChainHelper::next_chain(m_pThisNode);
        return *this;
    }
    list_iterator operator++(int) {
        list_iterator before = *this;
        ++*this;
        return before;
    }
    list_iterator& operator--() {
        m_pThisNode = ORV_ChainHelper::prev_chain(m_pThisNode);
        return *this;
    }
    list_iterator operator--(int) {
        list_iterator before = *this;
        --*this;
        return before;
    }
    bool operator==(const list_iterator& other) const { return m_pThisNode == other.m_pThisNode; }
    bool operator!=(const list_iterator& other) const { return m_pThisNode != other.m_pThisNode; }

    list_chain_pointer* m_pThisNode = nullptr;  // the root chain at the end position
};

template <class Pool>
class chMeth_List : public Pool {
public:
    typedef typename Pool::node_type node_type;
    typedef typename node_type::value_type value_type;
    typedef list_iterator<node_type> iterator;

    chMeth_List() { ORV_ChainHelper::link_list_node(&m_vRootChain, &m_vRootChain); }
    chMeth_List(const chMeth_List& other) : chMeth_List() { append(other); }
    ~chMeth_List() { clear(); }

    // Replaces the values with copies of other's, in order; assigning itself changes nothing.
    chMeth_List& operator=(const chMeth_List& other) {
        if (&other == this) return *this;
        clear();
        append(other);
        return *this;
    }

    iterator begin() const { return iterator(ORV_ChainHelper::next_chain(&m_vRootChain)); }
    iterator end() const { return iterator(const_cast<list_chain_pointer*>(&m_vRootChain)); }
    bool empty() const { return m_nCount == 0; }
    int size() const { return m_nCount; }

    // The first value; on an empty list, after the report, a default value.
    const value_type& front() const {
        orvErrorMessage(!empty(), kListFile, 148, "!empty()");
        if (empty()) {
            static const value_type none{};
            return none;
        }
        return *begin();
    }

    // Links a new default value before it and returns its storage (nullptr when the pool
    // gives none).
    value_type* alloc_insert(iterator it) {
        node_type* node = insertNode(it);
        return node != nullptr ? &node->m_value : nullptr;
    }

    // Inserts a copy of value before it; end() when nothing could be inserted.
    iterator insert(iterator it, const value_type& value) {
        node_type* node = insertNode(it);
        if (node == nullptr) return end();
        node->m_value = value;
        return iterator(node);
    }

    void push_back(const value_type& value) { insert(end(), value); }

    // Removes the value at it and returns the position after it; end() when there is none.
    iterator erase(iterator it) {
        bool valid = !empty() && it.m_pThisNode != &m_vRootChain && it.m_pThisNode != nullptr;
        orvErrorMessage(valid, kListFile, 168, "!empty() && it.m_pThisNode != &m_vRootChain");
        if (!valid) return end();
        iterator following(ORV_ChainHelper::next_chain(it.m_pThisNode));
        --m_nCount;
        ORV_ChainHelper::unlink_list_node(it.m_pThisNode);
        this->ReturnNode(static_cast<node_type*>(it.m_pThisNode));
        return following;
    }

    void clear() {
        while (!empty()) erase(begin());
    }

private:
    node_type* insertNode(iterator it) {
        orvErrorMessage(it.m_pThisNode != nullptr, kListFile, 282, "it.m_pThisNode != NULL");
        if (it.m_pThisNode == nullptr) return nullptr;
        node_type* node = this->BorrowNode();
        if (node == nullptr) return nullptr;
        ORV_ChainHelper::link_list_node(ORV_ChainHelper::prev_chain(it.m_pThisNode), node);
        ORV_ChainHelper::link_list_node(node, it.m_pThisNode);
        ++m_nCount;
        return node;
    }

    void append(const chMeth_List& other) {
        for (iterator it = other.begin(); it != other.end(); ++it) push_back(*it);
    }

    int m_nCount = 0;
    list_chain_pointer m_vRootChain;
};

template <class Pool>
class chMeth_MapList : public chMeth_List<Pool> {};

template <class Pool>
class chMeth_PairList : public chMeth_List<Pool> {
public:
    using chMeth_List<Pool>::push_back;

    // Appends one pair (key, value).
    typedef typename chMeth_List<Pool>::value_type value_type;

    void push_back(const typename value_type::key_type& key, const typename value_type::mapped_type& value) {
        if (auto* pair = this->alloc_insert(this->end())) {
            pair->first = key;
            pair->second = value;
        }
    }
};

template <class T, int nBlockSize>
class chObjList_dynamic
    : public chMeth_List<ORV_AllocHelper::chAlloc_Node_dynamic<list_node_pointer<T>, nBlockSize>> {};

template <class K, class V, int nBlockSize>
class chMapList_dynamic
    : public chMeth_MapList<ORV_AllocHelper::chAlloc_Node_dynamic<list_node_pointer<pair_type<K, V>>, nBlockSize>> {
};

template <class K, class V, int nBlockSize>
class chPairList_dynamic
    : public chMeth_PairList<ORV_AllocHelper::chAlloc_Node_dynamic<list_node_pointer<pair_type<K, V>>, nBlockSize>> {
};

}  // namespace ORV_ListHelper
