// StatusServlet: the version, network, account and expansion-module variables.
#include "StatusServlet.h"

#include <fcntl.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "WebAccountHelpers.h"
#include "WebPageDefs.h"
#include "WebPageHelpers.h"
#include "boardctl.h"
#include "devport.h"
#include "knobstore.h"
#include "pagelog.h"

namespace {

// Builds the read-only status page from the configuration store, the network getters, the phone
// thread and the expansion-module driver. loadConfig passes one template variable list through the
// helpers; each returns the list to use next, so its result must replace the caller's pointer.
// Accounts and modules become nested loops with one variable list per row. Text from outside goes
// through escaped() before it enters the list, while fixed words and numbers go in directly.
// Everything is collected anew for each load, and a write is refused.
const char* const kItems[] = {"StatusVersion", "StatusNetwork", "StatusAccountStatus"};
constexpr int kAccountStateTimeoutMs = 3000;
constexpr std::size_t kStatusTextSize = 16;

// Requests of the expansion-module driver and its message record.
constexpr unsigned long kExpInit = 0x40045A12;
constexpr unsigned long kExpSwitchScreen = 0x40045A26;
constexpr unsigned long kExpHopsOnline = 0x40045A31;
constexpr unsigned long kExpHopType = 0x40045A32;
constexpr unsigned long kExpHardwareVersion = 0x80045A10;
constexpr unsigned long kExpSoftwareVersion = 0x80045A11;
constexpr std::size_t kVersionTextSize = 128;
// Must stay equal to the "EHS" case of ExpansionModuleName; add_modules treats this type apart
// from the others.
constexpr int kEhsType = 2;

// The driver receives this record by address, so the order and width of the fields are a contract
// with it and must not change on this side alone. Replies come back in value (hop count, module
// type) or in the buffer that data points to (version texts).
struct ExpMessage {
    uint16_t hop;
    uint16_t cmd;
    uint32_t flags;
    uint16_t screen;
    uint16_t row;
    uint16_t col;
    uint16_t len;
    uint32_t value;
    void* link[2];
    void* done;
    void* data;
};

// Takes its argument by value because the replacement works in place; the caller's string stays as
// it was.
std::string escaped(std::string text) {
    ReplaceSpecailStrs(text);
    return text;
}

std::string setting(const char* key) { return escaped(configParser_GetConfigString(key)); }

// One request for hop `hop`; the record afterwards in `message`. True when the driver took it.
bool exp_request(int fd, unsigned long request, int hop, ExpMessage& message, char* text) {
    // One record is reused for all requests, so it is cleared first to keep a value from the
    // previous hop out of this one.
    std::memset(&message, 0, sizeof message);
    message.hop = static_cast<uint16_t>(hop);
    message.screen = 0;
    // One byte less than the buffer, 127 of 128, which keeps room for the terminator.
    message.len = kVersionTextSize - 1;
    message.data = text;
    return devIoctl(fd, request, &message) >= 0;
}

TMPL_varlist* add(TMPL_varlist* list, const char* name, const std::string& value) {
    return TMPL_add_var(list, name, value.c_str(), nullptr);
}

// Mode "0" adds the IPv4 variables, "1" the IPv6 ones and "2" both. With any other value, an empty
// one included, the list comes back unchanged.
TMPL_varlist* add_network(TMPL_varlist* list, const std::string& mode) {
    static const char* const kModes[] = {"IPv4", "IPv6", "IPv4 & IPv6"};
    // The comparison guards the index: only the digits 0 to 2 reach the array, so "2" gives '2' -
    // '0' = 2, "IPv4 & IPv6".
    if (mode == "0" || mode == "1" || mode == "2") list = add(list, "NetworkIPAddressMode", kModes[mode[0] - '0']);
    std::string text;
    if (mode == "0" || mode == "2") {
        static const char* const kWanTypes[] = {"DHCP", "PPPoE", "Static IP"};
        const std::string wan = configParser_GetConfigString("NetworkWanType");
        if (wan == "0" || wan == "1" || wan == "2") list = add(list, "wanPortType", kWanTypes[wan[0] - '0']);
        list = add(list, "DHCPstatus", configParser_GetConfigString("NetworkLanEnableDHCP") == "1" ? "Running" : "Stoped");
        netGetLocalIPv4(text);
        list = add(list, "wanIPAddress", escaped(text));
        netGetWanNetmaskIPv4(text);
        list = add(list, "subnetMask", escaped(text));
        netGetWanGatewayIPv4(text);
        list = add(list, "gateway", escaped(text));
        netGetWanPrimaryDNSIPv4(text);
        list = add(list, "primaryDNS", escaped(text));
        netGetWanSecondaryDNSIPv4(text);
        list = add(list, "secondaryDNS", escaped(text));
    }
    if (mode == "1" || mode == "2") {
        const std::string type = configParser_GetConfigString("NetworkIPv6WANType");
        if (type == "0" || type == "1") list = add(list, "NetworkIPv6WANType", type == "0" ? "DHCP" : "Static IP");
        std::string prefix;
        netGetWanPrefixIPv6(prefix);
        netGetLocalIPv6(text);
        list = add(list, "NetworkIPv6WanIP", escaped(text + "/" + prefix));
        netGetWanGatewayIPv6(text);
        // The gateway is shown with the prefix length read for the phone's own address.
        list = add(list, "NetworkIPv6WanGateway", escaped(text + "/" + prefix));
        netGetWanPrimaryDNSIPv6(text);
        list = add(list, "NetworkIPv6WanPrimaryDNS", escaped(text));
        netGetWanSecondaryDNSIPv6(text);
        list = add(list, "NetworkIPv6WanSecondaryDNS", escaped(text));
    }
    return list;
}

// Asks the phone thread for each account's state in turn and waits for the answer, up to 3000 ms
// apiece. The waits add up: with four accounts and a silent phone thread the page could take 12
// seconds.
TMPL_loop* account_loop() {
    TMPL_loop* loop = nullptr;
    const HTHREAD phone = msgGetThreadByName(kPhoneThread);
    for (int account = 0; account < GetAccountMax(); ++account) {
        std::string host, port;
        GetSipServerHost(host, port, account);
        const LRESULT state = msgSendMsgToThreadTimeoutEx(phone, PHONE_MSG_GET_ACCOUNT_STATE, account, 0, 0, nullptr,
                                                          kAccountStateTimeoutMs);
        char status[kStatusTextSize] = {};
        MapAccountStatusToString(status, static_cast<int>(state));
        // Accounts count from 0 inside the program but from 1 on the page, so account 0 is row 1.
        const std::string row = std::to_string(account + 1);
        // The strings behind the c_str() pointers are temporaries that live until this whole
        // statement ends, so both calls must stay in one expression. The null closes the list of
        // name and value pairs.
        loop = TMPL_add_varlist(
            loop, TMPL_add_var(nullptr, "row", row.c_str(), "enabled",
                               setting(configParser_GetAccountConfigName("AccountEnable", account).c_str()).c_str(),
                               "number",
                               setting(configParser_GetAccountConfigName("AccountUserName", account).c_str()).c_str(),
                               "host", escaped(host).c_str(), "status", status, nullptr));
    }
    return loop;
}

// Lists the attached modules by asking the driver for the hop count and then querying every hop.
// Without the device, or when the count request fails, the page gets "0" and an empty loop.
TMPL_varlist* add_modules(TMPL_varlist* list) {
    const int fd = devOpen("/dev/exp0", O_RDWR);
    ExpMessage message;
    char unused[kVersionTextSize] = {};
    if (fd < 0 || !exp_request(fd, kExpHopsOnline, 0, message, unused)) {
        if (fd >= 0) devClose(fd);
        return TMPL_add_loop(add(list, "extNum", "0"), "extLoop", nullptr);
    }
    // Copied out now because the requests in the loop overwrite message.
    const int count = static_cast<int>(message.value);
    list = add(list, "extNum", std::to_string(count));
    TMPL_loop* loop = nullptr;
    int listType = -1;
    char hardware[kVersionTextSize] = {};
    char software[kVersionTextSize] = {};
    for (int hop = 0; hop < count; ++hop) {
        exp_request(fd, kExpInit, hop, message, unused);
        exp_request(fd, kExpSwitchScreen, hop, message, unused);
        WebDebug::info("------------------ %d -------%d ", fd, hop);
        // A failed request counts as type 0, the same as a module that reports 0.
        const int type = exp_request(fd, kExpHopType, hop, message, unused) ? static_cast<int>(message.value) : 0;
        WebDebug::info("------------------ %d ", type);
        exp_request(fd, kExpHardwareVersion, hop, message, hardware);
        exp_request(fd, kExpSoftwareVersion, hop, message, software);
        // Terminates both texts whatever the driver wrote, since escaped() reads them as C
        // strings.
        hardware[kVersionTextSize - 1] = software[kVersionTextSize - 1] = '\0';
        std::string index;
        // An EHS gets a row with an empty index and skips the type comparison. For the rest, hop 0
        // sets the type and the first different one ends the list: types 0, 0, 1 give rows with
        // index 1 and 2, then stop.
        if (type != kEhsType) {
            if (hop == 0) {
                listType = type;
            } else if (type != listType) {
                break;
            }
            index = std::to_string(hop + 1);
        }
        loop = TMPL_add_varlist(loop, TMPL_add_var(nullptr, "extName", ExpansionModuleName(type), "index", index.c_str(),
                                                   "hardware", escaped(hardware).c_str(), "firmware",
                                                   escaped(software).c_str(), nullptr));
    }
    // The break above leaves only the loop, so the device is closed on that path too.
    devClose(fd);
    return TMPL_add_loop(list, "extLoop", loop);
}

}  // namespace

// Returns string literals, so the caller has nothing to free and may keep the pointer. Types
// without a case, such as 3 and 4, share the name "EXP".
const char* ExpansionModuleName(int type) {
    switch (type) {
        case 0: return "Pavo";
        case 1: return "Lyra";
        case 2: return "EHS";
        case 5: return "Vela";
        default: return "EXP";
    }
}

// No load or write keys are set, because loadConfig gathers its values itself and writeConfig
// stores none.
StatusServlet::StatusServlet() : ConfigPageServlet([] {
    Page page;
    page.id = "status";
    page.logName = "StatusServlet";
    page.itemKeys = {kItems, static_cast<int>(sizeof kItems / sizeof kItems[0])};
    return page;
}()) {}

int StatusServlet::loadConfig(HttpRequest* request, HttpResponse* response) {
    TMPL_varlist* list = add(nullptr, "firmware", setting("PhoneFirmware"));
    list = add(list, "hardware", escaped(str_dev_get_hardware_version()));
    list = add_network(list, configParser_GetConfigString("NetworkIPAddressMode"));
    list = add(list, "MACAddress", escaped(netGetMACText(0, 0)));
    list = add(list, "linkStatus", netIsCableConnected() ? "Connected" : "UnConnected");
    list = add(list, "deviceType", configParser_GetConfigString("NetworkLanType") == "1" ? "Bridge" : "Router");
    std::string lan;
    netGetLanIP(lan);
    list = add(list, "lanIPAddress", escaped(lan));
    list = TMPL_add_loop(list, "AccountLoop", account_loop());
    list = add_modules(list);
    // Runs on the finished list, just before it is handed to the response as the page's template
    // data.
    list = showItemsByLevel(list, request);
    setPageTemplate(response, list);
    return 1;
}

// The page has nothing to store, so a write is answered with 404 and the request is not read.
int StatusServlet::writeConfig(HttpRequest*, HttpResponse* response) {
    response->setStatus(404);
    return 0;
}

extern "C" HttpServlet* createStatusServlet() { return new StatusServlet(); }
