// Singly linked list of untyped elements; the list owns its nodes, not its elements.
#include "msg/list.h"

#include <cstddef>

#include "msg/alloc.h"
#include "msg/util.h"

namespace {

// unlink_node turns the address of a next field into a node pointer, which works only while next
// sits at offset 0.
static_assert(offsetof(core_list_node_t, next) == 0, "a link into a node must designate the node");

// Unlinks and frees the node that *link designates and returns the node that followed it.
// When that node was the last, the node holding the link (none for the list's first) is last now.
core_list_node_t* unlink_node(core_list_t* list, core_list_node_t** link, core_list_node_t* node) {
    *link = node->next;
    // For A, B with B removed, link is &A->next, so last becomes A. With A alone, link is
    // &list->first and last becomes null.
    if (list->last == node) list->last = link == &list->first ? nullptr : reinterpret_cast<core_list_node_t*>(link);
    msg_free(node);
    --list->count;
    // Read through link because node is already freed; link itself lies in the list or in the
    // preceding node.
    return *link;
}

}  // namespace

int core_list_init(core_list_t* list) {
    if (list == nullptr) return -2;
    list->count = 0;
    list->first = nullptr;
    list->last = nullptr;
    return 0;
}

int core_list_size(const core_list_t* list) { return list == nullptr ? -2 : list->count; }

int core_list_eol(const core_list_t* list, int position) {
    if (list == nullptr) return -2;
    return position < list->count ? 0 : 1;
}

void* core_list_get(const core_list_t* list, int position) {
    if (list == nullptr || position < 0 || position >= list->count) return nullptr;
    core_list_node_t* node = list->first;
    while (position-- > 0) node = node->next;
    return node->element;
}

// Success returns the position, so 0 is a valid result, and a stored null element can be told from
// a missing one, which gives -1.
int core_list_get_at(const core_list_t* list, int position, void** element) {
    if (list == nullptr || position < 0 || position >= list->count) {
        *element = nullptr;
        return -1;
    }
    *element = core_list_get(list, position);
    return position;
}

// A negative or too large position appends, which is why callers pass -1. Returns the new count,
// at least 1, or a negative code.
int core_list_add(core_list_t* list, void* element, int position) {
    if (list == nullptr) return -2;
    auto* node = static_cast<core_list_node_t*>(msg_malloc(sizeof(core_list_node_t)));
    if (node == nullptr) return -4;
    node->element = element;
    if (position < 0 || position > list->count) position = list->count;
    core_list_node_t** link = &list->first;
    // An empty list has no last node; it takes the loop branch with position 0, so link stays at
    // &list->first.
    if (position == list->count && list->last != nullptr)
        link = &list->last->next;
    else
        while (position-- > 0) link = &(*link)->next;
    node->next = *link;
    *link = node;
    if (node->next == nullptr) list->last = node;
    return ++list->count;
}

// Frees the node but not its element, so fetch the element first if it must be released. Returns
// the count left.
int core_list_remove(core_list_t* list, int position) {
    if (list == nullptr) return -2;
    if (position < 0 || position >= list->count) return -1;
    core_list_node_t** link = &list->first;
    while (position-- > 0) link = &(*link)->next;
    unlink_node(list, link, *link);
    return list->count;
}

void* core_list_get_first(core_list_t* list, core_list_iterator_t* it) {
    it->list = list;
    it->link = &list->first;
    it->current = list->first;
    it->position = 0;
    return it->current == nullptr ? nullptr : it->current->element;
}

// Null means the end or a stored null element; core_list_iterator_has_elem tells them apart.
void* core_list_get_next(core_list_iterator_t* it) {
    if (it->current == nullptr) return nullptr;
    // Must be taken before current moves on, since a later removal rewrites this link.
    it->link = &it->current->next;
    it->current = it->current->next;
    ++it->position;
    return it->current == nullptr ? nullptr : it->current->element;
}

bool core_list_iterator_has_elem(const core_list_iterator_t* it) {
    return it->current != nullptr && it->position < it->list->count;
}

// Returns the element after the removed one. That successor takes over the same link and position,
// so calling core_list_get_next straight after a removal skips it.
void* core_list_iterator_remove(core_list_iterator_t* it) {
    if (!core_list_iterator_has_elem(it)) return nullptr;
    it->current = unlink_node(it->list, it->link, it->current);
    return it->current == nullptr ? nullptr : it->current->element;
}

// Appends to whatever dest already holds; copies appended before a failure stay there for the
// caller.
int core_list_clone(const core_list_t* source, core_list_t* dest, core_list_copy_fn copy) {
    for (core_list_node_t* node = source->first; node != nullptr; node = node->next) {
        void* element = nullptr;
        int rc = copy(node->element, &element);
        if (rc != 0) return rc;
        rc = core_list_add(dest, element, -1);
        if (rc < 0) return rc;
    }
    return 0;
}

void* core_list_pop_front(core_list_t* list) {
    core_list_node_t* node = list->first;
    void* element = node->element;
    list->first = node->next;
    if (list->first == nullptr) list->last = nullptr;
    --list->count;
    msg_free(node);
    return element;
}

// Each element is unlinked before release sees it. With a null release the nodes go and the
// elements stay with their owner.
void core_list_free_items(core_list_t* list, core_list_free_fn release) {
    if (list == nullptr) return;
    while (list->count > 0) {
        void* element = core_list_pop_front(list);
        if (release != nullptr) release(element);
    }
}

void core_list_free_strings(core_list_t* list) { core_list_free_items(list, core_util_free); }
