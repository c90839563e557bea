/*
 * Exercises the chained list templates through gtest, with strings, ints, pointer pairs and
 * pointer maps as elements. Each test runs on the fixture, which captures the library's check
 * reports and resets the allocation hooks, so a test can assert the contents, the reports raised
 * and the number of node blocks requested. The values helpers flatten a list into a vector for
 * comparison. Misuse tests match reports by library line number and check text, so an edit that
 * moves those lines in the list or allocation headers makes them fail. A seeded random run against
 * std::list closes the set.
 */
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "ORVLib/_chList.h"
#include "ORVLib/_chString.h"
#include "orv_template_fixture.h"

namespace {

using ORV_ListHelper::chMapList_dynamic;
using ORV_ListHelper::chObjList_dynamic;
using ORV_ListHelper::chPairList_dynamic;
using String = ORV_StringHelper::chReferenceStringT<char>;
using StringList = chObjList_dynamic<String, 16>;
using IntList = chObjList_dynamic<int, 16>;

// Walks from begin() to end() and copies each element into a std::string through its const char*
// conversion, so the result no longer depends on the list's blocks.
std::vector<std::string> values(const StringList& list) {
    std::vector<std::string> result;
    for (StringList::iterator it = list.begin(); it != list.end(); ++it) result.emplace_back(*it);
    return result;
}

std::vector<int> values(const IntList& list) {
    std::vector<int> result;
    for (IntList::iterator it = list.begin(); it != list.end(); ++it) result.push_back(*it);
    return result;
}

using ListTest = OrvTemplateTest;

TEST_F(ListTest, NewListIsEmpty) {
    StringList list;
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.size(), 0);
    EXPECT_TRUE(list.begin() == list.end());
    // An empty list has asked for no node block; the first request comes with the first element.
    EXPECT_EQ(orvx_node_alloc_block_requests(), 0u);
}

TEST_F(ListTest, ValuesKeepInsertionOrderBothWays) {
    StringList list;
    list.push_back("a");
    list.push_back("b");
    list.push_back("c");
    EXPECT_EQ(values(list), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(list.size(), 3);
    EXPECT_TRUE(list.front() == "a");
    StringList::iterator last = list.end();
    --last;
    EXPECT_TRUE(*last == "c");
    // The chain is a ring through the root node, so stepping back from the first element arrives
    // at end() and raises no report.
    StringList::iterator beforeFirst = list.begin();
    --beforeFirst;
    EXPECT_TRUE(beforeFirst == list.end());

    // Insertion goes in front of the given position: with last on "c", the "x" lands between "b"
    // and "c", and the returned iterator points at the new node.
    StringList::iterator second = list.insert(last, "x");
    EXPECT_TRUE(*second == "x");
    EXPECT_EQ(values(list), (std::vector<std::string>{"a", "b", "x", "c"}));
    EXPECT_TRUE(reports_.empty());
}

TEST_F(ListTest, EraseReturnsTheFollowingPosition) {
    IntList list;
    for (int v : {1, 2, 3}) list.push_back(v);
    IntList::iterator middle = list.begin();
    ++middle;
    IntList::iterator after = list.erase(middle);
    EXPECT_EQ(*after, 3);
    EXPECT_EQ(values(list), (std::vector<int>{1, 3}));
    EXPECT_EQ(list.size(), 2);

    // end() stands for the root node, which must stay in the chain. The erase is reported, hands
    // back end() and leaves 1 and 3 in place.
    EXPECT_TRUE(list.erase(list.end()) == list.end());
    EXPECT_EQ(reports_.count(168, "!empty() && it.m_pThisNode != &m_vRootChain"), 1);
    EXPECT_EQ(values(list), (std::vector<int>{1, 3}));

    // Adds 36 values to the two left, then empties the list by continuing from the iterator that
    // erase returns; the erased one must not be advanced.
    for (int v = 4; v < 40; ++v) list.push_back(v);
    for (IntList::iterator it = list.begin(); it != list.end();) it = list.erase(it);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(list.begin() == list.end());
    // On an empty list begin() equals end(), so the same check fires again. The count is 2 because
    // the report from the earlier erase is still held.
    list.erase(list.begin());
    EXPECT_EQ(reports_.count(168), 2);
}

TEST_F(ListTest, ErasedNodesAreReusedFromThePool) {
    StringList list;
    // Twenty nodes at 16 to a block take two block requests.
    for (int i = 0; i < 20; ++i) list.push_back("v");
    EXPECT_EQ(orvx_node_alloc_block_requests(), 2u);
    list.clear();
    EXPECT_TRUE(list.empty());
    for (int i = 0; i < 20; ++i) list.push_back("w");
    // The request count stays at 2 although 20 more values went in, so clear() must hand its nodes
    // back for reuse.
    EXPECT_EQ(orvx_node_alloc_block_requests(), 2u);
    EXPECT_EQ(list.size(), 20);
}

TEST_F(ListTest, AssignmentCopiesValuesSharingTheirText) {
    StringList source, target;
    for (const char* v : {"one", "two", "three"}) source.push_back(v);
    for (const char* v : {"p", "q", "r", "s", "t"}) target.push_back(v);
    // The target starts with five values and the source has three, so the assignment also has to
    // drop the surplus ones.
    target = source;
    EXPECT_EQ(values(target), (std::vector<std::string>{"one", "two", "three"}));
    for (StringList::iterator it = source.begin(), jt = target.begin(); it != source.end(); ++it, ++jt) {
        EXPECT_EQ((*it).getStringData(), (*jt).getStringData());
        // The count is 2 because one element in each list holds the block; the temporary strings
        // made by push_back have let go of it by now.
        EXPECT_EQ((*it).getStringData()->m_nReferenceCount, 2);
    }

    StringList& same = target;
    // Assignment from itself must not clear the list before reading it.
    target = same;
    EXPECT_EQ(values(target), (std::vector<std::string>{"one", "two", "three"}));

    StringList copy(source);
    // The copy has its own nodes, so appending to it leaves the source at three values.
    copy.push_back("four");
    EXPECT_EQ(source.size(), 3);
    EXPECT_EQ(copy.size(), 4);
    EXPECT_TRUE(reports_.empty());
}

TEST_F(ListTest, PairAndMapLists) {
    chPairList_dynamic<String, String, 16> pairs;
    pairs.push_back("user", "secret");
    ASSERT_EQ(pairs.size(), 1);
    EXPECT_TRUE(pairs.front().first == "user");
    EXPECT_TRUE(pairs.front().second == "secret");

    int a = 1, b = 2;
    chMapList_dynamic<int*, int*, 16> map;
    ORV_ListHelper::pair_type<int*, int*> entry;
    entry.first = &a;
    entry.second = &b;
    map.push_back(entry);
    // Reusing entry shows that push_back stores a copy: the first node still holds &a after this
    // change.
    entry.first = &b;
    map.push_back(entry);
    EXPECT_EQ(map.size(), 2);
    EXPECT_EQ(map.begin()->first, &a);
    map.erase(map.begin());
    EXPECT_EQ(map.front().first, &b);
    EXPECT_TRUE(reports_.empty());
}

TEST_F(ListTest, FailuresAreReportedAndChangeNothing) {
    StringList list;
    // front() of an empty list raises a report but still yields a usable empty string.
    EXPECT_TRUE(list.front().IsEmpty());
    EXPECT_EQ(reports_.count(148, "!empty()"), 1);
    EXPECT_EQ(reports_.reports()[0].file, "ORVLib/_chList");

    list.push_back("a");
    // Makes the next node borrow fail. The insert then returns end(), and the list must keep its
    // one value with its chain intact.
    orvx_node_alloc_fail_next_borrow(1);
    EXPECT_TRUE(list.insert(list.end(), "b") == list.end());
    EXPECT_EQ(list.size(), 1);
    EXPECT_EQ(values(list), (std::vector<std::string>{"a"}));

    // A default-constructed iterator refers to no node, so there is no place to link to and the
    // result is null.
    EXPECT_EQ(list.alloc_insert(StringList::iterator()), nullptr);
    EXPECT_EQ(reports_.count(282, "it.m_pThisNode != NULL"), 1);

    // Both helpers report a null pointer and return instead of dereferencing it.
    ORV_ChainHelper::unlink_list_node(nullptr);
    EXPECT_EQ(reports_.count(73, "pNode != NULL"), 1);
    ORV_AllocHelper::DestructObject(static_cast<String*>(nullptr));
    EXPECT_EQ(reports_.count(67, "pObjects != NULL"), 1);
}

// Random operations with std::list as the model.
TEST_F(ListTest, RandomOperationsMatchStdList) {
    IntList list;
    std::list<int> model;
    // A fixed seed repeats the same sequence on each run, so a failing step can be reproduced.
    unsigned seed = 99;
    auto next = [&seed](unsigned bound) {
        // Linear congruential step that relies on unsigned wraparound. The low eight bits are
        // dropped because they repeat with short periods; bound must not be zero.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    for (int step = 0; step < 100000; ++step) {
        // Ranges from 0 to size inclusive, so end() is also picked as a position.
        unsigned position = next(static_cast<unsigned>(model.size()) + 1);
        IntList::iterator it = list.begin();
        std::list<int>::iterator mt = model.begin();
        for (unsigned i = 0; i < position; ++i, ++it, ++mt) {
        }
        int value = static_cast<int>(next(1000));
        // Up to 40 values, two of three cases add one. Above that, case 3 becomes possible and
        // erasing gets two of four, which checks the growth.
        switch (next(model.size() > 40 ? 4 : 3)) {
        case 0: list.push_back(value); model.push_back(value); break;
        case 1: list.insert(it, value); model.insert(mt, value); break;
        case 2:
        case 3:
            // Erasing end() would raise a report, and the test expects none by its end.
            if (mt != model.end()) {
                IntList::iterator after = list.erase(it);
                mt = model.erase(mt);
                // Both erase calls must return the same following position: either both are at the
                // end or both refer to equal values.
                ASSERT_EQ(after == list.end(), mt == model.end());
                if (mt != model.end()) {
                    ASSERT_EQ(*after, *mt);
                }
            }
            break;
        }
        ASSERT_EQ(list.size(), static_cast<int>(model.size()));
        // The size is compared at each step, but the full walk is done just at every 97th to limit
        // the cost.
        if (step % 97 == 0) {
            ASSERT_EQ(values(list), std::vector<int>(model.begin(), model.end())) << step;
            if (!model.empty()) {
                IntList::iterator last = list.end();
                ASSERT_EQ(*--last, model.back());
            }
        }
        // Clears both at step 0 and at each further multiple of 20011, so later steps refill a
        // list whose nodes were given back.
        if (step % 20011 == 0) {
            list.clear();
            model.clear();
        }
    }
    EXPECT_TRUE(reports_.empty());
}

}  // namespace
