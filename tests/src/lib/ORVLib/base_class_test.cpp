/*
 * Checks small building blocks of the library: sibling links between tree nodes, the frame around
 * a shared object, and classes that hold reference-counted strings. The string tests look at the
 * shared data block and the allocation counters to see that text is shared on assignment and
 * released on destruction.
 */
#include <gtest/gtest.h>

#include "ORVLib/_chBaseClass.h"
#include "orv_template_fixture.h"

namespace {

using Node = ORV_FileHelper::simpTreeNode<ORV_FileHelper::xmlBaseNode>;

using BaseClassTest = OrvTemplateTest;

TEST_F(BaseClassTest, TreeNodeFindsItsNextSibling) {
    Node nodes[3];
    // A link points to the chain member inside the next node, yet get_pNext has to return the node
    // itself. The last node is left unlinked and must give nullptr.
    nodes[0].m_vSiblingChain.set_pNext(&nodes[1].m_vSiblingChain);
    nodes[1].m_vSiblingChain.set_pNext(&nodes[2].m_vSiblingChain);
    EXPECT_EQ(nodes[0].get_pNext(), &nodes[1]);
    EXPECT_EQ(nodes[1].get_pNext(), &nodes[2]);
    EXPECT_EQ(nodes[2].get_pNext(), nullptr);
}

struct SharedDocument {
    int value = 42;
};
// Declared but never defined: the frame must compile with incomplete types for these two
// parameters.
struct MapFile;
struct NamedMutex;

TEST_F(BaseClassTest, SharedObjectFrame) {
    ORV_BaseHelper::ipcObjectFrame<SharedDocument, MapFile, NamedMutex> frame;
    EXPECT_EQ(frame.getObject(), nullptr);
    EXPECT_EQ(reports_.count(530, "m_pIPCObject != NULL"), 1);
    EXPECT_EQ(reports_.reports()[0].file, "ORVLib/_chBaseClass");
    SharedDocument document;
    frame.m_pIPCObject = &document;
    EXPECT_EQ(frame.getObject()->value, 42);
    EXPECT_EQ(reports_.reports().size(), 1u);
}

TEST_F(BaseClassTest, PathNameAssignmentSharesTheText) {
    ORV_FileHelper::chPathNameA source, target;
    source.m_strPathName = "/config/user/user.ini";
    target.m_strPathName = "/tmp/old";
    target = source;
    EXPECT_EQ(target.m_strPathName.getStringData(), source.m_strPathName.getStringData());
    EXPECT_EQ(source.m_strPathName.getStringData()->m_nReferenceCount, 2);
    EXPECT_TRUE(target.m_strPathName == "/config/user/user.ini");
}

TEST_F(BaseClassTest, IniClassesReleaseTheirText) {
    {
        ORV_FileHelper::iniFile file;
        file.m_strFileName = "/config/tone/CptToneCountry.cfg";
        ORV_FileHelper::iniDocument document;
    }
    // Read after the inner block, because the strings are released only when the two objects are
    // destroyed.
    orvx_string_alloc_stats stats = orvx_string_alloc_get_stats();
    EXPECT_EQ(stats.free_calls, stats.realloc_calls);
    EXPECT_TRUE(reports_.empty());
}

}  // namespace
