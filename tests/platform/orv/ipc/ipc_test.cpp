/*
 * Checks messages, named mutexes and named shared memory between real processes. Most tests start
 * a peer that sends what it receives back to a queue owned by the fixture, so delivery, order and
 * content can be checked in this process. Peers are also delayed, stopped and killed, to test that
 * senders fail within a known time and that names and locks become free again. The last test
 * drives the command-line tool against a live peer.
 */
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>

#include "orv_named.h"
#include "orv_trace.h"
#include "orvpeer_ids.h"
#include "peer_process.h"
#include "queue_thread.h"
#include "rootfs.h"
#include "support/env.h"

namespace {

// The cast drops the fraction, so 999.9 ms reads as 999. The lower limits in the tests lie a
// little below the nominal waits.
long long ms_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Each byte depends on its index and on the size. For size 300, byte 0 is 300 & 0xFF = 44 and byte
// 1 is 431 & 0xFF = 175. Since 131 is odd, the values repeat after 256 bytes and include zero, so
// a copy that stops at a NUL is caught.
std::string pattern(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + size) & 0xFF);
    return data;
}

// Echoes from peers arrive on this test queue.
class Ipc : public ::testing::Test {
protected:
    // As a member, the queue exists before a test body starts its first peer, which is told this
    // name as the place to send its echoes.
    QueueThread echoes{"app_ipcTest"};

    // An echo arrives under the id PEER_ECHO and carries the id of the original message in wParam,
    // so the filter needs both.
    std::vector<Received> echoes_of(MSGID id) {
        std::vector<Received> out;
        for (const Received& r : echoes.received(PEER_ECHO))
            if (static_cast<MSGID>(r.wParam) == id) out.push_back(r);
        return out;
    }
    // Returns as soon as at least count echoes are there. A test that wants an exact number has to
    // check the size afterwards.
    bool wait_echoes(MSGID id, size_t count, std::chrono::milliseconds limit = 10000ms) {
        return echoes.wait_for(
            [&](const std::vector<Received>& all) {
                size_t n = 0;
                // The comparison is evaluated before the addition, so each message adds 0 or 1.
                for (const Received& r : all) n += r.id == PEER_ECHO && static_cast<MSGID>(r.wParam) == id;
                return n >= count;
            },
            limit);
    }
};

// Each size goes out under an id of its own, from 0x21000 for the empty message up to 0x21006 for
// 512 KiB, so an echo can be matched to its post. Beyond 1 MiB both calls refuse the data.
TEST_F(Ipc, ExtraDataArrivesByteExactUpToTheLimit) {
    PeerProcess peer({"--echo-to", "app_ipcTest", "peerExtra"}, "peerExtra");
    ASSERT_NE(peer.handle(), 0u);
    const size_t sizes[] = {0, 1, 300, 1124, 1200, 64 * 1024, 512 * 1024};
    MSGID id = 0x21000;
    for (size_t size : sizes) {
        std::string data = pattern(size);
        ASSERT_EQ(msgPostMsgToThreadEx(peer.handle(), id, 0, -1, static_cast<int>(size), data.data()), 1) << size;
        ASSERT_TRUE(wait_echoes(id, 1)) << size;
        Received echo = echoes_of(id)[0];
        EXPECT_EQ(echo.extra, data) << size;
        EXPECT_EQ(echo.lParam, -1);
        EXPECT_TRUE(echo.aligned);
        ++id;
    }
    std::string too_big(1024 * 1024 + 1, 'x');
    // The two refusals are provoked on purpose. The empty sink swallows their traces, and passing
    // null afterwards removes it.
    orvx_set_trace_sink([](orvx_trace_kind, const char*) {});
    // One byte over the limit, 1048577 in total, fails differently in each call: a post reports 0
    // and a send reports -1.
    EXPECT_EQ(msgPostMsgToThreadEx(peer.handle(), 0x21100, 0, 0, static_cast<int>(too_big.size()), too_big.data()), 0);
    EXPECT_EQ(msgSendMsgToThreadEx(peer.handle(), 0x21101, 0, 0, static_cast<int>(too_big.size()), too_big.data()), -1);
    orvx_set_trace_sink(nullptr);
    std::string limit(1024 * 1024, 'y');
    // Exactly 1 MiB still passes, and the reply is the message's lParam, 9. Waiting for its echo
    // before looking for the refused ids gives a wrongly sent message time to show up.
    EXPECT_EQ(msgSendMsgToThreadEx(peer.handle(), 0x21102, 0, 9, static_cast<int>(limit.size()), limit.data()), 9);
    ASSERT_TRUE(wait_echoes(0x21102, 1));
    EXPECT_TRUE(echoes_of(0x21100).empty());
    EXPECT_TRUE(echoes_of(0x21101).empty());
}

// A handle belongs to the name and not to the process behind it. It stops working when the owner
// quits or is killed, and the same value works again once a new process takes the name.
TEST_F(Ipc, LookUpFollowsTheOwnersLife) {
    HTHREAD handle;
    {
        PeerProcess peer({"peerLife"}, "peerLife");
        handle = peer.handle();
        ASSERT_NE(handle, 0u);
        // A second registration of a name held by a live process must return 0, even when it comes
        // from a different process.
        std::thread contender([] {
            EXPECT_EQ(msgRegistWorkThread("peerLife", [](msgObject&) -> LRESULT { return 0; }), 0u)
                << "held by a live process";
        });
        contender.join();
        // TM_QUIT ends the peer in the normal way, with exit code 0. The other way out, a kill
        // without any clean-up, is tried below.
        EXPECT_EQ(msgPostMsgToThread(handle, TM_QUIT, 0, 0), 1);
        EXPECT_EQ(peer.wait(), 0);
    }
    EXPECT_EQ(msgGetThreadByName("peerLife"), 0u);
    EXPECT_EQ(msgPostMsgToThread(handle, 0x22000, 0, 0), 0);
    {
        PeerProcess peer({"--echo-to", "app_ipcTest", "peerLife"}, "peerLife");
        EXPECT_EQ(peer.handle(), handle) << "the old handle reaches the new owner";
        EXPECT_EQ(msgPostMsgToThread(handle, 0x22001, 0, 0), 1);
        EXPECT_TRUE(wait_echoes(0x22001, 1));
        peer.kill();
    }
    EXPECT_EQ(msgGetThreadByName("peerLife"), 0u) << "SIGKILL leaves a stale socket";
    EXPECT_EQ(msgPostMsgToThread(handle, 0x22002, 0, 0), 0);
    // After the kill the socket file is still there, yet registering the name must succeed. The
    // thread unregisters before it ends, so the name is free again.
    std::thread again([] {
        EXPECT_NE(msgRegistWorkThread("peerLife", [](msgObject&) -> LRESULT { return 0; }), 0u)
            << "the stale name can be taken";
        msgUnregistWorkThread(0);
    });
    again.join();
}

// The peer replies with lParam, which makes the expected result visible in each call. The -5 shows
// that a negative reply passes through; -1 is also the failure value, so a real reply of -1 could
// not be told from an error.
TEST_F(Ipc, SendsReturnTheReplyOrMinusOne) {
    PeerProcess peer({"peerSend"}, "peerSend");
    ASSERT_NE(peer.handle(), 0u);
    EXPECT_EQ(msgSendMsgToThreadTimeoutEx(peer.handle(), 0x30007, 0, 1, 0, nullptr, 1000), 1);
    EXPECT_EQ(msgSendMsgToThread(peer.handle(), 0x30007, 0, -5), -5);

    PeerProcess slow({"--delay-ms", "3000", "peerSlow"}, "peerSlow");
    auto start = Clock::now();
    // The peer would answer after 3000 ms, so a return between 990 and 2000 ms can come just from
    // the 1000 ms timeout.
    EXPECT_EQ(msgSendMsgToThreadTimeoutEx(slow.handle(), 0x30007, 0, 1, 0, nullptr, 1000), -1);
    EXPECT_GE(ms_since(start), 990);
    EXPECT_LT(ms_since(start), 2000);

    // Killed during the wait: the reply channel closes at once.
    std::thread killer([&] {
        std::this_thread::sleep_for(300ms);
        slow.kill();
    });
    start = Clock::now();
    EXPECT_EQ(msgSendMsgToThreadTimeoutEx(slow.handle(), 0xB0009, 0, 1, 0, nullptr, 10000), -1);
    // The peer dies 300 ms into a wait that may last 10 s. The sender has 500 ms more to notice,
    // far less than its timeout.
    EXPECT_LT(ms_since(start), 300 + 500);
    killer.join();

    // An unknown name and a dead peer must fail without waiting. Both sends together get 200 ms
    // although each allows 1000.
    start = Clock::now();
    EXPECT_EQ(msgSendMsgToThreadTimeoutEx(msgGetThreadByName("peerNobody"), 0x30007, 0, 1, 0, nullptr, 1000), -1);
    EXPECT_EQ(msgSendMsgToThreadTimeoutEx(slow.handle(), 0x30007, 0, 1, 0, nullptr, 1000), -1) << "dead peer";
    EXPECT_LT(ms_since(start), 200);

    PeerProcess dying({"--delay-ms", "2000", "peerDying"}, "peerDying");
    std::thread killer2([&] {
        std::this_thread::sleep_for(200ms);
        dying.kill();
    });
    start = Clock::now();
    // This call takes no timeout, so the peer's death has to end it. The limit of 1500 ms is below
    // the reply delay of 2000 ms, so a return in time cannot be a late answer.
    EXPECT_EQ(msgSendMsgToThread(dying.handle(), 0x30007, 0, 1), -1);
    EXPECT_LT(ms_since(start), 1500);
    killer2.join();
}

TEST_F(Ipc, BroadcastReachesEveryLiveQueueOnce) {
    PeerProcess a({"--echo-to", "app_ipcTest", "peerBcA"}, "peerBcA");
    PeerProcess b({"--echo-to", "app_ipcTest", "peerBcB"}, "peerBcB");
    {
        PeerProcess dead({"peerBcDead"}, "peerBcDead");
        dead.kill();  // leaves a stale socket behind
    }
    int reached = msgBroadpostThreadMsg(0x10007, 3, 2);
    // The count covers the two live peers and this test's own queue. The killed peer's leftover
    // socket must not be counted.
    EXPECT_EQ(reached, 3);
    ASSERT_TRUE(wait_echoes(0x10007, 2));
    ASSERT_TRUE(echoes.wait_count(0x10007, 1));
    // The waits above return once the expected messages are in. The pause lets a duplicate arrive
    // before the exact counts are checked.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(echoes_of(0x10007).size(), 2u);
    EXPECT_EQ(echoes.received(0x10007).size(), 1u);
    EXPECT_EQ(echoes.received(0x10007)[0].wParam, 3);
    EXPECT_EQ(echoes_of(0x10007)[0].lParam, 2);
}

// The receiver stops for 50 ms after every 1000 messages, about 500 ms over the whole run. Posts
// may be held up meanwhile but must not fail or overtake each other; lParam carries the sequence
// number that proves the order.
TEST_F(Ipc, ManyPostsArriveInOrderAgainstAPausingReceiver) {
    PeerProcess peer({"--echo-to", "app_ipcTest", "--pause-every", "1000", "--pause-ms", "50", "peerFlood"},
                     "peerFlood");
    ASSERT_NE(peer.handle(), 0u);
    constexpr int kPosts = 10000;
    long long longest = 0;
    for (int i = 0; i < kPosts; ++i) {
        auto start = Clock::now();
        ASSERT_EQ(msgPostMsgToThread(peer.handle(), 0x23000, 0, i), 1) << i;
        longest = std::max(longest, ms_since(start));
    }
    EXPECT_LE(longest, 1500) << "no post blocks longer than the post wait";
    ASSERT_TRUE(wait_echoes(0x23000, kPosts, 30000ms));
    auto all = echoes_of(0x23000);
    ASSERT_EQ(all.size(), static_cast<size_t>(kPosts));
    for (int i = 0; i < kPosts; ++i) ASSERT_EQ(all[static_cast<size_t>(i)].lParam, i);
}

TEST_F(Ipc, FullReceiverFailsAfterThePostWaitAndBlocksNoOtherQueue) {
    PeerProcess stopped({"peerStopped"}, "peerStopped");
    PeerProcess other({"--echo-to", "app_ipcTest", "peerOther"}, "peerOther");
    ASSERT_NE(stopped.handle(), 0u);
    ASSERT_NE(other.handle(), 0u);
    ::kill(stopped.pid(), SIGSTOP);  // its I/O thread no longer drains the socket
    // The counter is static because the hook is a lambda without captures, which cannot reach a
    // local variable of the test.
    static std::atomic<int> full_traces{0};
    orvx_set_trace_hook([](orvx_trace_kind, const char*, int, const char* text) {
        if (std::strstr(text, "stayed full")) ++full_traces;
    });
    orvx_set_trace_sink([](orvx_trace_kind, const char*) {});
    std::string data(60 * 1024, 'f');
    int posted = 0;
    auto start = Clock::now();
    // The loop ends at the first refused post. That one has waited for room for about a second and
    // leaves a single trace, while the posts before it were taken. The limit of 100 posts of 60
    // KiB ends the loop even if the queue had no bound.
    while (posted < 100 && msgPostMsgToThreadEx(stopped.handle(), 0x27000, 0, 0, static_cast<int>(data.size()),
                                                data.data()) == 1)
        ++posted;
    EXPECT_LT(posted, 100) << "the socket queue is bounded";
    EXPECT_GE(ms_since(start), 990) << "the last post waited for room";
    EXPECT_EQ(full_traces, 1);
    // The stopped peer is still full here, so these posts show that one blocked receiver does not
    // hold up messages to another queue.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(msgPostMsgToThreadEx(other.handle(), 0x27001, 0, i, static_cast<int>(data.size()), data.data()), 1);
    EXPECT_TRUE(wait_echoes(0x27001, 20));
    ::kill(stopped.pid(), SIGCONT);
    // The hook and the sink apply to the whole process, so they are removed before the next test.
    orvx_set_trace_hook(nullptr);
    orvx_set_trace_sink(nullptr);
}

// Raw datagrams go straight to the socket of the own queue and of the peer, past the message
// functions. One has 100 bytes of a fixed pattern and the other just 3 bytes, so both wrong
// content and a short message are tried.
TEST_F(Ipc, GarbageDatagramIsDroppedAndTheQueueGoesOn) {
    static std::atomic<int> malformed{0};
    orvx_set_trace_hook([](orvx_trace_kind, const char*, int, const char* text) {
        if (std::strstr(text, "malformed")) ++malformed;
    });
    orvx_set_trace_sink([](orvx_trace_kind, const char*) {});
    PeerProcess peer({"--echo-to", "app_ipcTest", "peerGarbage"}, "peerGarbage");
    for (const char* target : {"/run/orv/q/app_ipcTest", "/run/orv/q/peerGarbage"}) {
        int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(rootfs_connect_unix(fd, target), 0);
        char garbage[100];
        std::memset(garbage, 0x5a, sizeof garbage);
        EXPECT_EQ(::send(fd, garbage, sizeof garbage, 0), 100);
        EXPECT_EQ(::send(fd, garbage, 3, 0), 3);
        ::close(fd);
    }
    // The datagrams are handled on another thread, so the test polls for up to 3 seconds. The
    // peer's traces arise in its own process and do not reach this counter.
    auto deadline = Clock::now() + 3s;
    while (malformed < 2 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(malformed, 2) << "the own queue's I/O thread traced both";
    // The peer's handling cannot be seen in the counter, so a normal message shows that its queue
    // is still working.
    EXPECT_EQ(msgPostMsgToThread(peer.handle(), 0x24000, 0, 0), 1);
    EXPECT_TRUE(wait_echoes(0x24000, 1));
    orvx_set_trace_hook(nullptr);
    orvx_set_trace_sink(nullptr);
}

// Both directories must be closed to other users, and the queue's entry must be a real socket with
// read and write for the owner. The fixture's own queue supplies that socket.
TEST_F(Ipc, RunDirectoryIsOwnerOnly) {
    struct stat st;
    ASSERT_EQ(rootfs_stat("/run/orv", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(rootfs_stat("/run/orv/q", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(rootfs_stat("/run/orv/q/app_ipcTest", &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The peer runs without access to this process's network. Queues are Unix sockets reached by a
// file path, and such paths do not belong to a network namespace, so posts and replies must work
// across it.
TEST_F(Ipc, PeerInAnotherNetworkNamespace) {
    SUPPORT_REQUIRE(::geteuid() == 0, "needs root for unshare --net");
    PeerProcess peer({"--net", ORVPEER, "--echo-to", "app_ipcTest", "peerNetns"}, "peerNetns", "unshare");
    SUPPORT_REQUIRE(peer.handle() != 0, "unshare --net is not available here");
    EXPECT_EQ(msgPostMsgToThreadEx(peer.handle(), 0x25000, 0, 4, 5, "netns"), 1);
    ASSERT_TRUE(wait_echoes(0x25000, 1));
    // The post gave a size of 5, so the data arrives without a terminator.
    EXPECT_EQ(echoes_of(0x25000)[0].extra, std::string("netns", 5));
    EXPECT_EQ(msgSendMsgToThreadTimeoutEx(peer.handle(), 0x30007, 0, 1, 0, nullptr, 2000), 1);
}

TEST(NamedMutex, ExcludesAcrossProcessesAndIsReleasedOnDeath) {
    ORV_BaseHelper::chMutex mutex;
    ASSERT_NE(mutex.OpenMutex("WRLockiniFileName"), 0);
    {
        PeerProcess holder({"--hold-mutex", "WRLockiniFileName", "peerMutex"}, "peerMutex");
        ASSERT_NE(holder.handle(), 0u);
        auto start = Clock::now();
        // The timed lock must give up with 0 after its 100 ms while the peer holds the mutex.
        EXPECT_EQ(mutex.Lock(100), 0);
        EXPECT_GE(ms_since(start), 95);
        EXPECT_LT(ms_since(start), 1000);

        std::atomic<bool> taken{false};
        // The waiter locks and unlocks in its own thread. It must still be waiting after 200 ms
        // and get the mutex once the peer is told to release it.
        std::thread waiter([&] {
            taken = mutex.Lock(-1) != 0;
            EXPECT_EQ(mutex.Unlock(), 1);
        });
        std::this_thread::sleep_for(200ms);
        EXPECT_FALSE(taken) << "Lock(-1) waits while the other process holds it";
        EXPECT_EQ(msgSendMsgToThread(holder.handle(), PEER_UNLOCK, 0, 0), 1);
        waiter.join();
        EXPECT_TRUE(taken);
    }
    PeerProcess killed({"--hold-mutex", "WRLockiniFileName", "peerMutex2"}, "peerMutex2");
    ASSERT_NE(killed.handle(), 0u);
    EXPECT_EQ(mutex.Lock(50), 0);
    killed.kill();
    // The holder had no chance to unlock, so its death alone must free the mutex. The lock taken
    // here is the first of two holds by this object.
    EXPECT_EQ(mutex.Lock(2000), 1) << "released when the holder died";
    EXPECT_EQ(mutex.Lock(0), 1) << "recursive within one object";
    EXPECT_EQ(mutex.Unlock(), 1);
    EXPECT_EQ(mutex.Unlock(), 1);
    // Two locks need two unlocks. The third has nothing to release and returns 0 instead of 1.
    EXPECT_EQ(mutex.Unlock(), 0);
}

// The block starts as 32 zero bytes, and asking for the same name again gives the same address.
// The peer then writes through its own mapping, and the text appears here without another look-up.
TEST(NamedObject, ZeroFilledAndSharedBetweenProcesses) {
    auto* block = static_cast<char*>(ORV_MsgQueueHelper::chNamedObjectManager::GetNamedObject("romTranStat", 32));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block, 32), std::string(32, '\0'));
    EXPECT_EQ(ORV_MsgQueueHelper::chNamedObjectManager::GetNamedObject("romTranStat", 32), block);
    PeerProcess peer({"peerShm"}, "peerShm");
    // Name and text travel in one buffer with a NUL between them. The size comes from sizeof, 26
    // bytes, because strlen would stop after the name.
    const char command[] = "romTranStat\0upgrading 42%";
    EXPECT_EQ(msgSendMsgToThreadEx(peer.handle(), PEER_SHM_WRITE, 0, 0, sizeof command, command), 1);
    EXPECT_STREQ(block, "upgrading 42%");
    EXPECT_EQ(ORV_MsgQueueHelper::chNamedObjectManager::GetNamedObject("bad name", 32), nullptr);

    // Found only once made, by whichever process made it, with its size; a look-up makes none.
    std::size_t size = 0;
    EXPECT_EQ(ORV_MsgQueueHelper::chNamedObjectManager::FindNamedObject("romRecvSize", &size), nullptr);
    EXPECT_FALSE(std::filesystem::exists(std::string(rootfs_root()) + "/run/orv/shm/romRecvSize"));
    // The literal is split because "\01234" would be read as the octal escape \012 followed by
    // "34".
    const char made[] = "romRecvSize\0" "1234";
    EXPECT_EQ(msgSendMsgToThreadEx(peer.handle(), PEER_SHM_WRITE, 0, 0, sizeof made, made), 1);
    const auto* found = static_cast<const char*>(ORV_MsgQueueHelper::chNamedObjectManager::FindNamedObject("romRecvSize", &size));
    ASSERT_NE(found, nullptr);
    // The size is reported by the look-up; this process did not ask for 32 bytes under that name
    // itself.
    EXPECT_EQ(size, 32u);
    EXPECT_STREQ(found, "1234");
    EXPECT_EQ(ORV_MsgQueueHelper::chNamedObjectManager::FindNamedObject("romTranStat"), block);
}

// Runs the tool through the shell and returns what it printed, using a file below the test root.
// Arguments are put in single quotes, so they may hold spaces but not a single quote. An exit
// status other than 0 fails the test.
std::string run_orvctl(std::vector<std::string> args) {
    std::string out_path = std::string(rootfs_root()) + "/orvctl.out";
    std::string command = std::string(ORVCTL);
    for (const std::string& arg : args) command += " '" + arg + "'";
    command += " > " + out_path;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(out_path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Ipc, OrvctlListsPostsAndSends) {
    PeerProcess peer({"--echo-to", "app_ipcTest", "peerCtl"}, "peerCtl");
    ASSERT_NE(peer.handle(), 0u);
    std::string listing = run_orvctl({"list"});
    // A listing line holds the name, the process id and the state, separated by tabs.
    EXPECT_NE(listing.find("peerCtl\t" + std::to_string(peer.pid()) + "\tlive"), std::string::npos) << listing;
    EXPECT_NE(listing.find("app_ipcTest\t"), std::string::npos) << listing;
    run_orvctl({"post", "peerCtl", "0x26000", "1", "2", "hello"});
    ASSERT_TRUE(wait_echoes(0x26000, 1));
    // The tool sends the text with its terminator, so "hello" arrives as 6 bytes.
    EXPECT_EQ(echoes_of(0x26000)[0].extra, std::string("hello", 6));
    // The peer's reply is the lParam it was sent, so the tool prints 77 and a newline.
    EXPECT_EQ(run_orvctl({"send", "peerCtl", "0x30007", "0", "77", "--timeout", "2000"}), "77\n");
}

}  // namespace
