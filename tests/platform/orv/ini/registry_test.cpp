/*
 * Checks the section registry, which keeps settings in memory behind one handle per file and
 * section and writes changes out when flushed. Most tests change a value through a handle, look at
 * the file or at a read made elsewhere before and after the flush, and use peer processes to
 * change the same file meanwhile. The one-call functions, which write at once, are tested beside
 * the handle calls. Further tests cover failed writes, the store lock shared by threads, and a
 * change of the root directory.
 */
#include <atomic>
#include <string>
#include <thread>

#include "ini_fixture.h"
#include "orv_profile.h"
#include "orv_registry.h"

namespace {

// Each test has its own root, so the files of one test are never the cached files of another.
class RegistryTest : public IniRoot {
protected:
    // The base set-up runs first because put writes below the root it prepares. Two sections with
    // a blank line between them let the tests see whether a change to one disturbs the other.
    void SetUp() override {
        IniRoot::SetUp();
        put("/config/user/user.ini", "[DNDAccount0]\nDND=0\nDND_On_Code=*78\n\n[DNDAccount1]\nDND=1\n");
    }
    std::string get(_HREGISTRY_* h, const char* key) { return ORV_SubClass::registryGetString(h, key, "<none>"); }

    const char* user_ini = "/config/user/user.ini";
};

// A handle stands for a section, not for one call to open. The repeated slash, the "." and the
// lower-case section name must all lead to the same pointer, so callers share unflushed values
// however they spell the path.
TEST_F(RegistryTest, OpenGivesOneHandlePerSectionAndNoneForWhatIsMissing) {
    EXPECT_EQ(registryOpen("/config/user/none.ini", "DNDAccount0"), nullptr);
    EXPECT_EQ(registryOpen(user_ini, "DNDAccount5"), nullptr);
    EXPECT_EQ(registryOpen("/config/../../user.ini", "DNDAccount0"), nullptr);
    _HREGISTRY_* h = registryOpen(user_ini, "DNDAccount0");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(registryOpen("/config//user/./user.ini", "dndaccount0"), h);
    EXPECT_NE(registryOpen(user_ini, "DNDAccount1"), h);
    EXPECT_EQ(registryGetInt(h, "dnd", 5), 0);
    EXPECT_EQ(get(h, "dnd_on_code"), "*78");
    EXPECT_EQ(get(h, "DND_Off_Code"), "<none>");
    // A null handle reads the defaults and changes nothing.
    EXPECT_EQ(registryGetInt(nullptr, "DND", 4), 4);
    EXPECT_EQ(registrySetString(nullptr, "DND", "1"), 0);
    EXPECT_EQ(registryFlush(nullptr), 0);
}

// Unlike open, create gives a handle for a section that does not exist yet. Until a key is set,
// open still reports the section as missing, and the flush is what puts it in the file. For an
// existing section, create and open return the same handle.
TEST_F(RegistryTest, CreateGivesASectionThatTheFlushWritesAndNoneWhereNoFileCanBe) {
    _HREGISTRY_* fresh = registryCreate("/config/user/new.ini", "Key5");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(registryOpen("/config/user/new.ini", "Key5"), nullptr);  // nothing set yet
    EXPECT_EQ(registrySetInt(fresh, "DKtype", 16), 1);
    EXPECT_NE(registryFlush(fresh), 0);
    EXPECT_EQ(orvGetProfileInt("/config/user/new.ini", "Key5", "DKtype", -1), 16);
    _HREGISTRY_* other = registryCreate(user_ini, "DNDAccount7");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(registryCreate(user_ini, "DNDAccount0"), registryOpen(user_ini, "DNDAccount0"));
    EXPECT_EQ(registryCreate("/config/user", "Key5"), nullptr);  // a directory
    EXPECT_EQ(registryCreate("/config/../../user.ini", "Key5"), nullptr);
    EXPECT_EQ(registryCreate(nullptr, "Key5"), nullptr);
}

// The set calls return 1 for a change and 0 when the stored value is already the same, so 0 is not
// by itself an error. The comparison ignores the case of the key, and setting the integer 0 over
// the stored text "0" counts as no change.
TEST_F(RegistryTest, SetReportsOnlyChangesAndOthersSeeThemAfterTheFlush) {
    _HREGISTRY_* h = registryOpen(user_ini, "DNDAccount0");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(registrySetString(h, "DND_On_Code", "*79"), 1);
    EXPECT_EQ(registrySetString(h, "dnd_on_code", "*79"), 0);
    EXPECT_EQ(registrySetInt(h, "DND", 0), 0);  // as stored
    EXPECT_EQ(registrySetInt(h, "DND", 1), 1);
    EXPECT_EQ(registrySetString(h, "DND_Off_Code", ""), 1);  // a new key, even when empty
    EXPECT_EQ(get(h, "DND_On_Code"), "*79");
    EXPECT_EQ(registryGetInt(h, "DND", 0), 1);

    // Before the flush the new value exists just in this process, so a reader elsewhere still gets
    // "*78".
    EXPECT_EQ(read_elsewhere(user_ini, "DNDAccount0", "DND_On_Code"), "*78");
    EXPECT_EQ(registryFlush(h), 1);
    EXPECT_EQ(read_elsewhere(user_ini, "DNDAccount0", "DND_On_Code"), "*79");
    EXPECT_EQ(read_elsewhere(user_ini, "DNDAccount0", "DND"), "1");
    // Changed keys stay in their places, and the new empty key is added before the blank line, so
    // the second section is untouched.
    EXPECT_EQ(file(user_ini),
              "[DNDAccount0]\nDND=1\nDND_On_Code=*79\nDND_Off_Code=\n\n[DNDAccount1]\nDND=1\n");
    EXPECT_EQ(registryFlush(h), 1);  // nothing left to write
}

// The handle merges two sources: a key changed by another process is picked up at the next read,
// while a key set here and not yet flushed keeps the local value. A reload that replaced the whole
// section would lose "*11".
TEST_F(RegistryTest, ReadsFollowTheFileAndKeepUnflushedValues) {
    _HREGISTRY_* h = registryOpen(user_ini, "DNDAccount0");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(registrySetString(h, "DND_On_Code", "*11"), 1);

    Peer other;
    ASSERT_EQ(other.call({"rset", user_ini, "DNDAccount0", "DND", "1"}), "1");
    ASSERT_EQ(other.call({"rset", user_ini, "DNDAccount0", "DND_On_Code", "*22"}), "1");
    EXPECT_EQ(registryGetInt(h, "DND", 0), 1);      // reloaded
    EXPECT_EQ(get(h, "DND_On_Code"), "*11");         // not yet flushed here: stays
    // The flush writes the pending key over the peer's "*22" but leaves the peer's DND=1, which
    // this process did not set. For one key, the later flush wins.
    EXPECT_EQ(registryFlush(h), 1);
    EXPECT_EQ(read_elsewhere(user_ini, "DNDAccount0", "DND"), "1");
    EXPECT_EQ(read_elsewhere(user_ini, "DNDAccount0", "DND_On_Code"), "*11");

    // A section another process adds can be opened at once.
    ASSERT_EQ(other.call({"rset", user_ini, "DNDAccount2", "DND", "1"}), "1");
    EXPECT_EQ(registryGetInt(registryOpen(user_ini, "DNDAccount2"), "DND", 0), 1);
}

// Both processes have the section loaded and a change pending before either flushes. If a flush
// wrote its whole copy of the section, the peer's flush, which comes second, would erase "*1".
// Each flush must therefore add its own changed keys to what the file holds by then.
TEST_F(RegistryTest, TwoProcessesFlushingDifferentKeysBothKeepTheirs) {
    Peer other;
    ASSERT_EQ(other.call({"open", user_ini, "DNDAccount1"}), "1");
    _HREGISTRY_* h = registryOpen(user_ini, "DNDAccount1");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(registrySetString(h, "DND_On_Code", "*1"), 1);
    EXPECT_EQ(other.call({"set", "DND_Off_Code", "*2"}), "1");
    EXPECT_EQ(registryFlush(h), 1);
    EXPECT_EQ(other.call({"flush"}), "1");
    EXPECT_EQ(read_elsewhere(user_ini, "DNDAccount1", "DND_On_Code"), "*1");
    EXPECT_EQ(read_elsewhere(user_ini, "DNDAccount1", "DND_Off_Code"), "*2");
    EXPECT_EQ(get(h, "DND_Off_Code"), "*2");
}

// Three processes write 150 keys each into one section that is not there at the start, so they
// also race to create it. An update based on an outdated copy of the file would drop some of the
// 450 keys.
TEST_F(RegistryTest, ConcurrentWritersInManyProcessesLoseNothing) {
    constexpr int kKeys = 150;
    Peer first, second;
    // The threads are here because call waits for the peer's answer. With one thread for each
    // peer, both processes run while the main thread does its own writes.
    std::thread t1([&] { EXPECT_EQ(first.call({"many", user_ini, "Keys", "a", std::to_string(kKeys)}), "done"); });
    std::thread t2([&] { EXPECT_EQ(second.call({"many", user_ini, "Keys", "b", std::to_string(kKeys)}), "done"); });
    for (int i = 0; i < kKeys; ++i)
        orvSetRegistryInt(user_ini, "Keys", ("c" + std::to_string(i)).c_str(), i);
    t1.join();
    t2.join();
    // The check opens the file through the profile calls, so it sees what reached the disk rather
    // than the registry's values in memory.
    _HPROFILE_* profile = profileOpen(user_ini);
    ASSERT_NE(profile, nullptr);
    for (const char* prefix : {"a", "b", "c"})
        for (int i = 0; i < kKeys; ++i)
            ASSERT_EQ(profileGetInt(profile, "Keys", (prefix + std::to_string(i)).c_str(), -1), i) << prefix << i;
    // A key of another section must have survived the many rewrites of the file.
    EXPECT_EQ(profileGetInt(profile, "DNDAccount1", "DND", -1), 1);
    profileClose(profile);
}

// The one-call functions need no flush, and their change is visible elsewhere on return. As with
// handles, a repeated value gives 0; a failed write gives 0 as well, so the result alone does not
// tell the two apart.
TEST_F(RegistryTest, OneCallSetsAreSeenAtOnceElsewhere) {
    EXPECT_EQ(orvSetRegistryString(user_ini, "DNDAccount1", "DND_On_Code", "*5"), 1);
    EXPECT_EQ(read_elsewhere(user_ini, "DNDAccount1", "DND_On_Code"), "*5");
    EXPECT_EQ(orvSetRegistryString(user_ini, "DNDAccount1", "DND_On_Code", "*5"), 0);
    EXPECT_EQ(orvSetRegistryInt(user_ini, "DNDAccount1", "DND", 0), 1);
    EXPECT_EQ(read_elsewhere(user_ini, "DNDAccount1", "DND"), "0");
    EXPECT_EQ(orvGetRegistryInt(user_ini, "DNDAccount1", "DND", 9), 0);
    EXPECT_EQ(ORV_SubClass::orvGetRegistryString(user_ini, "DNDAccount1", "DND_On_Code", ""), "*5");

    // A missing section or file is created; reads of what is missing give the default.
    EXPECT_EQ(orvSetRegistryString("/config/user/voip/none.cfg", "x", "y", "z"), 0);  // no directory
    EXPECT_EQ(orvSetRegistryString("/config/user/WebItemsLevel.cfg", "GUI", "item", "2"), 1);
    EXPECT_EQ(read_elsewhere("/config/user/WebItemsLevel.cfg", "GUI", "item"), "2");
    EXPECT_EQ(orvGetRegistryInt("/config/user/none.ini", "GUI", "item", 7), 7);
    EXPECT_EQ(ORV_SubClass::orvGetRegistryString(user_ini, "GUI", "item", "0"), "0");
    // A null default reads as an empty string, so callers need no check of their own.
    EXPECT_EQ(ORV_SubClass::orvGetRegistryString(user_ini, "GUI", "item", nullptr), "");
}

// Two of the changed sections belong to the same file, so writing the second must keep the change
// of the first. One call covers both files and does not need the handles.
TEST_F(RegistryTest, FlushAllWritesEveryChangedSection) {
    put("/config/user/voip/sipAccount0.cfg", "[account]\nenable=0\n[sipserver1]\nserver=a\n");
    _HREGISTRY_* account = registryOpen("/config/user/voip/sipAccount0.cfg", "account");
    _HREGISTRY_* server = registryOpen("/config/user/voip/sipAccount0.cfg", "sipserver1");
    _HREGISTRY_* dnd = registryOpen(user_ini, "DNDAccount0");
    ASSERT_TRUE(account && server && dnd);
    registrySetInt(account, "enable", 1);
    registrySetString(server, "server", "b");
    registrySetInt(dnd, "DND", 1);
    // The sets alone must not reach the file, or the reads after the flush would prove nothing.
    EXPECT_EQ(read_elsewhere("/config/user/voip/sipAccount0.cfg", "account", "enable"), "0");
    EXPECT_EQ(orvRegFlushAllFile(), 1);
    EXPECT_EQ(read_elsewhere("/config/user/voip/sipAccount0.cfg", "account", "enable"), "1");
    EXPECT_EQ(read_elsewhere("/config/user/voip/sipAccount0.cfg", "sipserver1", "server"), "b");
    EXPECT_EQ(read_elsewhere(user_ini, "DNDAccount0", "DND"), "1");
}

// A failed flush returns 0 and the change stays pending, so the caller can flush again later. The
// read in between still gives the new value although its file is gone.
TEST_F(RegistryTest, AFailedFlushKeepsTheValuesUnflushed) {
    put("/config/ro/a.ini", "[s]\nk=1\n");
    _HREGISTRY_* h = registryOpen("/config/ro/a.ini", "s");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(registrySetString(h, "k", "2"), 1);
    std::filesystem::remove_all(root_ + "/config/ro");  // the directory is gone
    EXPECT_EQ(registryFlush(h), 0);
    EXPECT_EQ(get(h, "k"), "2");
    // Just the directory is put back, not the file. The second flush must build the file again
    // from memory, with the section header and the changed value.
    std::filesystem::create_directories(root_ + "/config/ro");
    EXPECT_EQ(registryFlush(h), 1);
    EXPECT_EQ(file("/config/ro/a.ini"), "[s]\nk=2\n");
}

// The opposite rule to a handle's failed flush: a one-call set that cannot be written must be
// taken back in memory. Its caller was told 0, so a later flush must not write the value after
// all.
TEST_F(RegistryTest, AOneCallSetThatIsNotWrittenLeavesNothingPending) {
    put("/config/ro/a.ini", "[s]\nk=1\n");
    // This read loads the section first, so the failing set below works on values already in
    // memory.
    ASSERT_EQ(ORV_SubClass::orvGetRegistryString("/config/ro/a.ini", "s", "k", ""), "1");
    std::filesystem::remove_all(root_ + "/config/ro");
    EXPECT_EQ(orvSetRegistryString("/config/ro/a.ini", "s", "k", "2"), 0);
    put("/config/ro/a.ini", "[s]\nk=1\n");
    // With the old file back, a value left pending would show here as "2", or be written by the
    // flush-all that follows.
    EXPECT_EQ(ORV_SubClass::orvGetRegistryString("/config/ro/a.ini", "s", "k", ""), "1");
    EXPECT_EQ(orvRegFlushAllFile(), 1);
    EXPECT_EQ(file("/config/ro/a.ini"), "[s]\nk=1\n");
    EXPECT_EQ(orvSetRegistryString("/config/ro/a.ini", "s", "k", "2"), 1);
    EXPECT_EQ(file("/config/ro/a.ini"), "[s]\nk=2\n");
}

// One thread holds the store lock while another tries for 50 ms and gives up. The look-ups run on
// the thread that holds the lock, so they must work inside it without blocking.
TEST_F(RegistryTest, TheStoreLockHoldsOffOtherThreadsAndLookUpsTellMissingFromEmpty) {
    put("/config/user/voip/sipAccount1.cfg", "[ReasonCode]\nCode.1=100\nCodeName.1=\n");
    _HREGISTRY_* h = registryOpen("/config/user/voip/sipAccount1.cfg", "ReasonCode");
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(ORV_RegistryHelper::chRegistryStoreLock::Lock(-1));
    // The starting value -1 differs from both results, so a thread that did not run cannot pass
    // for one that failed to get the lock.
    std::atomic<int> other_got{-1};
    std::thread other([&] {
        other_got = ORV_RegistryHelper::chRegistryStoreLock::Lock(50) ? 1 : 0;
        if (other_got == 1) ORV_RegistryHelper::chRegistryStoreLock::Unlock();
    });
    other.join();
    EXPECT_EQ(other_got, 0);
    // The look-up returns whether the key exists and writes the output string just when it does.
    // An empty value gives true and "", while a missing key gives false and leaves the string as
    // it was.
    std::string value = "unchanged";
    EXPECT_TRUE(ORV_RegistryHelper::registryFindString(h, "code.1", value));
    EXPECT_EQ(value, "100");
    EXPECT_TRUE(ORV_RegistryHelper::registryFindString(h, "CodeName.1", value));
    EXPECT_EQ(value, "");
    value = "unchanged";
    EXPECT_FALSE(ORV_RegistryHelper::registryFindString(h, "Code.2", value));
    EXPECT_EQ(value, "unchanged");
    ORV_RegistryHelper::chRegistryStoreLock::Unlock();
    EXPECT_TRUE(ORV_RegistryHelper::chRegistryStoreLock::Lock(0));
    ORV_RegistryHelper::chRegistryStoreLock::Unlock();
}

// The same phone path can name different files once PHONE_ROOT changes. Sections looked up by that
// path alone would return the first root's values here.
TEST_F(RegistryTest, TheSamePathUnderAnotherRootIsAnotherSection) {
    put("/config/user/voip/sipAccount1.cfg", "[ReasonCode]\nCode.1=first\n");
    _HREGISTRY_* first = registryOpen("/config/user/voip/sipAccount1.cfg", "ReasonCode");
    ASSERT_NE(first, nullptr);
    std::string value;
    ASSERT_TRUE(ORV_RegistryHelper::registryFindString(first, "Code.1", value));
    // A second root, as the next test of a program has: its file, not the first root's.
    const std::string second = make_temp_root();
    ASSERT_FALSE(second.empty());
    std::filesystem::create_directories(second + "/config/user/voip");
    // The stream is a temporary that is destroyed at the end of the statement, which flushes and
    // closes the file before the registry opens it.
    std::ofstream(second + "/config/user/voip/sipAccount1.cfg") << "[ReasonCode]\nCode.1=second, longer\n";
    ::setenv("PHONE_ROOT", second.c_str(), 1);
    // The new root is taken over by the reload, so it has to follow the change of the environment
    // variable and come before the open.
    rootfs_reload();
    _HREGISTRY_* other = registryOpen("/config/user/voip/sipAccount1.cfg", "ReasonCode");
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(ORV_RegistryHelper::registryFindString(other, "Code.1", value));
    EXPECT_EQ(value, "second, longer");
    ::setenv("PHONE_ROOT", root_.c_str(), 1);
    // The first root is active again before the second is deleted, so whatever runs after this
    // test does not resolve paths into a removed directory.
    rootfs_reload();
    std::filesystem::remove_all(second);
}

// Refused text must not stay pending in memory either. The flush-all would write any leftover, so
// the unchanged file afterwards proves that both the handle calls and the one-call set dropped it.
TEST_F(RegistryTest, SetRefusesTextThatWouldChangeTheFilesStructure) {
    _HREGISTRY_* h = registryOpen(user_ini, "DNDAccount0");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(registrySetString(h, "DND_On_Code", "*1\n[DNDAccount1]"), 0);
    EXPECT_EQ(registrySetString(h, "DND=", "1"), 0);
    EXPECT_EQ(orvSetRegistryString(user_ini, "DNDAccount0", "DND", "1\r\nx=y"), 0);
    EXPECT_EQ(orvRegFlushAllFile(), 1);
    EXPECT_EQ(file(user_ini), "[DNDAccount0]\nDND=0\nDND_On_Code=*78\n\n[DNDAccount1]\nDND=1\n");
}

}  // namespace
