// Message queues between processes, against two orvpeer processes in a temporary root:
// - PostEcho: a post to a peer that posts it back (two crossings; one post is about half).
// - PostThroughput: a batch of posts to a peer, closed by a send, which returns once the peer has
//   handled everything before it (call order is kept from one sender thread to one queue).
// - SendRoundTrip: a synchronous send answered by the peer.
// The argument is the size of the extra data (above 60 KiB it travels in a memfd).
#include <benchmark/benchmark.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "orv_msg.h"
#include "orvpeer_ids.h"
#include "peer_process.h"
#include "rootfs.h"

namespace {

constexpr MSGID kBenchMessage = 0x7B000;
const char kOwnQueue[] = "benchOrv";

LPARAM g_last_echo = -1;

LRESULT on_message(ORV_MsgQueueHelper::msgObject& msg) {
    if (msg.message == PEER_ECHO) g_last_echo = msg.lParam;
    return 0;
}

// The root, the benchmark thread's own queue (run by hand with orvx_thread_fd) and the peers;
// everything is stopped and removed when the program ends.
class Session {
public:
    Session() {
        char pattern[] = "/tmp/bench-orv-XXXXXX";
        if (!::mkdtemp(pattern)) fail("mkdtemp");
        root_ = pattern;
        ::setenv("PHONE_ROOT", root_.c_str(), 1);
        rootfs_reload();
        own_ = msgRegistWorkThread(kOwnQueue, on_message);
        if (!own_) fail("registering the own queue");
        own_fd_ = orvx_thread_fd(own_);
        echo_peer_ = std::make_unique<PeerProcess>(std::vector<std::string>{"--echo-to", kOwnQueue, "benchEcho"},
                                                   "benchEcho");
        sink_peer_ = std::make_unique<PeerProcess>(std::vector<std::string>{"benchSink"}, "benchSink");
        if (!echo_peer_->handle() || !sink_peer_->handle()) fail("starting orvpeer");
    }
    ~Session() {
        echo_peer_.reset();  // killed and reaped
        sink_peer_.reset();
        msgUnregistWorkThread(own_);
        std::filesystem::remove_all(root_);
    }

    HTHREAD echo() const { return echo_peer_->handle(); }
    HTHREAD sink() const { return sink_peer_->handle(); }

    // Runs the own queue until the echo of `tag` has arrived; false after 5 s without it.
    bool wait_echo(LPARAM tag) {
        while (g_last_echo != tag) {
            pollfd ready{own_fd_, POLLIN, 0};
            if (::poll(&ready, 1, 5000) <= 0) return false;
            orvx_dispatch_pending(own_, 64);
        }
        return true;
    }

private:
    [[noreturn]] void fail(const char* what) {
        std::fprintf(stderr, "bench_orv_ipc: %s failed\n", what);
        if (!root_.empty()) std::filesystem::remove_all(root_);
        std::exit(1);
    }

    std::string root_;
    HTHREAD own_ = 0;
    int own_fd_ = -1;
    std::unique_ptr<PeerProcess> echo_peer_;
    std::unique_ptr<PeerProcess> sink_peer_;
};

Session& session() {
    static Session instance;
    return instance;
}

// Extra-data bytes carried, shown only for the runs that carry any.
void count_bytes(benchmark::State& state, int64_t per_iteration) {
    if (per_iteration > 0) state.SetBytesProcessed(state.iterations() * per_iteration);
}

void BM_PostEcho(benchmark::State& state) {
    Session& s = session();
    std::string extra(static_cast<size_t>(state.range(0)), 'x');
    LPARAM tag = 0;
    for (auto _ : state) {
        ++tag;
        if (msgPostMsgToThreadEx(s.echo(), kBenchMessage, 0, tag, static_cast<int>(extra.size()), extra.data()) != 1 ||
            !s.wait_echo(tag)) {
            state.SkipWithError("post or echo lost");
            break;
        }
    }
    count_bytes(state, state.range(0) * 2);
}
BENCHMARK(BM_PostEcho)->Arg(0)->Arg(1024)->Arg(64 * 1024)->Arg(512 * 1024)->UseRealTime();

void BM_PostThroughput(benchmark::State& state) {
    Session& s = session();
    std::string extra(static_cast<size_t>(state.range(0)), 'x');
    constexpr int kBatch = 1000;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            if (msgPostMsgToThreadEx(s.sink(), kBenchMessage, 0, i, static_cast<int>(extra.size()), extra.data()) != 1) {
                state.SkipWithError("post refused");
                return;
            }
        }
        if (msgSendMsgToThread(s.sink(), kBenchMessage, 0, kBatch) != kBatch) {
            state.SkipWithError("closing send failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    count_bytes(state, kBatch * state.range(0));
}
BENCHMARK(BM_PostThroughput)->Arg(0)->Arg(1024)->Arg(64 * 1024)->UseRealTime();

void BM_SendRoundTrip(benchmark::State& state) {
    Session& s = session();
    std::string extra(static_cast<size_t>(state.range(0)), 'x');
    LPARAM tag = 0;
    for (auto _ : state) {
        ++tag;
        if (msgSendMsgToThreadEx(s.sink(), kBenchMessage, 0, tag, static_cast<int>(extra.size()), extra.data()) != tag) {
            state.SkipWithError("wrong reply");
            break;
        }
    }
    count_bytes(state, state.range(0));
}
BENCHMARK(BM_SendRoundTrip)->Arg(0)->Arg(1024)->Arg(64 * 1024)->UseRealTime();

}  // namespace
