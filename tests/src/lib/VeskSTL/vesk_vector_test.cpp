/*
 * Checks VeskVector: when its table grows, what clear() keeps, whether copies are deep and that a
 * bad index ends the process. A derived probe reads the capacity and whether a table exists, and
 * values() turns the contents into a std::vector for comparison. The final test applies random
 * pushes, edits, copies and clears to the vector and to std::vector alike.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "VeskVector.h"
#include "vesk_test_support.h"

namespace {

// Shows the table and the capacity.
template <typename T>
struct VectorProbe : VeskVector<T> {
    // The capacity is a number kept apart from the table: it is 128 before the first push, and it
    // survives clear(), which gives the table back.
    int capacity() const { return this->m_nCapacity; }
    bool hasTable() const { return this->m_pItems != nullptr; }
};

// Reads through the const operator[], so the index check applies to each element read.
template <typename T>
std::vector<T> values(const VeskVector<T> &vector) {
    std::vector<T> out;
    for (int i = 0; i < vector.size(); ++i) {
        out.push_back(vector[i]);
    }
    return out;
}

std::vector<int> counting(int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) {
        out.push_back(i);
    }
    return out;
}

TEST(VeskVector, TableDoublesWhenOneSlotWouldStayFree) {
    VectorProbe<int> vector;
    EXPECT_EQ(vector.size(), 0);
    EXPECT_EQ(vector.capacity(), 128);
    for (int i = 0; i < 127; ++i) {
        vector.push_back(i);
    }
    EXPECT_EQ(vector.capacity(), 128);
    // With 127 elements one slot of 128 is still free. The 128th push would use it, so the table
    // doubles to 256 first.
    vector.push_back(127);
    EXPECT_EQ(vector.capacity(), 256);
    EXPECT_EQ(values(vector), counting(128));
}

TEST(VeskVector, ClearKeepsTheCapacityForTheNextTable) {
    VectorProbe<std::string> vector;
    for (int i = 0; i < 300; ++i) {
        vector.push_back(std::to_string(i));
    }
    // The doublings come at the 128th and the 256th push, so 300 elements end with 512 slots.
    EXPECT_EQ(vector.capacity(), 512);
    vector.clear();
    EXPECT_EQ(vector.size(), 0);
    EXPECT_EQ(vector.capacity(), 512);
    EXPECT_FALSE(vector.hasTable());
    // The second call finds no table and must leave things as they are.
    vector.clear();
    EXPECT_FALSE(vector.hasTable());

    vector.push_back("again");
    EXPECT_TRUE(vector.hasTable());
    EXPECT_EQ(vector.capacity(), 512);
    EXPECT_EQ(vector.size(), 1);
    EXPECT_EQ(vector[0], "again");
}

TEST(VeskVector, CopiesAreDeep) {
    VeskVector<std::string> source;
    for (const char *value : {"a", "b", "c"}) {
        source.push_back(value);
    }
    VeskVector<std::string> copy(source);
    VeskVector<std::string> assigned;
    assigned.push_back("old");
    // The target already holds "old", which has to disappear rather than precede the copied
    // values.
    assigned = source;
    copy[0] = "changed";
    assigned.push_back("d");
    EXPECT_EQ(values(source), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(values(copy), (std::vector<std::string>{"changed", "b", "c"}));
    EXPECT_EQ(values(assigned), (std::vector<std::string>{"a", "b", "c", "d"}));

    VeskVector<std::string> &self = source;
    // Releasing the target's table before copying would destroy the source here, as both are one
    // object.
    source = self;
    EXPECT_EQ(values(source), (std::vector<std::string>{"a", "b", "c"}));

    // A copy of a vector past its first table holds every value.
    VeskVector<int> big;
    for (int i = 0; i < 1000; ++i) {
        big.push_back(i);
    }
    VeskVector<int> bigCopy(big);
    EXPECT_EQ(values(bigCopy), counting(1000));
}

TEST(VeskVectorDeathTest, IndexOutsideTheElementsIsFatal) {
    VeskVector<int> vector;
    vector.push_back(7);
    const std::string message = literally("nIndex >= 0 && nIndex < m_nSize");
    EXPECT_DEATH(vector[1], message);
    EXPECT_DEATH(vector[-1], message);
    // The const and non-const operator[] are separate overloads, so each needs its own check.
    const VeskVector<int> &constant = vector;
    EXPECT_DEATH(constant[1], message);
    vector.clear();
    // After clear() even index 0 is out of range, although the capacity is unchanged.
    EXPECT_DEATH(vector[0], message);
}

// Random operations against std::vector as the model.
TEST(VeskVector, BehavesLikeStdVectorUnderRandomOperations) {
    std::mt19937 random(20261222);
    VeskVector<std::string> vector;
    std::vector<std::string> model;
    for (int step = 0; step < 100000; ++step) {
        const int choice = static_cast<int>(random() % 1000);
        // Out of 1000 choices, 900 push, 90 edit an element, 8 copy out and back, and 2 clear.
        if (choice < 900) {
            const std::string value = std::to_string(random());
            vector.push_back(value);
            model.push_back(value);
        } else if (choice < 990) {
            if (!model.empty()) {
                const int index = static_cast<int>(random() % model.size());
                ASSERT_EQ(vector[index], model[index]);
                vector[index] += "!";
                model[index] += "!";
            }
        } else if (choice < 998) {
            VeskVector<std::string> copy(vector);
            vector.clear();
            // The target has just been cleared, so the assignment has to make a new table.
            vector = copy;
        } else {
            vector.clear();
            model.clear();
        }
        ASSERT_EQ(vector.size(), static_cast<int>(model.size()));
    }
    // The whole contents are compared once at the end. During the run, single elements are checked
    // just before they are edited.
    ASSERT_EQ(values(vector), model);
}

}  // namespace
