#pragma once
// Singly linked list of untyped elements; the list owns its nodes, not its elements.

struct core_list_node_t {
    core_list_node_t* next;  // first member: the address of a node's next is that of the node
    void* element;
};

struct core_list_t {
    int count;
    core_list_node_t* first;
    core_list_node_t* last;  // so that appending does not walk the list; NULL when empty
};

// Caller-held cursor over a list.
struct core_list_iterator_t {
    core_list_node_t* current;  // NULL when the iteration has ended
    core_list_node_t** link;    // the pointer that designates the current node
    core_list_t* list;
    int position;
};

using core_list_copy_fn = int (*)(void* element, void** copy);
using core_list_free_fn = void (*)(void* element);

int core_list_init(core_list_t* list);
int core_list_size(const core_list_t* list);
int core_list_eol(const core_list_t* list, int position);
void* core_list_get(const core_list_t* list, int position);
int core_list_get_at(const core_list_t* list, int position, void** element);
int core_list_add(core_list_t* list, void* element, int position);
int core_list_remove(core_list_t* list, int position);
void* core_list_get_first(core_list_t* list, core_list_iterator_t* it);
void* core_list_get_next(core_list_iterator_t* it);
void* core_list_iterator_remove(core_list_iterator_t* it);
bool core_list_iterator_has_elem(const core_list_iterator_t* it);
int core_list_clone(const core_list_t* source, core_list_t* dest, core_list_copy_fn copy);
void core_list_free_items(core_list_t* list, core_list_free_fn release);
void core_list_free_strings(core_list_t* list);

// Typed helpers over the untyped operations.
template <typename T>
T* core_list_get_as(const core_list_t* list, int position) {
    return static_cast<T*>(core_list_get(list, position));
}

// Unlinks and frees the first node of a list that is not empty; gives its element.
void* core_list_pop_front(core_list_t* list);

template <typename T>
void core_list_free_as(core_list_t* list, void (*release)(T*)) {
    while (list->count > 0) release(static_cast<T*>(core_list_pop_front(list)));
}

template <typename T>
int core_list_clone_as(const core_list_t* source, core_list_t* dest, int (*copy)(const T*, T**),
                       void (*release)(T*)) {
    for (core_list_node_t* node = source->first; node != nullptr; node = node->next) {
        T* element = nullptr;
        int rc = copy(static_cast<const T*>(node->element), &element);
        if (rc != 0) return rc;
        if (core_list_add(dest, element, -1) < 0) {
            release(element);
            return -4;
        }
    }
    return 0;
}
