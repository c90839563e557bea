#pragma once

// VeskList<T>: a doubly linked list between a head and a tail sentinel node.
//
// There is no iterator type: callers walk from begin() along each node's next until
// end(), reading each node's value; next, prev and value are open to them, and so are
// the node operations insertNext and removeNext. The list holds copies of its values;
// for pointer types it neither follows nor frees what they point at.
template <typename T>
class VeskList {
public:
    struct _inner_node {
        _inner_node *next = nullptr;
        _inner_node *prev = nullptr;
        T value{};

        _inner_node() = default;
        explicit _inner_node(const T &v) : value(v) {}
        _inner_node(const _inner_node &) = delete;
        _inner_node &operator=(const _inner_node &) = delete;

        // Links p directly after this node.
        void insertNext(_inner_node *p) {
            if (p == nullptr) {
                return;
            }
            p->prev = this;
            if (next != nullptr) {
                next->prev = p;
            }
            p->next = next;
            next = p;
        }

        // Unlinks the following node; the unlinked node is left to the caller.
        void removeNext() {
            if (next == nullptr) {
                return;
            }
            next = next->next;
            if (next != nullptr) {
                next->prev = this;
            }
        }

        // Links a new node holding a copy of v directly before this node; false, and
        // nothing linked, when this node has no predecessor.
        bool insertValue(const T &v) {
            auto *node = new _inner_node(v);
            if (prev == nullptr) {
                delete node;
                return false;
            }
            prev->insertNext(node);
            return true;
        }
    };

    VeskList() { init(); }

    VeskList(const VeskList &other) : VeskList() { append_all(other); }

    VeskList &operator=(const VeskList &other) {
        if (this != &other) {
            clear();
            append_all(other);
        }
        return *this;
    }

    ~VeskList() {
        clear();
        delete m_pHead;
        delete m_pTail;
    }

    // Makes the missing sentinels and links head to tail.
    void init() {
        if (m_pHead == nullptr) {
            m_pHead = new _inner_node;
        }
        if (m_pTail == nullptr) {
            m_pTail = new _inner_node;
        }
        m_pHead->insertNext(m_pTail);
    }

    _inner_node *begin() const { return m_pHead->next; }
    _inner_node *end() const { return m_pTail; }
    int size() const { return m_nSize; }

    // The last value; callers test size() first (an empty list gives the head
    // sentinel's unused value).
    T &back() { return m_pTail->prev->value; }
    const T &back() const { return m_pTail->prev->value; }

    void push_back(const T &value) {
        if (m_pTail->insertValue(value)) {
            ++m_nSize;
        }
    }

    void pop_back() {
        _inner_node *last = m_pTail->prev;
        if (last == m_pHead) {
            return;
        }
        last->prev->removeNext();
        delete last;
        --m_nSize;
    }

    // Removes a value node and returns the node that followed it; given no value node
    // (an empty list, none, the head or the tail) it changes nothing and returns end().
    _inner_node *erase(_inner_node *node) {
        if (m_nSize == 0 || node == nullptr || node == m_pHead || node == m_pTail) {
            return end();
        }
        _inner_node *following = node->next;
        node->prev->removeNext();
        delete node;
        --m_nSize;
        return following;
    }

    void clear() {
        while (m_nSize != 0) {
            pop_back();
        }
    }

protected:
    _inner_node *m_pHead = nullptr;
    _inner_node *m_pTail = nullptr;
    int m_nSize = 0;

private:
    void append_all(const VeskList &other) {
        for (_inner_node *node = other.begin(); node != other.end(); node = node->next) {
            push_back(node->value);
        }
    }
};
