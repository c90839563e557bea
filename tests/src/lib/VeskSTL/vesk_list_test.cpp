/*
 * Checks VeskList, a doubly linked list whose nodes are open to callers and whose values lie
 * between two sentinel nodes. The helpers build a list from strings and read it back in both
 * directions, so a wrong next link shows in forward() and a wrong prev link in backward(). Named
 * cases cover empty lists, erasing, copying and relinking nodes by hand. The last test runs random
 * operations on the list and on std::list side by side.
 */
#include <gtest/gtest.h>

#include <list>
#include <random>
#include <string>
#include <vector>

#include "VeskList.h"

namespace {

using StringList = VeskList<std::string>;

// end() is the tail sentinel and holds no value of the list, so the walk stops before reading it.
template <typename T>
std::vector<T> forward(const VeskList<T> &list) {
    std::vector<T> values;
    for (auto *node = list.begin(); node != list.end(); node = node->next) {
        values.push_back(node->value);
    }
    return values;
}

// The values walked from the tail back to the head, reversed: equal to forward()
// only when every prev link is right.
template <typename T>
std::vector<T> backward(const VeskList<T> &list) {
    std::vector<T> values;
    // begin()->prev is the head sentinel, which ends the walk. On an empty list end()->prev is
    // that same node, so nothing is read.
    for (auto *node = list.end()->prev; node != list.begin()->prev; node = node->prev) {
        // Inserting at the front undoes the backward order, at a cost that grows with the square
        // of the length.
        values.insert(values.begin(), node->value);
    }
    return values;
}

StringList make(const std::vector<std::string> &values) {
    StringList list;
    for (const std::string &value : values) {
        list.push_back(value);
    }
    return list;
}

using Values = std::vector<std::string>;

TEST(VeskList, NewListIsEmptyAndRemovalsChangeNothing) {
    StringList list;
    EXPECT_EQ(list.size(), 0);
    EXPECT_EQ(list.begin(), list.end());
    list.pop_back();
    // On an empty list begin() equals end(), so this asks to erase the tail sentinel, which must
    // be refused.
    EXPECT_EQ(list.erase(list.begin()), list.end());
    list.clear();
    EXPECT_EQ(list.size(), 0);
    EXPECT_EQ(list.begin(), list.end());
}

TEST(VeskList, PushBackKeepsOrderAndPopBackDropsTheLast) {
    StringList list = make({"a", "b", "c"});
    EXPECT_EQ(list.size(), 3);
    EXPECT_EQ(forward(list), (Values{"a", "b", "c"}));
    list.pop_back();
    EXPECT_EQ(forward(list), (Values{"a", "b"}));
    EXPECT_EQ(backward(list), (Values{"a", "b"}));
    EXPECT_EQ(list.back(), "b");
    EXPECT_EQ(list.size(), 2);
}

TEST(VeskList, EraseReturnsTheFollowingNode) {
    StringList list = make({"a", "b", "c"});
    // Taken before the erasure: the other nodes have to keep their addresses when a neighbour
    // goes.
    auto *b = list.begin()->next;
    EXPECT_EQ(list.erase(list.begin()), b);
    EXPECT_EQ(forward(list), (Values{"b", "c"}));
    EXPECT_EQ(list.erase(b->next), list.end());
    EXPECT_EQ(forward(list), (Values{"b"}));
    EXPECT_EQ(backward(list), (Values{"b"}));
}

TEST(VeskList, EraseOfASentinelChangesNothing) {
    StringList list = make({"a", "b"});
    auto *head = list.begin()->prev;
    // The cast gives the null entry the same pointer type as the other two. Without it the braced
    // list has no single element type to deduce.
    for (auto *sentinel : {list.end(), head, static_cast<decltype(head)>(nullptr)}) {
        EXPECT_EQ(list.erase(sentinel), list.end());
        EXPECT_EQ(list.size(), 2);
        EXPECT_EQ(forward(list), (Values{"a", "b"}));
    }
}

TEST(VeskList, WalkThatErasesRemovesEveryValue) {
    StringList list = make({"a", "b", "c", "d"});
    int erased = 0;
    for (auto *node = list.begin(); node != list.end();) {
        // The successor has to come from erase(), as the node passed in no longer belongs to the
        // list.
        node = list.erase(node);
        ++erased;
    }
    EXPECT_EQ(erased, 4);
    EXPECT_EQ(list.size(), 0);
    EXPECT_EQ(list.begin(), list.end());
}

TEST(VeskList, CopiesAndAssignmentsAreIndependent) {
    StringList source = make({"a", "b", "c"});
    StringList copy(source);
    // The target starts longer than the source, five values against three, so an assignment that
    // left old nodes behind would show in its contents and size.
    StringList assigned = make({"x", "y", "z", "w", "v"});
    assigned = source;
    EXPECT_NE(copy.begin(), source.begin());
    EXPECT_NE(assigned.begin(), source.begin());

    copy.begin()->value = "changed";
    copy.push_back("d");
    assigned.pop_back();
    EXPECT_EQ(forward(source), (Values{"a", "b", "c"}));
    EXPECT_EQ(forward(copy), (Values{"changed", "b", "c", "d"}));
    EXPECT_EQ(forward(assigned), (Values{"a", "b"}));
    EXPECT_EQ(assigned.size(), 2);

    StringList &self = source;
    // An assignment that emptied its target before reading the source would lose the three values
    // here.
    source = self;
    EXPECT_EQ(forward(source), (Values{"a", "b", "c"}));
    EXPECT_EQ(source.size(), 3);
}

// removeNext() unlinks the following node without destroying it, which is why c can be linked in
// again. The order matters: linking c at the front while b still pointed to it would leave it in
// two places.
TEST(VeskList, CallersRelinkNodesThroughTheOpenNodeOperations) {
    StringList list = make({"a", "b", "c"});
    auto *head = list.begin()->prev;
    auto *b = list.begin()->next;
    auto *c = b->next;
    // Move c to the front: unlink it after b, link it after the head.
    b->removeNext();
    head->insertNext(c);
    EXPECT_EQ(forward(list), (Values{"c", "a", "b"}));
    EXPECT_EQ(backward(list), (Values{"c", "a", "b"}));
    // b is now last, so back() must go by the tail's current prev link.
    EXPECT_EQ(list.back(), "b");
    // insertNext of none changes nothing.
    head->insertNext(nullptr);
    EXPECT_EQ(forward(list), (Values{"c", "a", "b"}));
}

TEST(VeskList, PointerValuesAreNotFollowed) {
    int values[3] = {1, 2, 3};
    {
        // The list is destroyed before the final check, and its values point into an array on the
        // stack, so neither pop_back() nor the destructor may delete through them.
        VeskList<int *> list;
        for (int &value : values) {
            list.push_back(&value);
        }
        EXPECT_EQ(list.back(), &values[2]);
        list.pop_back();
    }
    EXPECT_EQ(values[2], 3);
}

// Random operations against std::list as the model.
TEST(VeskList, BehavesLikeStdListUnderRandomOperations) {
    std::mt19937 random(20261221);
    VeskList<int> list;
    std::list<int> model;
    for (int step = 0; step < 100000; ++step) {
        const int choice = static_cast<int>(random() % 1000);
        // Pushes (490 in 1000) slightly outnumber removals (200 by pop_back, 260 by erase), so the
        // list tends to grow between clears. An empty model forces a push, because
        // std::list::pop_back() and the % model.size() below both need at least one value.
        if (choice < 490 || model.empty()) {
            const int value = static_cast<int>(random());
            list.push_back(value);
            model.push_back(value);
        } else if (choice < 690) {
            list.pop_back();
            model.pop_back();
        } else if (choice < 950) {
            // Erase at a random position and check the returned node.
            const int position = static_cast<int>(random() % model.size());
            auto *node = list.begin();
            auto it = model.begin();
            for (int i = 0; i < position; ++i) {
                node = node->next;
                ++it;
            }
            node = list.erase(node);
            it = model.erase(it);
            // The model's end has no value to compare, so this case checks the node itself.
            if (it == model.end()) {
                ASSERT_EQ(node, list.end());
            } else {
                ASSERT_EQ(node->value, *it);
            }
        } else if (choice < 999) {
            // The contents go out to a copy and come back by assignment, so the model stays as it
            // is.
            VeskList<int> copy(list);
            list.clear();
            ASSERT_EQ(list.size(), 0);
            list = copy;
        } else {
            list.clear();
            model.clear();
        }
        ASSERT_EQ(list.size(), static_cast<int>(model.size()));
        // Full walks in both directions are slow on a long list, so they run on every 97th step,
        // while the size is compared on each one.
        if (step % 97 == 0) {
            const std::vector<int> expected(model.begin(), model.end());
            ASSERT_EQ(forward(list), expected);
            ASSERT_EQ(backward(list), expected);
        }
    }
}

}  // namespace
