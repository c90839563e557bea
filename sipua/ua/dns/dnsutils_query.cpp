// Queries of the DNS query layer: the c-ares channel of one run, its wait loop, and the four
// lookups with their caches.
#include <ares.h>
#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "rootfs.h"
#include "slog/slog.h"
#include "stack/engine/core_port.h"
#include "ua/dns/dnsutils.h"

namespace {

constexpr int kInitialTimeoutMs = 3000;
constexpr int kInitialTries = 3;
constexpr int kDefaultTimeoutMs = 5000;  // for a negative setting
constexpr int kDefaultTries = 4;
constexpr const char* kResolvConf = "/etc/resolv.conf";

// The settings are shared by all runs. A run reads them once at its start, so a change affects
// later runs and not one already waiting.
std::atomic<int> g_timeout_ms{kInitialTimeoutMs};
std::atomic<int> g_tries{kInitialTries};
std::atomic<dnsutils_channel_hook_fn> g_channel_hook{nullptr};

// A channel with the program's time-out and tries that reads the resolver configuration through
// the file-system root; 0, or -2 with the log line.
int open_channel(ares_channel* channel, int timeout_ms, int tries) {
    char resolv_conf[PATH_MAX];
    // c-ares would otherwise read the system's own path; the mapped path makes it follow the
    // configured root.
    if (rootfs_map(kResolvConf, resolv_conf, sizeof resolv_conf) != 0) {
        slog_print(SLOG_MODULE_DNS, SLOG_LEVEL_ERROR, "[DNS] ares_init_options: %s\n", std::strerror(errno));
        return DNSUTILS_BAD_PARAMETER;
    }
    ares_options options{};
    options.flags = ARES_FLAG_NOALIASES;
    options.timeout = timeout_ms;
    options.tries = tries;
    options.resolvconf_path = resolv_conf;
    // c-ares reads only the option fields named in this mask, so a new field needs its bit here.
    // ARES_OPT_TIMEOUTMS also makes the time-out count in milliseconds instead of seconds.
    const int mask = ARES_OPT_FLAGS | ARES_OPT_TRIES | ARES_OPT_TIMEOUTMS | ARES_OPT_RESOLVCONF;
    const int status = ares_init_options(channel, &options, mask);
    if (status != ARES_SUCCESS) {
        slog_print(SLOG_MODULE_DNS, SLOG_LEVEL_ERROR, "[DNS] ares_init_options: %s\n", ares_strerror(status));
        return DNSUTILS_BAD_PARAMETER;
    }
    // The hook sees a fully initialized channel before the first question is sent. It is loaded
    // once into a local, so a concurrent change cannot make it null between the test and the call.
    if (dnsutils_channel_hook_fn hook = g_channel_hook.load()) hook(*channel);
    return DNSUTILS_SUCCESS;
}

// Runs the channel until no socket is left; 0, or -3 when the wait fails. poll() instead of
// select(), so that a descriptor above FD_SETSIZE is waited on like any other.
int wait_for_answers(ares_channel channel) {
    for (;;) {
        ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
        // The sockets are asked for anew in each round, because processing can open, close or
        // replace them, for instance on a retry.
        const int bits = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
        pollfd fds[ARES_GETSOCK_MAXNUM];
        nfds_t count = 0;
        for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
            short events = 0;
            if (ARES_GETSOCK_READABLE(bits, i)) events |= POLLIN;
            if (ARES_GETSOCK_WRITABLE(bits, i)) events |= POLLOUT;
            if (events != 0) fds[count++] = pollfd{sockets[i], events, 0};
        }
        // c-ares has no socket left to wait on, so the questions are finished.
        if (count == 0) return DNSUTILS_SUCCESS;
        timeval limit{};
        timeval* wait = ares_timeout(channel, nullptr, &limit);
        // Microseconds are rounded up: 2 s and 500001 us give 2501 ms. Rounding down could turn a
        // short rest into 0 and make the loop spin until the time-out is due. Without a pending
        // time-out the wait is one second.
        const long wait_ms = wait != nullptr ? wait->tv_sec * 1000L + (wait->tv_usec + 999) / 1000 : 1000L;
        const int ready = poll(fds, count, static_cast<int>(wait_ms));
        if (ready < 0) {
            // A signal only interrupted the wait; the next round computes the sockets and the
            // remaining time again.
            if (errno == EINTR) continue;
            slog_print(SLOG_MODULE_DNS, SLOG_LEVEL_ERROR, "select: %s\n", std::strerror(errno));
            return DNSUTILS_SELECT_ERROR;
        }
        for (nfds_t i = 0; i < count && ready > 0; ++i) {
            const short got = fds[i].revents;
            if (got == 0) continue;
            // Errors and hang-ups count as readable and writable, so that c-ares touches the
            // socket and notices the failure itself.
            const bool readable = (got & (POLLIN | POLLERR | POLLHUP)) != 0;
            const bool writable = (got & (POLLOUT | POLLERR | POLLHUP)) != 0;
            ares_process_fd(channel, readable ? fds[i].fd : ARES_SOCKET_BAD, writable ? fds[i].fd : ARES_SOCKET_BAD);
        }
        ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // time-outs and retries
    }
}

// Asks every name (null-terminated, at most DNSUTILS_MULTI_NAMES) of the type in one run; the
// answers go through the context, the A answer of name i into ctx->a[i]. 0 when some answer
// held an answer record, else -1; -2 or -3 for a failed set-up or wait.
int run_query(int type, const char* const* names, dnsutils_query_ctx_t* ctx) {
    int timeout_ms = 0, tries = 0;
    dnsutils_get_options(&timeout_ms, &tries);
    slog_print(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "[DNS] set DNS timeout=%d, tries=%d\n", timeout_ms, tries);
    ares_channel channel = nullptr;
    if (const int opened = open_channel(&channel, timeout_ms, tries); opened != DNSUTILS_SUCCESS) return opened;
    // Set before the first ares_query, which may call back before it returns; setting it later
    // could wipe out an answer's 0.
    ctx->answered = 1;
    // The SRV entry needs its query name before the answer arrives, because cache_answer stores it
    // under that name. For a NAPTR query it is the scratch entry of the caller.
    if (ctx->srv->query_name[0] == '\0' && (type == DNSUTILS_TYPE_SRV || type == DNSUTILS_TYPE_NAPTR)) {
        std::snprintf(ctx->srv->query_name, sizeof ctx->srv->query_name, "%s", names[0]);
        std::snprintf(ctx->srv->domain, sizeof ctx->srv->domain, "%s", ctx->domain);
    }
    // c-ares holds pointers to these elements until each callback has run, so the array must
    // outlive ares_destroy below.
    dnsutils_answer_arg_t shares[DNSUTILS_MULTI_NAMES];
    for (int i = 0; i < DNSUTILS_MULTI_NAMES && names[i] != nullptr; ++i) {
        // An overlong name is skipped but keeps its index, so the answers of the other names stay
        // in their places and its own stays empty.
        if (std::strlen(names[i]) > DNSUTILS_NAME_MAX) continue;
        if (type == DNSUTILS_TYPE_A || type == DNSUTILS_TYPE_AAAA)
            slog_print(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "[DNS] About to query '%s' IN A/AAAA\n", names[i]);
        shares[i] = dnsutils_answer_arg_t{ctx, &ctx->a[i]};
        ares_query(channel, names[i], DNSUTILS_CLASS_IN, type, dnsutils_on_answer, &shares[i]);
    }
    const int waited = wait_for_answers(channel);
    ares_destroy(channel);  // ends the questions still open; their callbacks run here
    // Checked only after the channel is destroyed, so a failed wait does not leak it.
    if (waited != DNSUTILS_SUCCESS) return waited;
    return ctx->answered == 0 ? DNSUTILS_SUCCESS : DNSUTILS_QUERY_ERROR;
}

bool is_empty(const char* text) { return text == nullptr || text[0] == '\0'; }

// An answer whose records gave nothing to use (only a CNAME, say, or broken records) is no
// success: the caller goes on as without an answer.
int unless_empty(int result, bool stored) {
    // Only a success is turned into an error; failures of the set-up or the wait pass through with
    // their own code.
    return result == DNSUTILS_SUCCESS && !stored ? DNSUTILS_QUERY_ERROR : result;
}

}  // namespace

// The one clock of this layer: expiries are computed from it and compared with it, so both sides
// use the same unit and origin.
int sipua_dns_now() { return core_getsystemtime(nullptr); }

void dnsutils_set_options(int timeout_ms, int tries) {
    // Only negative values select the defaults; a 0 is stored as it is.
    g_timeout_ms.store(timeout_ms < 0 ? kDefaultTimeoutMs : timeout_ms);
    g_tries.store(tries < 0 ? kDefaultTries : tries);
}

void dnsutils_get_options(int* timeout_ms, int* tries) {
    *timeout_ms = g_timeout_ms.load();
    *tries = g_tries.load();
}

void dnsutils_set_channel_hook(dnsutils_channel_hook_fn hook) { g_channel_hook.store(hook); }

const char* dnsutils_result_text(int code) {
    switch (code) {
        case DNSUTILS_SUCCESS: return "Successful completion";
        case DNSUTILS_QUERY_ERROR: return "DNS query error";
        case DNSUTILS_BAD_PARAMETER: return "Bad DNS parameter";
        case DNSUTILS_SELECT_ERROR: return "Select error";
        case DNSUTILS_NOT_IN_CACHE: return "No found in DNS Cache";
        case DNSUTILS_UNDEFINED_ERROR: return "Undefined error";
        // Covers DNSUTILS_FOUND_IN_CACHE and also every code not listed above.
        default: return "Found in Cache";
    }
}

// Answers from the cache if it can, otherwise asks the network and lets the callback fill the
// entry and the caches. Any of the cache pointers may be null, which leaves out that cache.
int dnsutils_naptr_query(const char* domain, sipua_dns_entry_naptr_t* entry, sipua_dns_entry_naptr_t* naptr_cache,
                         sipua_dns_entry_srv_t* srv_cache, sipua_dns_entry_a_t* a_cache) {
    if (is_empty(domain) || entry == nullptr) return DNSUTILS_BAD_PARAMETER;
    std::memset(entry, 0, sizeof *entry);
    if (dnsutils_naptr_cache_find(naptr_cache, domain, entry) == DNSUTILS_SUCCESS) return DNSUTILS_FOUND_IN_CACHE;
    slog_print(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "[DNS] About to query '%s' IN NAPTR \n", domain);
    sipua_dns_entry_srv_t srv{};
    sipua_dns_entry_a_t a{};
    // The callback stores by record type, whatever was asked, so the context needs a valid entry
    // for each type. The local SRV and A entries only serve that purpose.
    dnsutils_query_ctx_t ctx{1, {}, entry, naptr_cache, &srv, srv_cache, &a, a_cache};
    std::snprintf(ctx.domain, sizeof ctx.domain, "%s", domain);
    // The domain is the cache key and must be in the entry before the run, since the callback adds
    // the entry to the cache.
    std::snprintf(entry->domain, sizeof entry->domain, "%s", domain);
    const char* names[] = {domain, nullptr};
    const int answered = run_query(DNSUTILS_TYPE_NAPTR, names, &ctx);
    const int result = unless_empty(answered, entry->records[0].replacement[0] != '\0');
    if (result == DNSUTILS_SUCCESS) slog_print(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "[DNS] dnsutils_naptr_query succ !\n");
    return result;
}

int dnsutils_srv_query(const char* name, sipua_dns_entry_srv_t* entry, sipua_dns_entry_srv_t* srv_cache,
                       sipua_dns_entry_a_t* a_cache) {
    if (is_empty(name) || entry == nullptr) return DNSUTILS_BAD_PARAMETER;
    char domain[sizeof entry->domain];
    // The caller may pass the domain in the entry. It is saved first because a cache hit or the
    // clearing below overwrites it, and it is terminated in case the caller filled the whole
    // array.
    std::memcpy(domain, entry->domain, sizeof domain);
    domain[sizeof domain - 1] = '\0';
    if (dnsutils_srv_cache_find(srv_cache, name, entry) == DNSUTILS_SUCCESS) return DNSUTILS_FOUND_IN_CACHE;
    std::memset(entry, 0, sizeof *entry);
    slog_print(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "[DNS] About to query '%s' IN SRV \n", name);
    sipua_dns_entry_naptr_t naptr{};
    sipua_dns_entry_a_t a{};
    dnsutils_query_ctx_t ctx{1, {}, &naptr, nullptr, entry, srv_cache, &a, a_cache};
    // The context carries the domain to the SRV entries that are cached from the query and from
    // additional records.
    std::memcpy(ctx.domain, domain, sizeof ctx.domain);
    const char* names[] = {name, nullptr};
    const int answered = run_query(DNSUTILS_TYPE_SRV, names, &ctx);
    const int result = unless_empty(answered, entry->targets[0].name[0] != '\0');
    // Put back after the run, so the caller finds its domain in the entry on a failed query as
    // well.
    std::memcpy(entry->domain, domain, sizeof entry->domain);
    if (result == DNSUTILS_SUCCESS) slog_print(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "[DNS] dnsutils_srv_query succ!\n");
    return result;
}

int dnsutils_dns_query(const char* name, sipua_dns_entry_a_t* entry, sipua_dns_entry_a_t* a_cache, int family) {
    if (is_empty(name) || entry == nullptr || (family != AF_INET && family != AF_INET6)) return DNSUTILS_BAD_PARAMETER;
    // On a miss this has also cleared the entry, so the callback finds all address slots free.
    if (dnsutils_a_cache_find(a_cache, name, entry, family) == DNSUTILS_SUCCESS) return DNSUTILS_FOUND_IN_CACHE;
    sipua_dns_entry_naptr_t naptr{};
    sipua_dns_entry_srv_t srv{};
    // No NAPTR or SRV cache is passed: an address query fills only the A cache.
    dnsutils_query_ctx_t ctx{1, {}, &naptr, nullptr, &srv, nullptr, entry, a_cache};
    const char* names[] = {name, nullptr};
    const int answered = run_query(family == AF_INET6 ? DNSUTILS_TYPE_AAAA : DNSUTILS_TYPE_A, names, &ctx);
    const int result = unless_empty(answered, entry->addresses[0].address[0] != '\0');
    if (result == DNSUTILS_SUCCESS) slog_print(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "[DNS] dnsutils_dns_query succ !\n");
    return result;
}

int dnsutils_dns_multi_query(const char* const* names, sipua_dns_entry_a_t* entry, sipua_dns_entry_a_t* a_cache,
                             int family) {
    if (names == nullptr || is_empty(names[0]) || entry == nullptr || (family != AF_INET && family != AF_INET6))
        return DNSUTILS_BAD_PARAMETER;
    // One element more than the limit, so the list ends with a null even when all names are taken.
    // An empty name ends the list like a null one.
    const char* asked[DNSUTILS_MULTI_NAMES + 1] = {};
    int count = 0;
    while (count < DNSUTILS_MULTI_NAMES && !is_empty(names[count])) {
        asked[count] = names[count];
        ++count;
    }
    // The first name found in the cache settles the call, and the remaining names are neither
    // looked up nor asked.
    for (int i = 0; i < count; ++i)
        if (dnsutils_a_cache_find(a_cache, asked[i], entry, family) == DNSUTILS_SUCCESS) return DNSUTILS_FOUND_IN_CACHE;
    std::memset(entry, 0, sizeof *entry);
    sipua_dns_entry_naptr_t naptr{};
    sipua_dns_entry_srv_t srv{};
    // Each name gets an entry of its own, as the answers may arrive in any order and are cached
    // separately under their own names.
    sipua_dns_entry_a_t answers[DNSUTILS_MULTI_NAMES] = {};
    dnsutils_query_ctx_t ctx{1, {}, &naptr, nullptr, &srv, nullptr, answers, a_cache};
    const int answered = run_query(family == AF_INET6 ? DNSUTILS_TYPE_AAAA : DNSUTILS_TYPE_A, asked, &ctx);
    // The five slots across the answers, in the order of the names; named after the first answer.
    int slot = 0;
    for (int i = 0; i < count && slot < SIPUA_DNS_ADDRESSES; ++i) {
        for (const sipua_dns_address_t& address : answers[i].addresses) {
            // A name without an answer has an empty first slot and is passed over here; a full
            // result ends the copying in the middle of an answer.
            if (address.address[0] == '\0' || slot == SIPUA_DNS_ADDRESSES) break;
            if (entry->name[0] == '\0') std::memcpy(entry->name, answers[i].name, sizeof entry->name);
            entry->addresses[slot++] = address;
        }
    }
    const int result = unless_empty(answered, slot > 0);
    if (result == DNSUTILS_SUCCESS)
        slog_print(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "[DNS] dnsutils_dns_multi_query succ !\n");
    return result;
}
