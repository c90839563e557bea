// Local addresses by family and of the account's family. Until the network interfaces are read,
// the addresses are the ones set through sipua_util_set_local_ip (see sipua_util.h).
#include <cstdio>
#include <mutex>
#include <string>

#include "ua/sipua_account_file.h"
#include "ua/sipua_util.h"

namespace {

std::mutex g_mutex;
std::string g_ipv4;
std::string g_ipv6;

std::string* address_of(int family) {
    if (family == 2) return &g_ipv4;
    if (family == 10) return &g_ipv6;
    return nullptr;
}

}  // namespace

int sipua_util_get_local_ip_by_family(int family, char* out, int size) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const std::string* address = address_of(family);
    if (address == nullptr || address->empty() || out == nullptr || size <= 0) return -1;
    std::snprintf(out, static_cast<size_t>(size), "%s", address->c_str());
    return 0;
}

void sipua_util_set_local_ip(int family, const char* address) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string* slot = address_of(family);
    if (slot != nullptr) *slot = address != nullptr ? address : "";
}

int sipua_util_get_local_ip(const core_message_t* /*message*/, int* family, char* out, int size) {
    const LineContext* line = sipua_util_line_context();
    if (line == nullptr || family == nullptr || (line->address_family != 2 && line->address_family != 10)) return -1;
    *family = line->address_family;
    return sipua_util_get_local_ip_by_family(*family, out, size);
}
