// Queues between processes: one AF_UNIX datagram socket per queue under <root>/run/orv/q/, its
// name held by a flock on q/<name>.lock, and one I/O thread ("orv-io") per process that drains
// every socket into the FIFO of the owning thread.
#include "transport.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <unordered_map>

#include "rootfs.h"
#include "run_dir.h"
#include "wire.h"

namespace orv_detail {

struct QueueSocket {
    int fd = -1;
    int lock_fd = -1;
    // Weak because the record owns the socket: a strong pointer back would keep both alive for
    // good.
    std::weak_ptr<ThreadRecord> record;
    ~QueueSocket() {
        if (fd >= 0) ::close(fd);
        if (lock_fd >= 0) ::close(lock_fd);  // gives the name up
    }
};

}  // namespace orv_detail

namespace orv_ipc {

using namespace orv_detail;

namespace {

// ---- the I/O thread ------------------------------------------------------------------------

struct IoThread {
    std::mutex mutex;
    int epoll_fd = -1;
    // Epoll events carry this number and not a pointer. Numbers are not reused, so an event
    // fetched just before unwatch finds no entry, even if a new socket has taken the old one's
    // address.
    uint64_t next_key = 1;
    std::unordered_map<uint64_t, std::shared_ptr<QueueSocket>> sockets;
    std::unordered_map<QueueSocket*, uint64_t> keys;
};

IoThread& io() {
    static IoThread* instance = new IoThread;  // lives until the process ends
    return *instance;
}

void receive_all(const std::shared_ptr<QueueSocket>& socket);

void io_loop() {
    pthread_setname_np(pthread_self(), "orv-io");
    IoThread& state = io();
    epoll_event events[32];
    for (;;) {
        int n = ::epoll_wait(state.epoll_fd, events, 32, -1);
        for (int i = 0; i < n; ++i) {
            // This copy keeps the descriptor open while receive_all runs without the mutex, even
            // if unwatch drops the table's copy meanwhile.
            std::shared_ptr<QueueSocket> socket;
            {
                std::lock_guard<std::mutex> lock(state.mutex);
                auto found = state.sockets.find(events[i].data.u64);
                if (found != state.sockets.end()) socket = found->second;
            }
            if (socket) receive_all(socket);
        }
    }
}

void watch(const std::shared_ptr<QueueSocket>& socket) {
    IoThread& state = io();
    std::lock_guard<std::mutex> lock(state.mutex);
    // The first socket starts the thread. epoll_fd must be set before that, as io_loop uses it
    // without taking the mutex.
    if (state.epoll_fd < 0) {
        state.epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
        std::thread(io_loop).detach();
    }
    uint64_t key = state.next_key++;
    state.sockets.emplace(key, socket);
    state.keys.emplace(socket.get(), key);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = key;
    ::epoll_ctl(state.epoll_fd, EPOLL_CTL_ADD, socket->fd, &event);
}

void unwatch(QueueSocket* socket) {
    IoThread& state = io();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto key = state.keys.find(socket);
    if (key == state.keys.end()) return;
    ::epoll_ctl(state.epoll_fd, EPOLL_CTL_DEL, socket->fd, nullptr);
    state.sockets.erase(key->second);
    state.keys.erase(key);
}

// ---- replies ---------------------------------------------------------------------------------

// The receiver's end of a send's reply channel: one 8-byte value, or EOF when dropped.
struct RemoteReply : Channel {
    explicit RemoteReply(int fd_) : fd(fd_) {}
    ~RemoteReply() override { close_once(); }
    void reply(LRESULT value) override {
        std::lock_guard<std::mutex> lock(mutex);
        // The first reply or drop wins: it sets fd to -1, and later calls, the destructor's among
        // them, find nothing to do.
        if (fd < 0) return;
        int64_t wire = value;
        // A sender that gave up or died makes this fail; the reply is discarded.
        (void)::send(fd, &wire, sizeof wire, MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(fd);
        fd = -1;
    }
    void drop() override { close_once(); }
    void close_once() {
        std::lock_guard<std::mutex> lock(mutex);
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    std::mutex mutex;
    int fd;
};

// ---- receiving -------------------------------------------------------------------------------

void close_fds(const int* fds, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (fds[i] >= 0) ::close(fds[i]);
}

// Reads the sealed memfd of a large extra into a block of its own.
std::shared_ptr<const Extra> extra_from_memfd(int fd, std::size_t size) {
    struct stat st;
    // The seals must rule out a later change by the sender: shrinking the file during the copy
    // would raise SIGBUS here, and writing could alter bytes halfway. A descriptor that cannot
    // carry seals gives -1 and is refused too.
    int seals = ::fcntl(fd, F_GET_SEALS);
    if (::fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) < size || seals < 0 ||
        (seals & (F_SEAL_WRITE | F_SEAL_SHRINK)) != (F_SEAL_WRITE | F_SEAL_SHRINK))
        return nullptr;
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) return nullptr;
    auto extra = std::make_shared<Extra>(mapped, size);
    ::munmap(mapped, size);
    return extra;
}

// Returns true so that receive_one can pass it on: the bad datagram is used up, and receive_all
// goes on with the next.
bool drop_malformed(const char* why) {
    std::string text = std::string("malformed datagram dropped: ") + why;
    trace(text.c_str());
    return true;
}

// Takes one datagram off the socket into the owner's FIFO; false when none is left.
bool receive_one(const std::shared_ptr<QueueSocket>& socket, std::vector<char>& buffer) {
    iovec iov{buffer.data(), buffer.size()};
    // Has room for four descriptors, where a valid datagram carries two at most. If more arrive,
    // the kernel sets MSG_CTRUNC and the datagram is dropped below.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t got = ::recvmsg(socket->fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    // A signal counts as "try again"; any other error, usually EAGAIN on an empty socket, ends the
    // drain.
    if (got < 0) return errno == EINTR;

    // From here on the received descriptors belong to this process, so each way out must close
    // them or hand them to an owner.
    int fds[4];
    std::size_t nfds = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count && nfds < 4; ++i) std::memcpy(&fds[nfds++], CMSG_DATA(c) + i * sizeof(int), sizeof(int));
    }
    if (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) {
        close_fds(fds, nfds);
        return drop_malformed("truncated");
    }
    WireHeader header;
    if (static_cast<std::size_t>(got) < sizeof header) {
        close_fds(fds, nfds);
        return drop_malformed("too short");
    }
    std::memcpy(&header, buffer.data(), sizeof header);
    bool is_send = header.kind == kWireSend;
    // A post with inline extra brings no descriptor, a send brings its reply socket, and a memfd
    // adds one more: a send with a large extra must bring exactly 2. The reply socket comes first
    // and the memfd last, the order in which transmit packs them.
    std::size_t expected_fds = (is_send ? 1 : 0) + (header.extra_mode == kExtraMemfd ? 1 : 0);
    bool known_kind = header.kind == kWirePost || is_send || header.kind == kWireBroadcast;
    // With a memfd the datagram is the bare header and extra_size is checked against the limit.
    // Inline, an extra_size of 100 needs exactly 100 bytes after the header. An unknown extra_mode
    // fails here as well.
    bool sizes_fit = header.extra_mode == kExtraMemfd
                         ? static_cast<std::size_t>(got) == sizeof header && header.extra_size <= settings().max_extra
                         : header.extra_mode == kExtraInline &&
                               static_cast<std::size_t>(got) == sizeof header + header.extra_size;
    if (header.magic != kWireMagic || header.version != kWireVersion || !known_kind || !sizes_fit ||
        nfds != expected_fds) {
        close_fds(fds, nfds);
        return drop_malformed("bad header");
    }
    Entry entry;
    entry.id = header.id;
    entry.wParam = static_cast<WPARAM>(header.wparam);
    entry.lParam = static_cast<LPARAM>(header.lparam);
    if (header.extra_mode == kExtraMemfd) {
        entry.extra = extra_from_memfd(fds[nfds - 1], header.extra_size);
        ::close(fds[nfds - 1]);
        if (!entry.extra) {
            if (is_send) ::close(fds[0]);
            return drop_malformed("unusable extra-data memfd");
        }
    } else if (header.extra_size > 0) {
        entry.extra = std::make_shared<Extra>(buffer.data() + sizeof header, header.extra_size);
    }
    // The channel takes over the reply socket: if the entry dies unanswered, the destructor closes
    // the socket and the sender stops waiting.
    if (is_send) entry.reply = std::make_shared<RemoteReply>(fds[0]);

    // When the queue went away meanwhile the entry is dropped; its reply channel closes (EOF).
    if (RecordPtr record = socket->record.lock()) push(record, std::move(entry));
    return true;
}

void receive_all(const std::shared_ptr<QueueSocket>& socket) {
    // Fits the header and the largest inline extra; a datagram longer than the buffer comes back
    // with MSG_TRUNC.
    std::vector<char> buffer(sizeof(WireHeader) + settings().inline_extra + 1);
    while (receive_one(socket, buffer)) {
    }
}

// ---- sending ---------------------------------------------------------------------------------

struct Outgoing {
    WireHeader header{};
    // Points into the entry's extra without owning it, so the entry must stay alive until the
    // datagram is sent.
    const void* inline_data = nullptr;
    int memfd = -1;
    ~Outgoing() {
        if (memfd >= 0) ::close(memfd);
    }
};

bool prepare(Outgoing& out, WireKind kind, const Entry& entry) {
    std::size_t size = entry.extra ? entry.extra->size() : 0;
    if (size > settings().max_extra) return false;
    WireHeader& h = out.header;
    h.magic = kWireMagic;
    h.version = kWireVersion;
    h.kind = kind;
    h.id = entry.id;
    h.wparam = entry.wParam;
    h.lparam = entry.lParam;
    h.extra_size = static_cast<uint32_t>(size);
    h.sender_pid = ::getpid();
    h.sender_tid = static_cast<int32_t>(::syscall(SYS_gettid));
    // The header starts zeroed and the last byte is not written, so a name that gets cut still
    // ends in NUL. A thread without a record leaves the field empty.
    if (RecordPtr self = current()) std::strncpy(h.sender_queue, self->name.c_str(), sizeof h.sender_queue - 1);
    if (size <= settings().inline_extra) {
        h.extra_mode = kExtraInline;
        out.inline_data = size ? entry.extra->data() : nullptr;
        return true;
    }
    h.extra_mode = kExtraMemfd;
    out.memfd = ::memfd_create("orv-extra", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (out.memfd < 0) return false;
    const char* bytes = static_cast<const char*>(entry.extra->data());
    std::size_t written = 0;
    while (written < size) {
        ssize_t n = ::write(out.memfd, bytes + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    // Sealing has to come after the writes, which it forbids, and before sending, since
    // extra_from_memfd refuses an unsealed file. The seals also let one memfd serve several
    // receivers of a broadcast.
    return ::fcntl(out.memfd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
}

enum class SendResult { Sent, Gone, Busy, Failed };

// Removes the files of a queue whose owner is dead (its lock can be taken).
void remove_stale(const std::string& name) {
    // Holding the lock keeps a new owner from binding the name while the old socket file is
    // removed. If the lock is taken, the queue has an owner and its socket file stays. The lock
    // file itself is left in place.
    int lock_fd = rootfs_open(run_dir::lock_path(name).c_str(), O_RDWR, 0);
    if (lock_fd < 0) {
        rootfs_unlink(run_dir::socket_path(name).c_str());
        return;
    }
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) rootfs_unlink(run_dir::socket_path(name).c_str());
    ::close(lock_fd);
}

// One datagram to the queue's socket, retried with back-off while the receiver's socket is full.
SendResult transmit(const std::string& name, const Outgoing& out, int reply_fd) {
    rootfs::UnixAddress address(run_dir::socket_path(name));
    if (!address.valid()) return SendResult::Failed;
    iovec iov[2] = {{const_cast<WireHeader*>(&out.header), sizeof out.header},
                    {const_cast<void*>(out.inline_data), out.inline_data ? out.header.extra_size : 0}};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 2)];
    int fds[2];
    std::size_t nfds = 0;
    if (reply_fd >= 0) fds[nfds++] = reply_fd;
    if (out.memfd >= 0) fds[nfds++] = out.memfd;
    msghdr msg{};
    msg.msg_name = const_cast<sockaddr*>(address.addr());
    msg.msg_namelen = address.size();
    msg.msg_iov = iov;
    msg.msg_iovlen = out.inline_data ? 2 : 1;
    if (nfds) {
        msg.msg_control = control;
        // Must be set before CMSG_FIRSTHDR, which returns null when the length cannot hold a
        // header.
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * nfds);
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * nfds);
        std::memcpy(CMSG_DATA(c), fds, sizeof(int) * nfds);
    }
    // A socket per datagram: queued datagrams are charged to the sending socket, so one shared
    // socket would let a receiver that stopped reading block the posts to every other queue.
    int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return SendResult::Failed;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{sock};
    auto deadline = Clock::now() + std::chrono::milliseconds(settings().post_block_ms);
    int pause_us = 100;
    for (;;) {
        if (::sendmsg(sock, &msg, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) return SendResult::Sent;
        int error = errno;
        if (error == EINTR) continue;
        if (error == ECONNREFUSED || error == ENOENT || error == ENOTSOCK) {
            remove_stale(name);
            return SendResult::Gone;
        }
        if (error != EAGAIN && error != EWOULDBLOCK && error != ENOBUFS) return SendResult::Failed;
        // Checked only after an attempt, so even a post_block_ms of 0 tries once. The pauses run
        // 100, 200, 400 and so on up to 12800 microseconds, then stay at 20000.
        if (Clock::now() >= deadline) return SendResult::Busy;
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us));
        pause_us = std::min(pause_us * 2, 20000);
    }
}

int post_as(WireKind kind, const std::string& name, const Entry& entry) {
    Outgoing out;
    if (!prepare(out, kind, entry)) {
        trace("message to another process not sent: extra data refused");
        return 0;
    }
    SendResult result = transmit(name, out, -1);
    if (result == SendResult::Busy) trace("post dropped: the receiving queue stayed full");
    return result == SendResult::Sent ? 1 : 0;
}

// Waits for the reply on `fd` while answering sends to the caller's own queue.
LRESULT wait_remote_reply(int fd, int timeout_ms) {
    int limit = settings().send_wait_limit_ms;
    // A positive limit caps the wait: with 5000, both -1 and 8000 become 5000, while 300 stays.
    // With a limit of 0, -1 means waiting without end.
    if (timeout_ms < 0 || (limit > 0 && timeout_ms > limit)) timeout_ms = limit > 0 ? limit : -1;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    RecordPtr self = current();
    LRESULT result = -1;
    for (;;) {
        // Polling the caller's own queue too keeps two threads that send to each other from
        // blocking: each can answer the other's send while it waits for its own reply.
        pollfd polls[2] = {{fd, POLLIN, 0}, {self ? self->event_fd : -1, POLLIN, 0}};
        int wait = -1;
        if (timeout_ms >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // A timeout of 0 ends here before the first poll, with -1 as the result.
            if (left <= 0) break;
            wait = static_cast<int>(left);
        }
        int n = ::poll(polls, self ? 2 : 1, wait);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (n == 0) continue;  // the deadline check above ends the wait
        if (polls[0].revents) {
            int64_t value;
            ssize_t got = ::recv(fd, &value, sizeof value, MSG_WAITALL);
            if (got == static_cast<ssize_t>(sizeof value)) result = static_cast<LRESULT>(value);
            break;  // a value, or EOF: the message was dropped
        }
        if (self && polls[1].revents) {
            uint64_t count;
            // Reading resets the event counter, or poll would return at once each time. It comes
            // before the sends are taken, so that a signal raised afterwards is kept for the next
            // poll.
            if (::read(self->event_fd, &count, sizeof count) < 0) count = 0;
            Entry incoming;
            for (;;) {
                {
                    std::lock_guard<std::mutex> lock(self->mutex());
                    if (!take_send(*self, incoming)) break;
                }
                deliver(self, incoming);
            }
        }
    }
    if (self) {
        // The loop or an external poller may rely on the descriptor for entries still queued.
        std::lock_guard<std::mutex> lock(self->mutex());
        if (!self->fifo.empty()) self->signal();
    }
    return result;
}

}  // namespace

// True means the queue can be used, perhaps only inside this process; false means the name is
// taken or a file or socket could not be made. On false the local socket object closes what was
// opened, which also frees the lock.
bool claim(ThreadRecord& record) {
    if (!run_dir::ensure()) {
        trace("run directory unusable; the queue stays local to this process");
        return true;
    }
    const std::string& name = record.name;
    auto socket = std::make_shared<QueueSocket>();
    socket->lock_fd = rootfs_open(run_dir::lock_path(name).c_str(), O_RDWR | O_CREAT, 0600);
    if (socket->lock_fd < 0) return false;
    // A stale-file clean-up may hold the lock for a moment; a live owner holds it for good.
    bool locked = false;
    // Tries 20 times with 2 ms between, about 40 ms in all, before the name counts as taken.
    for (int attempt = 0; attempt < 20 && !locked; ++attempt) {
        locked = ::flock(socket->lock_fd, LOCK_EX | LOCK_NB) == 0;
        if (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!locked) return false;
    std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(socket->lock_fd, 0) != 0 || ::pwrite(socket->lock_fd, pid.data(), pid.size(), 0) < 0) {
        // The pid is for orvctl only.
    }
    std::string path = run_dir::socket_path(name);
    // A socket file left by a dead owner would make bind fail with EADDRINUSE. Holding the lock
    // means no live owner is using it.
    rootfs_unlink(path.c_str());
    socket->fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket->fd < 0 || rootfs_bind_unix(socket->fd, path.c_str()) != 0) return false;
    rootfs_chmod(path.c_str(), 0600);
    socket->record = record.shared_from_this();
    record.socket = socket;
    // Comes last, because the I/O thread may receive at once and needs socket->record to be set.
    watch(socket);
    return true;
}

void release(ThreadRecord& record) {
    // Moving leaves record.socket null, so a second release, or one for a queue that stayed local,
    // does nothing. This pointer also keeps the lock held while the file is unlinked, so a new
    // owner's socket cannot be removed by mistake.
    std::shared_ptr<QueueSocket> socket = std::move(record.socket);
    if (!socket) return;
    unwatch(socket.get());
    rootfs_unlink(run_dir::socket_path(record.name).c_str());
    // Datagrams still in the socket are dropped with it: their reply channels close (EOF).
}

bool remote_live(const std::string& name) {
    int probe = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    // Connecting a datagram socket sends no message; it fails when no process has the path bound,
    // as with a file left behind.
    bool live = rootfs_connect_unix(probe, run_dir::socket_path(name).c_str()) == 0;
    ::close(probe);
    return live;
}

int post(const std::string& name, const Entry& entry) { return post_as(kWirePost, name, entry); }

LRESULT send(const std::string& name, const Entry& entry, int timeout_ms) {
    Outgoing out;
    if (!prepare(out, kWireSend, entry)) {
        trace("send to another process refused: extra data");
        return -1;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    // The receiver gets its own copy of pair[1]. This process closes its copy right after, or the
    // wait would never see EOF when the receiver drops the message or dies.
    SendResult result = transmit(name, out, pair[1]);
    ::close(pair[1]);
    LRESULT reply = result == SendResult::Sent ? wait_remote_reply(pair[0], timeout_ms) : -1;
    ::close(pair[0]);
    return reply;
}

int broadcast(const Entry& entry) {
    Outgoing out;
    if (!prepare(out, kWireBroadcast, entry)) return 0;
    int reached = 0;
    // The names are a snapshot, so transmit may remove stale socket files during the loop. Queues
    // are served one after another, and a full one can hold up the rest for about post_block_ms.
    for (const std::string& name : run_dir::queue_names()) {
        if (find(handle_for(name))) continue;  // local queues got it directly
        reached += transmit(name, out, -1) == SendResult::Sent ? 1 : 0;
    }
    return reached;
}

}  // namespace orv_ipc

int orvx_dump(FILE* out) {
    int live_count = 0;
    for (const std::string& name : run_dir::queue_names()) {
        char pid[32] = "?";
        int fd = rootfs_open(run_dir::lock_path(name).c_str(), O_RDONLY, 0);
        if (fd >= 0) {
            ssize_t got = ::read(fd, pid, sizeof pid - 1);
            // "?" stays only if the lock file cannot be opened; an empty file or a failed read
            // gives an empty string. Reading at most 31 bytes leaves room for the NUL.
            pid[got > 0 ? got : 0] = '\0';
            if (char* end = std::strchr(pid, '\n')) *end = '\0';
            ::close(fd);
        }
        bool live = orv_detail::find(orv_detail::handle_for(name)) || orv_ipc::remote_live(name);
        live_count += live;
        std::fprintf(out, "%s\t%s\t%s\n", name.c_str(), pid, live ? "live" : "stale");
    }
    return live_count;
}
