/*
 * Drives VeskHashMap through its public calls and, through a derived probe, reads the members
 * behind its table, bucket count, entry count and blocks. Named cases pin down hash values,
 * iteration order, reuse of erased entries, duplicates and the conditions that end the process,
 * with bucket_of() confirming which keys collide. A closing test replays random inserts, erasures,
 * walks and clears on the map and on std::unordered_map and compares the two after each step. An
 * emptied map is expected to hold no table and no blocks.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "VeskHashMap.h"
#include "vesk_test_support.h"

namespace {

// Shows the table, the bucket count and the blocks.
template <typename KEY, typename VALUE, typename FUN>
struct MapProbe : VeskHashMap<KEY, VALUE, FUN> {
    using VeskHashMap<KEY, VALUE, FUN>::VeskHashMap;
    // The base depends on the template parameters, so its members are found only through this->.
    bool hasTable() const { return this->m_pHashTable != nullptr; }
    std::uint32_t buckets() const { return this->m_nHashTableSize; }
    int count() const { return this->m_nCount; }
    int blocks() const {
        int n = 0;
        for (const TMemPlex *block = this->m_pBlocks; block != nullptr; block = block->pNext) {
            ++n;
        }
        return n;
    }
};

using IntMap = MapProbe<int, int, INT_HASH<int>>;
using TextMap = MapProbe<std::string, int, STRING_HASH>;

// Uses nothing but operator!=, as the other walks here do, so the iterator needs no operator==.
template <typename Map>
bool at_end(Map &map) {
    return !(map.begin() != map.end());
}

// Keys and values in iteration order.
template <typename Map>
auto entries(Map &map) {
    using Entry = std::pair<std::decay_t<decltype(map.begin()->key)>, std::decay_t<decltype(map.begin()->value)>>;
    std::vector<Entry> out;
    for (auto it = map.begin(); it != map.end(); ++it) {
        out.emplace_back(it->key, it->value);
    }
    return out;
}

using IntEntries = std::vector<std::pair<int, int>>;

// getAssocAt() reports the bucket through its second argument even when the key is absent, so this
// works on an empty map and inserts nothing.
std::uint32_t bucket_of(IntMap &map, int key) {
    std::uint32_t bucket = 0;
    map.getAssocAt(key, bucket);
    return bucket;
}

TEST(VeskHashMap, FirstNewKeyMakesTheTableAndADefaultValue) {
    TextMap map;
    EXPECT_TRUE(at_end(map));
    EXPECT_FALSE(map.hasTable());
    EXPECT_EQ(map.buckets(), 100u);

    int &value = map["alice"];
    EXPECT_TRUE(map.hasTable());
    EXPECT_EQ(value, 0);
    value = 5;
    // A second lookup must find the same entry: the address is unchanged and the count below stays
    // 1.
    EXPECT_EQ(&map["alice"], &value);
    EXPECT_EQ(map["alice"], 5);
    EXPECT_EQ(map.count(), 1);
    EXPECT_EQ(map.begin()->key, "alice");
}

// Strings hash as h * 131 + byte, with bytes taken as unsigned: "ab" gives 97 * 131 + 98 = 12805,
// and "\xff" gives 255 rather than a negative value. Integers and pointers lose their low four
// bits.
TEST(VeskHashMap, HashFunctions) {
    const STRING_HASH text;
    struct {
        std::string key;
        std::uint32_t hash;
    } texts[] = {
        {"", 0}, {"a", 97}, {"ab", 12805}, {"\xff", 255},
        // "aaaaa" wraps past 32 bits, and the top bit is cleared.
        {"aaaaa", static_cast<std::uint32_t>(97ull * (1 + 131 + 17161 + 2248091 + 294499921ull)) & 0x7FFFFFFFu},
    };
    for (const auto &c : texts) {
        EXPECT_EQ(text(c.key), c.hash) << c.key;
    }

    EXPECT_EQ(INT_HASH<int>()(0x1230), 0x123u);
    // The shift works on the unsigned value. An arithmetic shift of -1 would leave it at
    // 0xFFFFFFFF.
    EXPECT_EQ(INT_HASH<int>()(-1), 0x0FFFFFFFu);
    EXPECT_EQ(INT_HASH<const void *>()(reinterpret_cast<const void *>(std::uintptr_t{0x12345670})), 0x1234567u);

    IntMap map;
    // 0x1230 hashes to 0x123 = 291, and 291 % 100 buckets is 91.
    EXPECT_EQ(bucket_of(map, 0x1230), 91u);
}

TEST(VeskHashMap, LaterKeyOfABucketComesFirst) {
    IntMap map;
    // 0x10 and 0x650 hash to 1 and 101: both land in bucket 1.
    ASSERT_EQ(bucket_of(map, 0x10), bucket_of(map, 0x650));
    // 0x2000 >> 4 is 512, and 512 % 100 is 12. Although put in first, this entry comes out last,
    // because the walk goes by bucket and not by time of insertion.
    map[0x2000] = 3;  // bucket 12
    map[0x10] = 1;
    map[0x650] = 2;
    EXPECT_EQ(entries(map), (IntEntries{{0x650, 2}, {0x10, 1}, {0x2000, 3}}));
}

TEST(VeskHashMap, WalkThatErasesRemovesEverythingAndGivesStorageBack) {
    IntMap map;
    std::map<int, int> expected;
    for (int i = 0; i < 57; ++i) {
        map[i * 37] = i;
        expected[i * 37] = i;
    }
    // 57 entries in blocks of ten need six blocks, the last one partly used.
    EXPECT_EQ(map.blocks(), 6);
    std::map<int, int> erased;
    for (auto it = map.begin(); it != map.end();) {
        erased[it->key] = it->value;
        // erase() returns the entry after the erased one, across buckets too. Advancing the old
        // iterator instead would read an entry already given back.
        it = map.erase(it);
    }
    EXPECT_EQ(erased, expected);
    EXPECT_EQ(map.count(), 0);
    EXPECT_FALSE(map.hasTable());
    EXPECT_EQ(map.blocks(), 0);
    EXPECT_TRUE(at_end(map));
}

TEST(VeskHashMap, ErasingTheOnlyEntryClearsTheMap) {
    TextMap map;
    map["only"] = 1;
    EXPECT_FALSE(at_end(map));
    // Erasing the last entry drops the table, so the returned iterator has to equal an end() taken
    // afterwards.
    EXPECT_FALSE(map.erase(map.begin()) != map.end());
    EXPECT_TRUE(at_end(map));
    EXPECT_FALSE(map.hasTable());
    EXPECT_EQ(map.blocks(), 0);
    map["next"] = 2;
    EXPECT_TRUE(map.hasTable());
    EXPECT_EQ(map.blocks(), 1);
    EXPECT_EQ(entries(map), (std::vector<std::pair<std::string, int>>{{"next", 2}}));
}

TEST(VeskHashMap, EraseOfNoEntryReturnsTheEnd) {
    IntMap map;
    EXPECT_FALSE(map.erase(map.end()) != map.end());
    map[1] = 1;
    // Run once on a map without a table and once on a filled one, since end() must be refused in
    // both states.
    EXPECT_FALSE(map.erase(map.end()) != map.end());
    EXPECT_EQ(map.count(), 1);
}

TEST(VeskHashMap, EntriesComeFromBlocksAndAreReused) {
    // The arguments are the duplicates flag, the entries per block and the bucket count.
    IntMap map(false, 10, 100);
    for (int i = 0; i < 10; ++i) {
        map[i] = i;
    }
    EXPECT_EQ(map.blocks(), 1);
    // Entries come out of a block in storage order.
    for (int i = 1; i < 10; ++i) {
        // Both keys exist already, so operator[] only looks them up here and does not disturb the
        // layout being measured.
        EXPECT_EQ(reinterpret_cast<char *>(&map[i]) - reinterpret_cast<char *>(&map[i - 1]),
                  static_cast<std::ptrdiff_t>(sizeof(IntMap::TAssoc)));
    }
    map[10] = 10;
    EXPECT_EQ(map.blocks(), 2);
    // An erased entry is taken again before any new block.
    std::uint32_t bucket = 0;
    // Ten entries remain after this. The second block has nine free places and the erased one
    // makes ten, exactly enough for keys 11 to 20, so a third block would show that the erased
    // entry was not reused.
    map.erase(IntMap::_VeskHashIterator(map.getAssocAt(3, bucket), &map));
    for (int i = 11; i < 21; ++i) {
        map[i] = i;
    }
    EXPECT_EQ(map.count(), 20);
    EXPECT_EQ(map.blocks(), 2);
    map.clear();
    EXPECT_EQ(map.blocks(), 0);
    EXPECT_FALSE(map.hasTable());
}

TEST(VeskHashMap, DuplicatesStayTogetherInPutOrder) {
    IntMap map(true, 10, 100);
    map.put(0x10, 1);
    map.put(0x650, 9);  // same bucket, becomes its head
    // A repeated key goes behind its equals and not to the bucket's head, which is where the new
    // key 0x650 went.
    map.put(0x10, 2);
    map.put(0x10, 3);
    EXPECT_EQ(entries(map), (IntEntries{{0x650, 9}, {0x10, 1}, {0x10, 2}, {0x10, 3}}));

    // Erasing stands on the entry given, not the first of its key.
    auto it = map.begin();
    ++it;
    ++it;
    ASSERT_EQ(it->value, 2);
    // Erasing by key would take the first 0x10, with value 1. Value 2 must go and value 3 be
    // returned.
    it = map.erase(it);
    EXPECT_EQ(it->value, 3);
    EXPECT_EQ(entries(map), (IntEntries{{0x650, 9}, {0x10, 1}, {0x10, 3}}));

    // Without duplicates put replaces.
    IntMap single;
    single.put(0x10, 1);
    single.put(0x10, 2);
    EXPECT_EQ(entries(single), (IntEntries{{0x10, 2}}));
}

TEST(VeskHashMap, PointerKeysAndValuesAreNotFollowed) {
    int calls[2] = {};
    std::string searches[2] = {"one", "two"};
    {
        // The inner scope runs the destructor as well as clear(). The pointers lead to objects on
        // the stack, so deleting through them would break the test.
        MapProbe<int *, std::string *, INT_HASH<int *>> map;
        map[&calls[0]] = &searches[0];
        map[&calls[1]] = &searches[1];
        EXPECT_EQ(map[&calls[1]], &searches[1]);
        map.clear();
    }
    EXPECT_EQ(searches[1], "two");
}

TEST(VeskHashMap, IsNotCopyable) {
    static_assert(!std::is_copy_constructible_v<VeskHashMap<int, int, INT_HASH<int>>>);
    static_assert(!std::is_copy_assignable_v<VeskHashMap<int, int, INT_HASH<int>>>);
}

// Each statement runs in a child process that has to die, and the expected condition text must
// appear in its error output.
TEST(VeskHashMapDeathTest, BrokenUseIsFatal) {
    EXPECT_DEATH(IntMap(false, 0, 100), literally("nBlockSize > 0"));
    EXPECT_DEATH(
        {
            IntMap map;
            map[1] = 1;
            map.init(50, true);
        },
        literally("m_nCount == 0"));
    EXPECT_DEATH(
        {
            IntMap map;
            map.init(0, false);
        },
        literally("nHashSize > 0"));
    EXPECT_DEATH(
        {
            IntMap map(false, 10, 0);
            map[1] = 1;
        },
        literally("m_nHashTableSize > 0"));
    EXPECT_DEATH(
        {
            TMemPlex *head = nullptr;
            TMemPlex::create(head, 0, 8);
        },
        literally("nMax > 0 && cbElement > 0"));
    EXPECT_DEATH(container_compare(static_cast<const int *>(nullptr), static_cast<const int *>(nullptr)),
                 literally("__null != pElement1"));
}

TEST(VeskHashMap, InitOfAnEmptyMapSetsTheBucketCount) {
    IntMap map;
    map.init(7, false);
    EXPECT_FALSE(map.hasTable());
    EXPECT_EQ(map.buckets(), 7u);
    // 0x70 >> 4 is 7, and 7 % 7 is 0. The first entry then makes the table with the count that
    // init() set.
    map[0x70] = 1;  // hash 7, bucket 0
    EXPECT_EQ(bucket_of(map, 0x70), 0u);
    EXPECT_TRUE(map.hasTable());
}

// Random operations against std::unordered_map as the model.
TEST(VeskHashMap, BehavesLikeStdUnorderedMapUnderRandomOperations) {
    // The fixed seed repeats the same sequence on each run, so a failing step can be reproduced.
    std::mt19937 random(20261223);
    TextMap map;
    std::unordered_map<std::string, int> model;
    for (int step = 0; step < 100000; ++step) {
        // Out of 1000 choices, 600 insert or increment, 350 look up and erase, 49 walk the map and
        // 1 clears it. With 3000 possible names, both hits and misses occur.
        const int choice = static_cast<int>(random() % 1000);
        const std::string key = "user" + std::to_string(random() % 3000);
        if (choice < 600) {
            ++map[key];
            ++model[key];
        } else if (choice < 950) {
            std::uint32_t bucket = 0;
            auto *entry = map.getAssocAt(key, bucket);
            // The model is asked with count() first, because model[key] would add a missing name.
            ASSERT_EQ(entry != nullptr, model.count(key) == 1) << key;
            if (entry != nullptr) {
                ASSERT_EQ(entry->value, model[key]);
                map.erase(TextMap::_VeskHashIterator(entry, &map));
                model.erase(key);
            }
        } else if (choice < 999) {
            // Iteration visits every entry once, buckets in ascending order.
            std::unordered_map<std::string, int> seen;
            std::uint32_t last_bucket = 0;
            for (auto it = map.begin(); it != map.end(); ++it) {
                // This holds for a bucket index but not for a full hash: 101 shares bucket 1 with
                // hash 1 and would come before hash 2 in bucket 2.
                ASSERT_GE(it->nHashValue, last_bucket);
                last_bucket = it->nHashValue;
                // emplace() reports false for a name already seen. Comparing with the model alone
                // would not show an entry visited twice.
                ASSERT_TRUE(seen.emplace(it->key, it->value).second);
            }
            ASSERT_EQ(seen, model);
        } else {
            map.clear();
            model.clear();
        }
        ASSERT_EQ(map.count(), static_cast<int>(model.size()));
        // The table must exist exactly while there are entries, so a failed lookup in an empty map
        // may not create one.
        ASSERT_EQ(map.hasTable(), !model.empty());
    }
}

}  // namespace
