/*
 * Checks that the node pool takes memory in blocks, reuses returned nodes and reports an injected
 * failure as null. The block counter and failure switch are free functions outside the pool, so
 * the fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include <set>

#include "orv_templates/orv_node_alloc.h"

namespace {

using ORV_AllocHelper::baseDynamicNodeAlloc;

class NodeAllocTest : public ::testing::Test {
protected:
    void SetUp() override { orvx_node_alloc_reset(); }
    void TearDown() override { orvx_node_alloc_reset(); }
};

TEST_F(NodeAllocTest, NodesComeFromBlocksAndAreReused) {
    baseDynamicNodeAlloc pool;
    std::set<void*> nodes;
    // With 16 nodes to a block, the 17th borrow needs a second one.
    for (int i = 0; i < 17; ++i) nodes.insert(pool.borrow_node(24, 16));
    EXPECT_EQ(nodes.size(), 17u);
    EXPECT_EQ(orvx_node_alloc_block_requests(), 2u);
    void* returned = *nodes.begin();
    pool.return_node(returned);
    EXPECT_EQ(pool.borrow_node(24, 16), returned);
    EXPECT_EQ(orvx_node_alloc_block_requests(), 2u);
    pool.return_node(nullptr);
}

TEST_F(NodeAllocTest, InjectedFailureGivesNoNode) {
    baseDynamicNodeAlloc pool;
    orvx_node_alloc_fail_next_borrow(1);
    EXPECT_EQ(pool.borrow_node(8, 16), nullptr);
    EXPECT_NE(pool.borrow_node(8, 16), nullptr);
    EXPECT_EQ(orvx_node_alloc_block_requests(), 1u);
}

}  // namespace
