// Account-less answers of the user-agent core utilities (see sipua_account.h).
#include "ua/sipua_account.h"

#include <atomic>

namespace {

struct timer_values {
    int t1;
    int t2;
    int t4;
};

thread_local timer_values t_timer_values{0, 0, 0};
std::atomic<int> g_server_index{-1};
std::atomic<int> g_server_family{-1};

int value_or(int value, int fallback) { return value > 0 ? value : fallback; }

}  // namespace

int sipua_phone_type = 0;

int sipua_util_get_timer_value(int which) {
    switch (which) {
        case 2: return value_or(t_timer_values.t2, 4000);
        case 4: return value_or(t_timer_values.t4, 5000);
        case 1: return value_or(t_timer_values.t1, 500);
        default: return 500;
    }
}

int sipua_util_get_server_index(const core_message_t* /*message*/) { return g_server_index.load(); }

int sipua_util_get_server_family(int server_index) { return server_index < 0 ? -1 : g_server_family.load(); }

void sipua_util_set_thread_timer_values(int t1, int t2, int t4) { t_timer_values = {t1, t2, t4}; }

void sipua_util_set_server_index(int index) { g_server_index.store(index); }

void sipua_util_set_server_family(int family) { g_server_family.store(family); }
