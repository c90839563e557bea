// The status page in the container's server: the network variables by address mode, the account
// states (one that times out), and the expansion-module chain of a device served in the process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "StatusServlet.h"
#include "boardctl_sim.h"
#include "knobstore.h"
#include "servlet_fixture.h"
#include "support/fake_device.h"
#include "support/web_test_pages.h"

namespace servlettest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Every variable of the page as "name=value;", the loops as rows.
constexpr const char* kTemplate =
    "<p id=\"vars\">firmware=<TMPL_VAR firmware>;hardware=<TMPL_VAR hardware>;"
    "<TMPL_IF NetworkIPAddressMode>NetworkIPAddressMode=<TMPL_VAR NetworkIPAddressMode>;</TMPL_IF>"
    "<TMPL_IF wanPortType>wanPortType=<TMPL_VAR wanPortType>;</TMPL_IF>"
    "<TMPL_IF DHCPstatus>DHCPstatus=<TMPL_VAR DHCPstatus>;wanIPAddress=<TMPL_VAR wanIPAddress>;"
    "subnetMask=<TMPL_VAR subnetMask>;gateway=<TMPL_VAR gateway>;primaryDNS=<TMPL_VAR primaryDNS>;"
    "secondaryDNS=<TMPL_VAR secondaryDNS>;</TMPL_IF>"
    "<TMPL_IF NetworkIPv6WanIP>NetworkIPv6WANType=<TMPL_VAR NetworkIPv6WANType>;"
    "NetworkIPv6WanIP=<TMPL_VAR NetworkIPv6WanIP>;NetworkIPv6WanGateway=<TMPL_VAR NetworkIPv6WanGateway>;"
    "NetworkIPv6WanPrimaryDNS=<TMPL_VAR NetworkIPv6WanPrimaryDNS>;</TMPL_IF>"
    "MACAddress=<TMPL_VAR MACAddress>;linkStatus=<TMPL_VAR linkStatus>;deviceType=<TMPL_VAR deviceType>;"
    "lanIPAddress=<TMPL_VAR lanIPAddress>;extNum=<TMPL_VAR extNum>;ShowLevel=<TMPL_VAR ShowLevel></p>"
    "<TMPL_LOOP AccountLoop><p class=\"account\">row=<TMPL_VAR row>;enabled=<TMPL_VAR enabled>;"
    "number=<TMPL_VAR number>;host=<TMPL_VAR host>;status=<TMPL_VAR status></p></TMPL_LOOP>"
    "<TMPL_LOOP extLoop><p class=\"module\"><TMPL_VAR extName>|<TMPL_VAR index>|<TMPL_VAR hardware>|"
    "<TMPL_VAR firmware></p></TMPL_LOOP>";

// The driver's message record as the page fills it.
struct ExpMessage {
    // The page hands this record over through an untyped pointer, so the order and widths of the
    // fields must match its own. The hop counts from 0 and picks the module; len is the room in
    // the buffer that data points to.
    uint16_t hop, cmd;
    uint32_t flags;
    uint16_t screen, row, col, len;
    uint32_t value;
    void* link[2];
    void* done;
    void* data;
};

// A chain of expansion modules: each hop's type and version texts; the requests it received.
class ModuleChain : public devx::Device {
public:
    struct Module {
        int type;
        std::string hardware, software;
    };
    // The event counter starts at 0 and is never raised, so the descriptor never becomes readable.
    // The chain owns it and closes it in the destructor.
    explicit ModuleChain(std::vector<Module> modules) : modules_(std::move(modules)), ready_(eventfd(0, EFD_CLOEXEC)) {}
    ~ModuleChain() override { ::close(ready_); }

    ssize_t read(void*, std::size_t, bool) override { return -EAGAIN; }
    ssize_t write(const void*, std::size_t size) override { return static_cast<ssize_t>(size); }
    int ready_fd() const override { return ready_; }  // never readable: the chain sends no records
    int ioctl(unsigned long request, void* arg) override {
        auto* message = static_cast<ExpMessage*>(arg);
        std::lock_guard<std::mutex> hold(mutex_);
        // Noted before anything is checked, so refused requests appear in the list as well. An
        // entry is the hop and the request in hex, such as "1:40045A32".
        requests_.push_back(std::to_string(message->hop) + ":" + hex(request));
        // Answered before the hop is checked, because the number of modules belongs to the whole
        // chain: an empty chain must still report 0, while the check below would refuse hop 0.
        if (request == 0x40045A31) {
            message->value = static_cast<uint32_t>(modules_.size());
            return 0;
        }
        // Hops run from 0 to the module count less one; with two modules, hop 2 is refused.
        if (message->hop >= modules_.size()) return -EINVAL;
        const Module& module = modules_[message->hop];
        switch (request) {
            case 0x40045A12: case 0x40045A26: return 0;
            case 0x40045A32: message->value = static_cast<uint32_t>(module.type); return 0;
            // The text goes into the caller's own buffer, and strncpy writes no more than the len
            // bytes the caller announced.
            case 0x80045A10: std::strncpy(static_cast<char*>(message->data), module.hardware.c_str(), message->len); return 0;
            case 0x80045A11: std::strncpy(static_cast<char*>(message->data), module.software.c_str(), message->len); return 0;
            default: return -ENOTTY;
        }
    }
    std::vector<std::string> requests() const {
        // Returns a copy taken under the lock, so the caller can compare it while further requests
        // are still being recorded.
        std::lock_guard<std::mutex> hold(mutex_);
        return requests_;
    }

private:
    static std::string hex(unsigned long request) {
        char text[16];
        // Upper-case digits without a 0x prefix, which is the form the expected request lists are
        // written in.
        std::snprintf(text, sizeof text, "%lX", request);
        return text;
    }
    mutable std::mutex mutex_;
    std::vector<Module> modules_;
    std::vector<std::string> requests_;
    int ready_;
};

class StatusPageTest : public ServletServerTest {
protected:
    StatusPageTest() {
        std::string map = test_pages_map();
        map.replace(map.find("createTestStatusServlet"), std::strlen("createTestStatusServlet"), "createStatusServlet");
        support::write_plugin_map(root, map);
        root.write("/phone/www/WEB-INFO/template/status.htm", kTemplate);
        // The stray quote and the line break belong to the test: the page is expected to show just
        // 1.0.0.36. The angle brackets in the firmware text below check that values are escaped,
        // as &lt;5&gt;.
        root.write("/proc/hwversion", "1.0.0.36'\n");
        configParser_SetConfigString("PhoneFirmware", "36.1.0.<5>");
        // The second IPv4 name server is left empty on purpose, to show that its field appears
        // with no value instead of vanishing. The MAC address is given in lower case with colons
        // and is expected as 02A0C9000007.
        for (const auto& entry : std::map<std::string, std::string>{
                 {boardx::key::kIpv4, "10.0.0.5"}, {boardx::key::kIpv4Netmask, "255.255.255.0"},
                 {boardx::key::kIpv4Gateway, "10.0.0.1"}, {boardx::key::kIpv4Dns1, "10.0.0.2"},
                 {boardx::key::kIpv4Dns2, ""}, {boardx::key::kIpv6, "fd00::5"}, {boardx::key::kIpv6Prefix, "64"},
                 {boardx::key::kIpv6Gateway, "fd00::1"}, {boardx::key::kIpv6Dns1, "fd00::2"},
                 {boardx::key::kMac, "02:a0:c9:00:00:07"}, {boardx::key::kCableConnected, "1"},
                 {boardx::key::kLanIp, "192.168.1.1"}})
            boardx::state_set(entry.first, entry.second);
    }
    void SetUp() override {
        ServletServerTest::SetUp();
        admin = session_of(login(kAdmin));
        ASSERT_FALSE(admin.empty());
    }
    std::string load() { return body_of(get("/servlet?p=status&q=load", admin)); }
    std::vector<std::string> rows(const std::string& page, const std::string& kind) {
        std::vector<std::string> found;
        const std::string mark = "<p class=\"" + kind + "\">";
        for (std::size_t at = page.find(mark); at != std::string::npos; at = page.find(mark, at)) {
            // Moves past the opening tag, so the row's text starts here and the next search cannot
            // find the same tag again.
            at += mark.size();
            found.push_back(page.substr(at, page.find("</p>", at) - at));
        }
        return found;
    }

    std::string admin;
};

TEST_F(StatusPageTest, TheNetworkVariablesFollowTheAddressMode) {
    struct Case {
        const char* mode;
        std::vector<std::string> present, absent;
    };
    // Mode 0 shows only the IPv4 group, 1 only the IPv6 group and 2 both. The unknown mode 7 shows
    // neither, yet the MAC address remains. Checking for absent names works because the template
    // writes them only inside its conditions.
    const Case cases[] = {
        {"0", {"NetworkIPAddressMode=IPv4;", "wanPortType=Static IP;", "DHCPstatus=Stoped;", "wanIPAddress=10.0.0.5;",
               "subnetMask=255.255.255.0;", "gateway=10.0.0.1;", "secondaryDNS=;"},
         {"NetworkIPv6WanIP"}},
        {"1", {"NetworkIPAddressMode=IPv6;", "NetworkIPv6WANType=Static IP;", "NetworkIPv6WanIP=fd00::5/64;",
               "NetworkIPv6WanGateway=fd00::1/64;", "NetworkIPv6WanPrimaryDNS=fd00::2;"},
         {"wanPortType", "DHCPstatus", "wanIPAddress"}},
        {"2", {"NetworkIPAddressMode=IPv4 & IPv6;", "wanPortType=Static IP;", "wanIPAddress=10.0.0.5;",
               "NetworkIPv6WanIP=fd00::5/64;"},
         {}},
        {"7", {"MACAddress=02A0C9000007;"}, {"NetworkIPAddressMode", "wanPortType", "NetworkIPv6WanIP"}},
    };
    // Set once for all the cases, so the address mode is the only thing that differs between the
    // pages.
    configParser_SetConfigString("NetworkWanType", "2");
    configParser_SetConfigString("NetworkLanEnableDHCP", "0");
    configParser_SetConfigString("NetworkIPv6WANType", "1");
    configParser_SetConfigString("NetworkLanType", "1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        configParser_SetConfigString("NetworkIPAddressMode", c.mode);
        const std::string page = load();
        for (const std::string& text : c.present) EXPECT_THAT(page, HasSubstr(text));
        for (const std::string& text : c.absent) EXPECT_THAT(page, Not(HasSubstr(text)));
        EXPECT_THAT(page, HasSubstr("firmware=36.1.0.&lt;5&gt;;hardware=1.0.0.36;"));
        EXPECT_THAT(page, HasSubstr("linkStatus=Connected;deviceType=Bridge;lanIPAddress=192.168.1.1;"));
        EXPECT_THAT(page, HasSubstr("ShowLevel=StatusVersion="));
    }
}

TEST_F(StatusPageTest, AccountsShowTheirStatesAndATimeoutShowsUnknown) {
    configParser_SetConfigString(configParser_GetAccountConfigName("AccountEnable", 0).c_str(), "1");
    configParser_SetConfigString(configParser_GetAccountConfigName("AccountUserName", 0).c_str(), "<alice>");
    accounts.set(0, 2);
    // Three kinds of answer: account 0 gets state 2, account 1 gets its answer only after 3.5
    // seconds, and the others get 99. Both the late answer and the 99 must show as Unknown.
    phone.answer(kAccountState, [](const support::QueueMessage& message, int) -> LRESULT {
        if (message.wparam == 1) std::this_thread::sleep_for(std::chrono::milliseconds(3500));  // the stand-in is slow
        return message.wparam == 0 ? 2 : 99;
    });
    const std::vector<std::string> accountRows = rows(load(), "account");
    // All six accounts get a row, including those never configured. Rows count from 1 while the
    // account index counts from 0, so index 1, the slow one, is the row numbered 2.
    ASSERT_EQ(accountRows.size(), 6u);
    EXPECT_THAT(accountRows[0], HasSubstr("row=1;enabled=1;number=&lt;alice&gt;;host=0.0.0.0;status="));
    EXPECT_THAT(accountRows[0], Not(HasSubstr("status=Unknown")));
    EXPECT_THAT(accountRows[1], HasSubstr("row=2;enabled=0;number=;"));
    EXPECT_THAT(accountRows[1], HasSubstr("status=Unknown"));
    EXPECT_THAT(accountRows[5], HasSubstr("status=Unknown"));
}

TEST_F(StatusPageTest, TheModuleListFollowsTheChain) {
    EXPECT_THAT(load(), HasSubstr("extNum=0;"));  // no device
    EXPECT_TRUE(rows(load(), "module").empty());
    struct Case {
        const char* what;
        std::vector<ModuleChain::Module> chain;
        std::string count;
        std::vector<std::string> modules;
    };
    // The count and the list can differ. In the chain of types 1, 5, 1 the count is 3, but the
    // list stops at the first module of another type, so the third is left out although its type
    // matches the first.
    const Case cases[] = {
        {"two of one type", {{0, "1.0", "2.0"}, {0, "1.1", "<2.1>"}}, "2", {"Pavo|1|1.0|2.0", "Pavo|2|1.1|&lt;2.1&gt;"}},
        {"another type ends the list", {{1, "h", "s"}, {5, "h", "s"}, {1, "h", "s"}}, "3", {"Lyra|1|h|s"}},
        {"a headset has no index", {{2, "e", "f"}}, "1", {"EHS||e|f"}},
        {"an unknown type", {{4, "x", "y"}}, "1", {"EXP|1|x|y"}},
        {"none online", {}, "0", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto chain = std::make_shared<ModuleChain>(c.chain);
        // Registered for one pass of the loop, so each case meets only its own chain. The test
        // keeps its shared pointer to the chain to read the requests afterwards.
        support::RegisteredDevice device("/dev/exp0", chain);
        const std::string page = load();
        EXPECT_THAT(page, HasSubstr("extNum=" + c.count + ";"));
        EXPECT_EQ(rows(page, "module"), c.modules);
        if (c.chain.size() == 2) {
            // One question for the number of modules, then five requests for each hop in a fixed
            // order, makes 1 + 2 * 5 = 11. The exact comparison also shows that the page asks
            // nothing beyond the last module.
            EXPECT_EQ(chain->requests(),
                      std::vector<std::string>({"0:40045A31", "0:40045A12", "0:40045A26", "0:40045A32", "0:80045A10",
                                                "0:80045A11", "1:40045A12", "1:40045A26", "1:40045A32", "1:80045A10",
                                                "1:80045A11"}));
        }
    }
}

}  // namespace
}  // namespace servlettest
