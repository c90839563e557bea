// NetworkServlet and NetworkPCPortServlet: key tables and the write's finish of the network pages.
#include "NetworkServlet.h"

#include <cstring>
#include <string>

#include "WebPageDefs.h"
#include "WebPageHelpers.h"
#include "knobstore.h"
#include "pagelog.h"

namespace {

// Gives the network pages their common write and two of them their key tables. writeConfig refuses
// during a call, lets the page's own storeValues store the form, and then either shows the page
// again or, when a reboot was asked for, announces the change and shows a notice. The storeValues
// overrides first let the base store the table's keys and then add the fields the form posts under
// other names. Passwords go through StorePostedSecret, which keeps the stored one when the mask
// comes back.
bool is(const char* text, const char* word) { return text != nullptr && std::strcmp(text, word) == 0; }

// "NetworkPppoePin" is in neither table, so the load does not hand the PPPoE password to the page.
const char* const kNetworkLoad[] = {
    "NetworkWanType",        "NetworkWanStaticIp",       "NetworkWanStaticMask",      "NetworkWanStaticGateWay",
    "NetworkWanStaticPriDns", "NetworkWanStaticSecDns",  "NetworkIPAddressMode",      "NetworkIPv6WANType",
    "NetworkIPv6WanIP",      "NetworkIPv6Prefix",        "NetworkIPv6WanGateway",     "NetworkIPv6WanPrimaryDNS",
    "NetworkIPv6WanSecondaryDNS", "NetworkPppoeUser"};
// "NetworkWanType" and "NetworkIPv6WANType" are loaded but not listed here: the form posts them as
// "ipv4type" and "ipv6type", and storeValues maps them.
const char* const kNetworkWrite[] = {
    "NetworkWanStaticIp",   "NetworkWanStaticMask",     "NetworkWanStaticGateWay",  "NetworkWanStaticPriDns",
    "NetworkWanStaticSecDns", "NetworkPppoeUser",       "NetworkIPAddressMode",     "NetworkIPv6WanIP",
    "NetworkIPv6Prefix",    "NetworkIPv6WanGateway",    "NetworkIPv6WanPrimaryDNS", "NetworkIPv6WanSecondaryDNS"};
const char* const kNetworkNavigation[] = {"network-basic", "network-advanced", "network-pcport"};
const char* const kNetworkItems[] = {"BasicWanGroup", "BasicWandhcp", "BasicWanStaticip", "BasicWanppoe"};
// PPPoE carries no VLAN tags.
const char* const kPppoeOff[] = {"VlanWanSwitch", "VlanPcSwitch", "VlanDhcpSwitch"};

const char* const kPCPortLoad[] = {"NetworkLanType",        "NetworkLanRouterIP",  "NetworkLanSubnetMask",
                                   "NetworkLanEnableDHCP",  "NetworkLanDHCPStartIP", "NetworkLanDHCPEndIP",
                                   "NetworkWanType",        "NetworkPCPortSwitch"};
// "NetworkWanType" is only shown on this page, and "NetworkLanType" arrives as the field "type".
const char* const kPCPortWrite[] = {"NetworkLanRouterIP",    "NetworkLanSubnetMask", "NetworkLanEnableDHCP",
                                    "NetworkLanDHCPStartIP", "NetworkLanDHCPEndIP",  "NetworkPCPortSwitch"};
// The same three tabs as on the other pages, but with this page's own first, since levelKey reads
// entry 0.
const char* const kPCPortNavigation[] = {"network-pcport", "network-basic", "network-advanced"};

template <std::size_t N>
ConfigPageServlet::KeyTable table(const char* const (&keys)[N]) {
    return {keys, static_cast<int>(N)};
}

// Stores the parameter `field` under `key` when it was posted.
void store_from(HttpRequest* request, const char* field, const char* key) {
    // Null means the form did not send the field, and the stored value stays. An empty text was
    // sent and is stored.
    const char* value = request->getParameter(field);
    if (value != nullptr) writeConfigOperate(FILETYPE_PHONE, key, value, 0);
}

}  // namespace

int StorePostedSecret(HttpRequest* request, const char* key) {
    const char* value = request->getParameter(key);
    // An empty value is neither missing nor the mask, so it goes on to the store.
    if (value == nullptr || std::strcmp(value, kSecretPlaceholder) == 0) return 0;
    return writeConfigOperate(FILETYPE_PHONE, key, value, 0);
}

int NetworkPageServlet::writeConfig(HttpRequest* request, HttpResponse* response) {
    if (IsInTalking(response)) {
        WebDebug::info("Talking,please wait...");
        return 1;
    }
    // Calls the override of the concrete page. Its result is not used: whether the phone restarts
    // depends on the form, not on whether a value changed.
    storeValues(request, 0);
    if (!is(request->getParameter("reboot"), "true")) return loadConfig(request, response);
    // Announced after storing, so that whoever reacts to it finds the new values.
    announceChange(ST_NETWORK, 0);
    // Three parts separated by "$"; for the page "network" the text is
    // "setInterval$network$Rebooting , please wait ...".
    const std::string notice = std::string("setInterval$") + page().id + "$Rebooting , please wait ...";
    response->setTemplate(kNoticeTemplate, TMPL_add_var(nullptr, "noticeLabel", notice.c_str(), nullptr));
    return 1;
}

NetworkServlet::NetworkServlet() : NetworkPageServlet([] {
    Page page;
    page.id = "network";
    page.logName = "NetworkServlet";
    page.loadKeys = table(kNetworkLoad);
    page.writeKeys = table(kNetworkWrite);
    page.navigationKeys = table(kNetworkNavigation);
    page.itemKeys = table(kNetworkItems);
    page.area = ST_NETWORK;
    return page;
}()) {}

int NetworkServlet::storeValues(HttpRequest* request, int account) {
    const int changed = ConfigPageServlet::storeValues(request, account);
    store_from(request, "ipv4type", "NetworkWanType");
    store_from(request, "ipv6type", "NetworkIPv6WANType");
    // Type "1" is PPPoE. With another type a posted PPPoE password is ignored and the stored one
    // stays.
    if (is(request->getParameter("ipv4type"), "1")) {
        // These switches belong to the advanced page and are not in this page's tables, so they
        // have to be written here by name.
        for (const char* key : kPppoeOff) writeConfigOperate(FILETYPE_PHONE, key, "0", 0);
        StorePostedSecret(request, "NetworkPppoePin");
    }
    return changed;
}

NetworkPCPortServlet::NetworkPCPortServlet() : NetworkPageServlet([] {
    Page page;
    page.id = "network-pcport";
    page.logName = "NetworkPCPortServlet";
    page.loadKeys = table(kPCPortLoad);
    page.writeKeys = table(kPCPortWrite);
    page.navigationKeys = table(kPCPortNavigation);
    page.area = ST_NETWORK;
    return page;
}()) {}

// The field "type" is not a configuration key, so the base's table pass cannot store it.
int NetworkPCPortServlet::storeValues(HttpRequest* request, int account) {
    const int changed = ConfigPageServlet::storeValues(request, account);
    store_from(request, "type", "NetworkLanType");
    return changed;
}

extern "C" HttpServlet* createNetworkServlet() { return new NetworkServlet(); }
extern "C" HttpServlet* createNetworkPCPortServlet() { return new NetworkPCPortServlet(); }
