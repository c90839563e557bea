/*
 * Exercises the linked list of untyped pointers: adding and removing by position, walking with an
 * iterator, cloning and freeing. Short tests pin return codes and edges on small lists. A long
 * random test applies the same operations to the list and to a vector, and expect_list_is compares
 * the two node by node after each step. Adding and removing by position return the new count.
 */
#include "msg/list.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "test_helpers.h"

namespace {

class ListTest : public msgtest::HookedTest {
protected:
    void TearDown() override {
        // The elements are int members of the fixture, not heap blocks, so no free function is
        // passed and only the nodes are released.
        core_list_free_items(&list, nullptr);
        HookedTest::TearDown();
    }
    core_list_t list{};
    int a = 1, b = 2, c = 3, d = 4;
};

TEST_F(ListTest, AddPositions) {
    EXPECT_EQ(1, core_list_add(&list, &a, 7));  // empty list: position 0 whatever asked
    EXPECT_EQ(&a, core_list_get(&list, 0));
    EXPECT_EQ(2, core_list_add(&list, &b, -1));
    EXPECT_EQ(3, core_list_add(&list, &c, 5));  // past the end appends
    EXPECT_EQ(&c, core_list_get(&list, 2));
    EXPECT_EQ(4, core_list_add(&list, &d, 0));
    EXPECT_EQ(&d, core_list_get(&list, 0));
    int e = 5;
    // The list is d, a, b, c here; inserting at 2 gives d, a, e, b, c, so a keeps its place while
    // b and c move up.
    EXPECT_EQ(5, core_list_add(&list, &e, 2));
    EXPECT_EQ(&e, core_list_get(&list, 2));
    EXPECT_EQ(&a, core_list_get(&list, 1));
    EXPECT_EQ(-2, core_list_add(nullptr, &a, 0));
}

TEST_F(ListTest, FailingAllocationLeavesListUnchanged) {
    core_list_add(&list, &a, -1);
    support::alloc_reset(1);
    EXPECT_EQ(-4, core_list_add(&list, &b, 0));
    EXPECT_EQ(1, core_list_size(&list));
    EXPECT_EQ(&a, core_list_get(&list, 0));
}

TEST_F(ListTest, RemoveAndBounds) {
    core_list_add(&list, &a, -1);
    EXPECT_EQ(-1, core_list_remove(&list, 1));
    EXPECT_EQ(1, list.count);
    EXPECT_EQ(0, core_list_remove(&list, 0));
    EXPECT_EQ(nullptr, list.first);
    EXPECT_EQ(-2, core_list_remove(nullptr, 0));
    EXPECT_EQ(-2, core_list_eol(nullptr, 0));
    EXPECT_EQ(-2, core_list_size(nullptr));
    EXPECT_EQ(-2, core_list_init(nullptr));
    core_list_add(&list, &a, -1);
    EXPECT_EQ(0, core_list_eol(&list, 0));
    // The end begins at the count: with one element, position 1 is already past it.
    EXPECT_EQ(1, core_list_eol(&list, 1));
    EXPECT_EQ(nullptr, core_list_get(&list, -1));
    EXPECT_EQ(nullptr, core_list_get(&list, 1));
    // Starts non-null so that the null below proves the miss cleared it.
    void* out = &b;
    EXPECT_EQ(-1, core_list_get_at(&list, 1, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0, core_list_get_at(&list, 0, &out));
    EXPECT_EQ(&a, out);
}

TEST_F(ListTest, IteratorRemovesMiddle) {
    core_list_add(&list, &a, -1);
    core_list_add(&list, &b, -1);
    core_list_add(&list, &c, -1);
    core_list_iterator_t it;
    EXPECT_EQ(&a, core_list_get_first(&list, &it));
    EXPECT_EQ(&b, core_list_get_next(&it));
    // Removal returns the following element and leaves the iterator on it, so b goes, c becomes
    // current and the position stays 1. Calling get_next straight after a removal therefore skips
    // an element.
    EXPECT_EQ(&c, core_list_iterator_remove(&it));
    EXPECT_EQ(1, it.position);
    EXPECT_EQ(2, list.count);
    EXPECT_EQ(&c, core_list_get(&list, 1));
    EXPECT_EQ(nullptr, core_list_get_next(&it));
    EXPECT_FALSE(core_list_iterator_has_elem(&it));
    EXPECT_EQ(nullptr, core_list_iterator_remove(&it));

    core_list_t empty{};
    EXPECT_EQ(nullptr, core_list_get_first(&empty, &it));
    EXPECT_EQ(nullptr, it.current);
}

// Walks the nodes: the elements must be the model's, in order, with the count and the last node right.
void expect_list_is(const core_list_t& list, const std::vector<void*>& model) {
    ASSERT_EQ(static_cast<int>(model.size()), list.count);
    const core_list_node_t* last = nullptr;
    size_t index = 0;
    for (const core_list_node_t* node = list.first; node != nullptr; node = node->next, ++index) {
        // Stops before model[index] is read out of bounds if the chain has more nodes than the
        // model.
        ASSERT_LT(index, model.size());
        ASSERT_EQ(model[index], node->element) << "at " << index;
        last = node;
    }
    ASSERT_EQ(model.size(), index);
    ASSERT_EQ(last, list.last);
}

// Long random runs of every linking and unlinking operation against a vector, checking the whole
// list after each step: appends go through the last node, so a stale one shows up at once.
TEST_F(ListTest, RandomOperationsMatchVectorModel) {
    // Elements are drawn from 64 addresses, so duplicates occur and the list must go by position,
    // not by element.
    std::vector<int> pool(64);
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        std::vector<void*> model;
        for (int step = 0; step < 5000; ++step) {
            SCOPED_TRACE(step);
            const int size = static_cast<int>(model.size());
            void* element = &pool[static_cast<size_t>(below(64))];
            // Phases that grow the list to about 40 elements alternate with phases that empty it.
            const int limit = step / 500 % 2 == 0 ? 40 : 0;
            // Above the limit, operations 10 to 15 join in, which tips the balance towards
            // removal. In steps 500 to 999 the limit is 0, so that holds for any non-empty list.
            // Numbers 6 and 7 also reach the remove branch.
            const int operation = below(size > limit ? 16 : 10);  // 10 and above remove
            if (operation < 5) {
                // Append (-1, the count, past the count), at the front, or at any position.
                const int choices[] = {-1, size, size + 1 + below(3), 0, below(size + 1)};
                const int position = choices[below(5)];
                ASSERT_EQ(size + 1, core_list_add(&list, element, position));
                // Mirrors the list's rule for the model: with size 3, positions -1 and 5 both mean
                // 3.
                const int at = position < 0 || position > size ? size : position;
                model.insert(model.begin() + at, element);
            } else if (operation == 5) {
                // The model is left alone, so the check at the end of the step proves the failed
                // add changed nothing. The second reset lets later allocations succeed again.
                support::alloc_reset(1);
                EXPECT_EQ(-4, core_list_add(&list, element, below(2) == 0 ? -1 : below(size + 1)));
                support::alloc_reset();
            } else if (operation == 8) {
                // Walk to a position (the end included) and remove a run of elements there.
                const int position = below(size + 1);
                core_list_iterator_t it;
                void* current = core_list_get_first(&list, &it);
                for (int i = 0; i < position; ++i) current = core_list_get_next(&it);
                ASSERT_EQ(position < size ? model[static_cast<size_t>(position)] : nullptr, current);
                // Runs one to four times and may go past the end, where had is false and removal
                // must return null without changing anything.
                for (int run = below(4); run >= 0; --run) {
                    const bool had = position < static_cast<int>(model.size());
                    ASSERT_EQ(had, core_list_iterator_has_elem(&it));
                    if (had) model.erase(model.begin() + position);
                    const bool follows = position < static_cast<int>(model.size());
                    void* expected = follows ? model[static_cast<size_t>(position)] : nullptr;
                    ASSERT_EQ(expected, core_list_iterator_remove(&it));
                    ASSERT_EQ(position, it.position);
                    ASSERT_EQ(&list, it.list);
                    // link addresses the pointer that leads to the current node, so the two must
                    // agree after a removal, also at the end, where that pointer is null.
                    ASSERT_EQ(*it.link, it.current);
                    ASSERT_EQ(expected, it.current == nullptr ? nullptr : it.current->element);
                    ASSERT_NO_FATAL_FAILURE(expect_list_is(list, model));
                }
                // After the run the iterator already stands on position, so one step leads to the
                // element after it.
                if (position < static_cast<int>(model.size())) {
                    void* next = position + 1 < static_cast<int>(model.size())
                                     ? model[static_cast<size_t>(position) + 1] : nullptr;
                    EXPECT_EQ(next, core_list_get_next(&it));
                }
            } else if (operation == 9) {
                const int position = below(size + 2) - 1;
                void* expected = position >= 0 && position < size ? model[static_cast<size_t>(position)] : nullptr;
                EXPECT_EQ(expected, core_list_get(&list, position));
            } else {
                const int position = below(size + 2) - 1;  // -1 and the count are refused
                if (position < 0 || position >= size) {
                    EXPECT_EQ(-1, core_list_remove(&list, position));
                } else {
                    ASSERT_EQ(size - 1, core_list_remove(&list, position));
                    model.erase(model.begin() + position);
                }
            }
            ASSERT_NO_FATAL_FAILURE(expect_list_is(list, model));
        }
        core_list_free_items(&list, nullptr);
        ASSERT_EQ(nullptr, list.last);
    }
}

int copy_failing_second(void* element, void** copy) {
    // Fails on the value 2, which is b, so a clone of a, b, c has copied one element by then. A
    // copy shares the caller's pointer instead of allocating.
    if (*static_cast<int*>(element) == 2) return -7;
    *copy = element;
    return 0;
}

TEST_F(ListTest, CloneStopsAtFirstFailure) {
    core_list_add(&list, &a, -1);
    core_list_add(&list, &b, -1);
    core_list_add(&list, &c, -1);
    core_list_t copy{};
    // The callback's own code comes back, and the part copied so far stays in the target for the
    // caller to free.
    EXPECT_EQ(-7, core_list_clone(&list, &copy, copy_failing_second));
    EXPECT_EQ(1, copy.count);
    EXPECT_EQ(&a, core_list_get(&copy, 0));
    core_list_free_items(&copy, nullptr);
}

TEST_F(ListTest, FreeStringsReleasesThroughHook) {
    core_list_add(&list, core_util_strdup("x"), -1);
    core_list_add(&list, core_util_strdup("y"), -1);
    core_list_free_strings(&list);
    EXPECT_EQ(0, list.count);
    EXPECT_EQ(0, support::alloc_balance());
    core_list_free_items(nullptr, nullptr);
}

}  // namespace
