// The scripted XMPP client: one session at a time, its pushes made by a thread of its own.
#include "xmppclient.h"

#include <dirent.h>

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "orv_thread.h"
#include "rootfs.h"

namespace {

// Plays a scripted XMPP session: requests are answered from files, and pushes pass through a queue
// that a thread started by xmpp_open empties. Opening ends an earlier session first; xmpp_close
// and xmppx_reset end it as well. One mutex guards the shared Client, but it is released while a
// callback runs and while a thread is joined, because both may need it on the other side. The one
// condition variable tells the thread of new work and xmppx_flush of finished work.
constexpr char kAddressBook[] = "/run/xmppclient/addressbook.xml";
constexpr char kCardDir[] = "/run/xmppclient/vcard/";
constexpr char kPresenceDir[] = "/run/xmppclient/presence";

struct Push {
    bool presence;
    std::string stanza;
};

struct Client {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Push> pushes;    // queued for the client's thread
    bool pushing = false;       // the thread is making a push
    bool up = false;
    bool stopping = false;
    xmpp_push_callback push = nullptr;
    xmpp_push_callback push_presence = nullptr;
    // The caller's record, not a copy: it has to live until the session ends, since close_locked
    // writes to it.
    _XMPP_CONN* connection = nullptr;
    std::thread thread;
    std::set<int> failures;
    std::vector<std::string> journal;
    std::string open_thread;
};

Client& client() {
    // Never destroyed, so a client thread still running at program exit does not lose its mutex
    // and queue.
    static Client* instance = new Client;
    return *instance;
}

void serve() {
    Client& c = client();
    std::unique_lock<std::mutex> lock(c.mutex);
    for (;;) {
        c.changed.wait(lock, [&] { return c.stopping || !c.pushes.empty(); });
        // The queue is tested and not the stop flag: the wait ends with an empty queue only when
        // stopping.
        if (c.pushes.empty()) return;  // stopping with nothing left
        Push next = std::move(c.pushes.front());
        c.pushes.pop_front();
        xmpp_push_callback callback = next.presence ? c.push_presence : c.push;
        // Set before the lock is released, so that xmppx_flush does not take the empty queue for
        // finished work while the callback still runs.
        c.pushing = true;
        // The callback runs without the lock, so it may make requests or close the session itself.
        lock.unlock();
        if (callback) callback(next.stanza.data(), static_cast<int>(next.stanza.size()));
        lock.lock();
        c.pushing = false;
        c.changed.notify_all();
    }
}

// Under the lock: ends the session and gives back its thread for joining.
std::thread close_locked(Client& c) {
    // The owner can read this word without the client's mutex, hence the atomic store.
    if (c.connection) __atomic_store_n(&c.connection->word[XMPP_CONN_UP_WORD], 0, __ATOMIC_SEQ_CST);
    c.up = false;
    c.connection = nullptr;
    c.stopping = true;
    // Pushes still queued are dropped; one already in its callback runs to its end.
    c.pushes.clear();
    c.changed.notify_all();
    // Moving the thread out leaves the member empty, which xmpp_open needs, as assigning over a
    // joinable std::thread ends the program. The caller has to release the lock before joining,
    // because serve takes it again to see the stop.
    return std::move(c.thread);
}

void join(std::thread thread) {
    // A callback that closes the session runs on the very thread to be joined. A thread cannot
    // wait for itself, so it is detached and ends after the callback returns.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
    else if (thread.joinable()) thread.detach();
}

bool read_file(const std::string& logical, std::string& content) {
    std::ifstream in(rootfs::map(logical), std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    content = text.str();
    return true;
}

// The presence stanzas of the script, in name order.
std::vector<std::string> presence_stanzas() {
    std::vector<std::string> names;
    if (DIR* dir = opendir(rootfs::map(kPresenceDir).c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
        closedir(dir);
    }
    // readdir promises no order. The sort compares characters and not numbers: "10.xml" comes
    // before "2.xml".
    std::sort(names.begin(), names.end());
    std::vector<std::string> stanzas;
    for (const std::string& name : names) {
        std::string text;
        if (read_file(std::string(kPresenceDir) + "/" + name, text)) stanzas.push_back(text);
    }
    return stanzas;
}

void answer_with(const std::string& text, char** answer, int* length) {
    // Uses malloc because the caller releases the answer with free(). The terminating NUL is extra
    // and not counted: "abc" takes 4 bytes and reports length 3.
    char* copy = static_cast<char*>(malloc(text.size() + 1));
    if (!copy) return;
    memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    *answer = copy;
    *length = static_cast<int>(text.size());
}

// A contact id as a file name: none with "/" or starting with ".".
bool plain_name(const std::string& id) { return !id.empty() && id[0] != '.' && id.find('/') == std::string::npos; }

}  // namespace

extern "C" int xmpp_open(_XMPP_CONN* connection, const _XMPP_CONN_INFO* parameters) {
    if (!connection || !parameters) return -1;
    Client& c = client();
    std::unique_lock<std::mutex> lock(c.mutex);
    std::thread old = close_locked(c);
    // Joining under the lock would deadlock, since the old thread needs it to finish.
    lock.unlock();
    join(std::move(old));
    lock.lock();
    // Written before the failure test, so a refused sign-in is in the journal too.
    c.journal.push_back(std::string("open ") + (parameters->jid ? parameters->jid : ""));
    ORV_MsgQueueHelper::chThreadLocal* self = ORV_MsgQueueHelper::chProcessLocal::GetCurrentLocalThread();
    c.open_thread = self ? self->GetThreadName() : "";
    // By now the earlier session is closed, so a scripted failure leaves the client signed out.
    if (c.failures.count(0)) return -1;
    // Has to be cleared before the lock is released, or the new thread would find an empty queue
    // with the flag set and return at once.
    c.stopping = false;
    c.up = true;
    c.connection = connection;
    c.push = parameters->push;
    c.push_presence = parameters->push_presence;
    c.thread = std::thread(serve);
    __atomic_store_n(&connection->word[XMPP_CONN_UP_WORD], 1, __ATOMIC_SEQ_CST);
    return 0;
}

extern "C" int xmpp_close(_XMPP_CONN* connection) {
    if (!connection) return -1;
    Client& c = client();
    std::unique_lock<std::mutex> lock(c.mutex);
    c.journal.push_back("close");
    __atomic_store_n(&connection->word[XMPP_CONN_UP_WORD], 0, __ATOMIC_SEQ_CST);
    // Closing a record that is not the current one clears its word and succeeds without touching
    // the running session.
    if (c.connection != connection) return 0;
    std::thread old = close_locked(c);
    lock.unlock();
    join(std::move(old));
    return 0;
}

extern "C" int xmpp_request(_XMPP_CONN* connection, int code, char** answer, int* length, ...) {
    if (!connection || !answer || !length) return -1;
    *answer = nullptr;
    *length = 0;
    std::string argument;
    va_list args;
    va_start(args, length);
    // The code alone decides how the extra argument is read, so a caller has to pass exactly an
    // int or a const char* for these two codes.
    if (code == XMPP_REQ_OWN_PRESENCE) {
        argument = std::to_string(va_arg(args, int));
    } else if (code == XMPP_REQ_VCARD) {
        const char* id = va_arg(args, const char*);
        argument = id ? id : "";
    }
    va_end(args);

    Client& c = client();
    std::lock_guard<std::mutex> lock(c.mutex);
    char line[32];
    snprintf(line, sizeof line, "request 0x%08x", static_cast<unsigned>(code));
    c.journal.push_back(argument.empty() ? std::string(line) : std::string(line) + " " + argument);
    // Comes after the journal entry, so requests refused while signed out or by a scripted failure
    // are recorded as well.
    if (!c.up || c.connection != connection || c.failures.count(code)) return -1;
    std::string text;
    switch (code) {
        case XMPP_REQ_ALL_PRESENCE:
            // All stanzas are queued under one lock, so a stanza from xmppx_push cannot land
            // between them. The answer itself stays null with length 0.
            for (std::string& stanza : presence_stanzas()) c.pushes.push_back({true, std::move(stanza)});
            c.changed.notify_all();
            return 0;
        case XMPP_REQ_ADDRESSBOOK:
            if (!read_file(kAddressBook, text)) return -1;
            answer_with(text, answer, length);
            return 0;
        case XMPP_REQ_VCARD:
            if (!plain_name(argument) || !read_file(kCardDir + argument + ".xml", text)) return -1;
            answer_with(text, answer, length);
            return 0;
        case XMPP_REQ_OWN_PRESENCE:
            return 0;
        default:
            return -1;
    }
}

void xmppx_set_failure(int code, bool fail) {
    Client& c = client();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (fail) c.failures.insert(code);
    else c.failures.erase(code);
}

bool xmppx_push(bool presence, const std::string& stanza) {
    Client& c = client();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!c.up) return false;
    c.pushes.push_back({presence, stanza});
    c.changed.notify_all();
    return true;
}

void xmppx_flush() {
    Client& c = client();
    std::unique_lock<std::mutex> lock(c.mutex);
    // The end of the session also ends the wait. Not to be called from a push callback, which
    // would wait for itself to finish.
    c.changed.wait(lock, [&] { return !c.up || (c.pushes.empty() && !c.pushing); });
}

std::vector<std::string> xmppx_journal() {
    Client& c = client();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.journal;
}

void xmppx_reset() {
    Client& c = client();
    std::unique_lock<std::mutex> lock(c.mutex);
    std::thread old = close_locked(c);
    c.journal.clear();
    c.failures.clear();
    c.open_thread.clear();
    xmppx_set_job_request_type(0);
    lock.unlock();
    join(std::move(old));
}

std::string xmppx_open_thread() {
    Client& c = client();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.open_thread;
}
