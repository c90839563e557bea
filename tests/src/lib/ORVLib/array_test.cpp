/*
 * Checks how chObjArray reads its elements, releases them and reports misuse. The tests do not add
 * elements through the array: fill sets its members directly and the array then owns the malloc'd
 * buffer. Counted tallies destructor calls in a static counter, which ArrayTest clears before each
 * test. Misuse is collected in reports_, where the tests look it up by number and expression.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "ORVLib/_chArray.h"
#include "orv_template_fixture.h"

namespace {

using ORV_ArrayHelper::chObjArray;

struct Counted {
    static int destroyed;
    // Marks an element that was built without a value, so a read outside the array can be told
    // from a stored one.
    int id = -1;
    Counted() = default;
    explicit Counted(int value) : id(value) {}
    ~Counted() { ++destroyed; }
};
int Counted::destroyed = 0;

using CountedArray = chObjArray<Counted, true, 4>;

// Fills the array the way its owner does: a malloc'd buffer of constructed elements.
void fill(CountedArray& array, const std::vector<int>& ids) {
    // One slot more than there are elements keeps allocated and used counts apart, so mixing them
    // up would show.
    int slots = static_cast<int>(ids.size()) + 1;
    array.m_aT = static_cast<Counted*>(std::malloc(sizeof(Counted) * static_cast<std::size_t>(slots)));
    array.m_nAllocCount = slots;
    // The buffer is raw memory, so each element is constructed in place; the spare slot stays
    // unconstructed and must not be destroyed.
    for (std::size_t i = 0; i < ids.size(); ++i) new (&array.m_aT[i]) Counted(ids[i]);
    array.m_nElementCount = static_cast<int>(ids.size());
}

class ArrayTest : public OrvTemplateTest {
protected:
    void SetUp() override {
        OrvTemplateTest::SetUp();
        Counted::destroyed = 0;
    }
};

TEST_F(ArrayTest, NewArrayHasNoElements) {
    CountedArray array;
    EXPECT_EQ(array.GetSize(), 0);
    EXPECT_EQ(array[0].id, -1);
    EXPECT_EQ(reports_.count(211, "this->m_aT != NULL && iIndex >= 0 && iIndex < m_nElementCount"), 1);
    EXPECT_EQ(reports_.reports()[0].file, "ORVLib/_chArray");
}

TEST_F(ArrayTest, ReadsInsideAndOutsideTheElements) {
    CountedArray array;
    fill(array, {7, 8, 9});
    EXPECT_EQ(array.GetSize(), 3);
    EXPECT_EQ(array[0].id, 7);
    EXPECT_EQ(array[2].id, 9);
    EXPECT_TRUE(reports_.empty());
    // Index 3 has a slot but no element. It must give a default element and a report, just like
    // -1.
    EXPECT_EQ(array[3].id, -1);
    EXPECT_EQ(array[-1].id, -1);
    EXPECT_EQ(reports_.count(211), 2);
}

TEST_F(ArrayTest, RemoveAllDestroysEachElementOnce) {
    CountedArray array;
    fill(array, {1, 2, 3});
    array.RemoveAll();
    EXPECT_EQ(Counted::destroyed, 3);
    EXPECT_EQ(array.GetSize(), 0);
    EXPECT_EQ(array.m_aT, nullptr);
    EXPECT_EQ(array.m_nAllocCount, 0);
    // A second call on the emptied array must do nothing: no further destructor calls and no
    // report.
    array.RemoveAll();
    EXPECT_EQ(Counted::destroyed, 3);
    EXPECT_TRUE(reports_.empty());
}

TEST_F(ArrayTest, DestroyingAFilledArrayDestroysItsElements) {
    {
        CountedArray array;
        fill(array, {1, 2});
    }
    EXPECT_EQ(Counted::destroyed, 2);
    EXPECT_TRUE(reports_.empty());
}

TEST_F(ArrayTest, BufferStillHeldAtTheBottomLayerIsReported) {
    // Raw storage lets the test call the destructor by hand and exactly once. The layer only
    // reports the buffer, so the test frees it.
    alignas(ORV_ArrayHelper::chAlloc_Object<int>) unsigned char storage[sizeof(ORV_ArrayHelper::chAlloc_Object<int>)];
    auto* layer = new (storage) ORV_ArrayHelper::chAlloc_Object<int>;
    int* buffer = static_cast<int*>(std::malloc(sizeof(int)));
    layer->m_aT = buffer;
    layer->m_nAllocCount = 1;
    layer->~chAlloc_Object();
    EXPECT_EQ(reports_.count(51, "m_aT == NULL && m_nAllocCount == 0"), 1);
    std::free(buffer);

    ORV_AllocHelper::DestructObjects(static_cast<Counted*>(nullptr), 1);
    EXPECT_EQ(reports_.count(89, "pObjects != NULL && nCount > 0"), 1);
}

}  // namespace
