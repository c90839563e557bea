// NAPI: scheduled contexts polled by the receive softirq, each within its weight.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <vector>

#include "hk_clock.h"
#include "hk_fault.h"
#include "hk_internal.h"
#include "hk_mmio.h"
#include "hk_netdev.h"

namespace {

// Keeps a list of scheduled contexts and polls them round-robin from the receive softirq.
// Scheduling appends a context and raises the softirq; net_rx_action polls the front one, which
// then leaves the list by completing or moves to the back. The list and the poll journal are
// guarded by the scheduler mutex, which is released while a driver's poll runs. The SCHED bit in
// the context's state is the handshake through which hk_napi_disable waits for polling to end.
constexpr int kRoundBudget = 300;  // frames per softirq round before others run

struct Napi {
    std::deque<napi_struct*> polls;  // scheduled contexts, in order
    std::vector<hk_napi_poll> journal;
};

Napi& napi() {
    static Napi* instance = new Napi;
    return *instance;
}

bool test_bit(const napi_struct* n, int nr) { return (__atomic_load_n(&n->state, __ATOMIC_SEQ_CST) >> nr) & 1; }

bool test_and_set(napi_struct* n, int nr) {
    return (__atomic_fetch_or(&n->state, 1ul << nr, __ATOMIC_SEQ_CST) >> nr) & 1;
}

void clear_bit(napi_struct* n, int nr) { __atomic_fetch_and(&n->state, ~(1ul << nr), __ATOMIC_SEQ_CST); }

bool scheduled_locked(const napi_struct* n) {
    return std::find(napi().polls.begin(), napi().polls.end(), n) != napi().polls.end();
}

// Leaving the list and clearing SCHED happen under one hold of the scheduler mutex; clearing the
// bit is what lets a waiting hk_napi_disable go on.
void complete_locked(napi_struct* n) {
    auto& polls = napi().polls;
    polls.erase(std::remove(polls.begin(), polls.end(), n), polls.end());
    clear_bit(n, HK_NAPI_STATE_SCHED);
}

}  // namespace

extern "C" void hk_netif_napi_add(net_device* dev, napi_struct* n, int (*poll)(napi_struct*, int),
                                  int weight) {
    n->poll_list.next = n->poll_list.prev = &n->poll_list;
    n->state = 1ul << HK_NAPI_STATE_SCHED;  // disabled until enabled
    n->weight = weight;
    n->poll = poll;
    n->dev = dev;
    list_head* head = &dev->napi_list;
    n->dev_list.next = head->next;
    n->dev_list.prev = head;
    head->next->prev = &n->dev_list;
    head->next = &n->dev_list;
}

extern "C" void hk_netif_napi_del(napi_struct* n) {
    {
        std::lock_guard<std::mutex> lock(hk::sched_mutex());
        if (scheduled_locked(n)) hk_fault("NAPI context deleted while scheduled");
        complete_locked(n);
    }
    n->dev_list.prev->next = n->dev_list.next;
    n->dev_list.next->prev = n->dev_list.prev;
    n->dev_list.next = n->dev_list.prev = &n->dev_list;
}

// A context already listed is not added twice, but the softirq is raised either way.
extern "C" void hk_napi_schedule(napi_struct* n) {
    std::lock_guard<std::mutex> lock(hk::sched_mutex());
    if (!scheduled_locked(n)) napi().polls.push_back(n);
    hk::raise_softirq_locked(hk::SOFTIRQ_NET_RX);
}

extern "C" void hk_napi_complete(napi_struct* n) {
    std::lock_guard<std::mutex> lock(hk::sched_mutex());
    complete_locked(n);
}

// Returns with SCHED taken by the caller, which is the same disabled state hk_netif_napi_add
// starts from. DISABLE is only needed while waiting: it makes net_rx_action complete a busy
// context instead of requeueing it.
extern "C" void hk_napi_disable(napi_struct* n) {
    __atomic_fetch_or(&n->state, 1ul << HK_NAPI_STATE_DISABLE, __ATOMIC_SEQ_CST);
    while (test_and_set(n, HK_NAPI_STATE_SCHED)) hk_sleep_us(1000, "napi_disable");
    clear_bit(n, HK_NAPI_STATE_DISABLE);
}

void hk::net_rx_action() {
    // The budget is checked between polls, not inside them. With weight 64 and full polls, four
    // leave 300 - 256 = 44, so a fifth still runs at full weight and the round ends at 320 frames.
    int budget = kRoundBudget;
    while (budget > 0) {
        napi_struct* n;
        {
            std::lock_guard<std::mutex> lock(sched_mutex());
            if (napi().polls.empty()) return;
            n = napi().polls.front();
        }
        hk_napi_poll record{};
        std::snprintf(record.dev, sizeof record.dev, "%s", n->dev ? n->dev->name : "");
        record.budget = n->weight;
        record.mmio_before = hk_mmio_journal_size();
        // Called without the scheduler mutex, since the poll may call hk_napi_complete, which
        // takes it.
        int work = n->poll(n, n->weight);
        record.mmio_after = hk_mmio_journal_size();
        devices_tick();
        record.work = work;
        std::lock_guard<std::mutex> lock(sched_mutex());
        // Completion is read from the list, not from the poll's return value.
        record.completed = !scheduled_locked(n);
        if (napi().journal.size() < HK_NAPI_POLLS_KEPT) napi().journal.push_back(record);
        if (!record.completed) {
            if (work != n->weight)
                hk_fault("NAPI poll of %s did %d of %d without completing", record.dev, work, n->weight);
            if (work != n->weight || test_bit(n, HK_NAPI_STATE_DISABLE)) {
                complete_locked(n);
            } else {
                // Full weight used and no disable pending: the context goes to the back so others
                // get their turn.
                napi().polls.erase(std::find(napi().polls.begin(), napi().polls.end(), n));
                napi().polls.push_back(n);
            }
        }
        budget -= work > 0 ? work : 0;
        // Work left over when the budget runs out gets another round through a newly raised
        // softirq.
        if (budget <= 0 && !napi().polls.empty()) raise_softirq_locked(SOFTIRQ_NET_RX);
    }
}

extern "C" size_t hk_napi_poll_count(void) {
    std::lock_guard<std::mutex> lock(hk::sched_mutex());
    return napi().journal.size();
}

extern "C" int hk_napi_poll_get(size_t index, hk_napi_poll* out) {
    std::lock_guard<std::mutex> lock(hk::sched_mutex());
    if (index >= napi().journal.size()) return -1;
    *out = napi().journal[index];
    return 0;
}

void hk::napi_reset_locked() {
    napi().polls.clear();
    napi().journal.clear();
}
