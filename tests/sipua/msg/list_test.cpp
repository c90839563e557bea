#include "msg/list.h"

#include <gtest/gtest.h>

#include "test_helpers.h"

namespace {

class ListTest : public msgtest::HookedTest {
protected:
    void TearDown() override {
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
    EXPECT_EQ(1, core_list_eol(&list, 1));
    EXPECT_EQ(nullptr, core_list_get(&list, -1));
    EXPECT_EQ(nullptr, core_list_get(&list, 1));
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

int copy_failing_second(void* element, void** copy) {
    if (*static_cast<int*>(element) == 2) return -7;
    *copy = element;
    return 0;
}

TEST_F(ListTest, CloneStopsAtFirstFailure) {
    core_list_add(&list, &a, -1);
    core_list_add(&list, &b, -1);
    core_list_add(&list, &c, -1);
    core_list_t copy{};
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
