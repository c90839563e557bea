// The TLS transport against kamailio with its TLS module as the registrar: the phone checks the
// registrar's certificate (made by the test CA for the test domain), sends a REGISTER and reads
// the challenge that comes back over the same connection.
#include <cstring>
#include <filesystem>

#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "support/env.h"
#include "support/files.h"
#include "support/ports.h"
#include "support/sipua_fakes.h"
#include "support/wait.h"
#include "tls_fixture.h"

namespace tls_test {
namespace {

// Runs a real kamailio as the registrar and sends it one REGISTER over TLS. The two configuration
// texts are templates whose markers, such as @PORT@, are replaced by filled before the files are
// written beside the test certificates. The phone sends once the registrar's port accepts TCP, and
// pump_until then reads the answer. The request carries no credentials, so the script takes its
// challenge branch and a 401 is expected.
const char* const kConfig = R"(#!KAMAILIO
debug=2
log_stderror=yes
children=1
tcp_children=1
enable_tls=yes
auto_aliases=no
dns=no
rev_dns=no
use_dns_cache=off
listen=tls:127.0.0.1:@PORT@
mpath="@MODULES@"
loadmodule "tls.so"
loadmodule "sl.so"
loadmodule "pv.so"
loadmodule "auth.so"
modparam("tls", "config", "@DIR@/kamailio-tls.cfg")
request_route {
    force_rport();
    if ($rm == "REGISTER") {
        if (!pv_www_authenticate("phone.test", "phone-test-password", "0")) {
            www_challenge("phone.test", "0");
            exit;
        }
        sl_send_reply("200", "OK");
        exit;
    }
    sl_send_reply("501", "Not Implemented");
}
)";

// The registrar shows the certificate made for the test domain, so the phone's chain and name
// checks can both pass. It asks for no client certificate, as the phone has none set here.
const char* const kTlsConfig = R"([server:default]
method = TLSv1.2+
verify_certificate = no
require_certificate = no
private_key = @DIR@/good.key
certificate = @DIR@/good.pem

[client:default]
method = TLSv1.2+
verify_certificate = no
require_certificate = no
)";

std::string filled(std::string text, const std::string& name, const std::string& value) {
    // The search goes on behind the inserted value, so a value that contains the marker cannot
    // loop. With "/tmp/x" for @DIR@, "@DIR@/good.key" becomes "/tmp/x/good.key" and the next
    // search starts at 6. The name must not be empty.
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
        text.replace(at, name.size(), value);
    return text;
}

TEST_F(TlsTest, RegisterReachesAKamailioTlsRegistrarAndTheChallengeComesBack) {
    const std::string modules = PHONE_KAMAILIO_MODULES;
    SUPPORT_REQUIRE(!std::string(PHONE_KAMAILIO_PROGRAM).empty() && std::filesystem::exists(modules + "/tls.so"),
                    "kamailio with its TLS module is not installed");
    std::string dir = std::filesystem::path(file("ca.pem")).parent_path();
    int port = support::pick_free_port("127.0.0.1");
    std::string config = dir + "/kamailio.cfg";
    support::write_file(config, filled(filled(filled(kConfig, "@PORT@", std::to_string(port)), "@MODULES@", modules),
                                       "@DIR@", dir));
    support::write_file(dir + "/kamailio-tls.cfg", filled(kTlsConfig, "@DIR@", dir));
    std::filesystem::create_directories(dir + "/run");
    support::ChildProcess::Options options;
    // -DD keeps kamailio in the foreground, so it stays the child that stop() ends, and -E sends
    // its log to stderr.
    options.argv = {PHONE_KAMAILIO_PROGRAM, "-DD", "-E", "-f", config, "-P", dir + "/kamailio.pid", "-Y", dir + "/run",
                    "-m", "16", "-M", "4"};
    options.environment = support::environment_with({});
    options.output_path = dir + "/kamailio.log";
    // Not one of peers_, so print_diagnostics does not show its log; the checks below print it
    // themselves.
    support::ChildProcess registrar(options);
    ASSERT_TRUE(support::wait_until([port] { return accepts_tcp(port); }, std::chrono::milliseconds(10000)))
        << support::read_file(dir + "/kamailio.log").value_or("");

    ecore_tls_ctx_t settings{};
    snprintf(settings.ca_location, sizeof settings.ca_location, "%s", logical("ca.pem").c_str());
    ASSERT_EQ(ecore_set_tls_ctx(&settings), 0);
    std::string text = sip_request("REGISTER", 0, 9);
    // The send below gets neither host nor port, so the registrar's port has to stand in the
    // request URI.
    text.replace(text.find(kDomain), strlen(kDomain), std::string(kDomain) + ":" + std::to_string(port));
    core_message_t* message = nullptr;
    core_message_init(&message);
    ASSERT_EQ(core_message_parse(message, text.c_str(), text.size()), 0);
    EXPECT_EQ(ecore_tls_send(nullptr, message, nullptr, 0, 0), 0);
    core_message_free(message);
    EXPECT_TRUE(pump_until([] { return !received.empty(); }, 5000))
        << support::read_file(dir + "/kamailio.log").value_or("");
    // Stops here when nothing came, since the next lines index the first element.
    ASSERT_FALSE(received.empty());
    // rfind with position 0 can match just at the start, so this tests the prefix.
    EXPECT_EQ(received[0].text.rfind("SIP/2.0 401 ", 0), 0u) << received[0].text;
    EXPECT_NE(received[0].text.find("WWW-Authenticate: Digest realm=\"phone.test\""), std::string::npos);
    EXPECT_EQ(received[0].host, "127.0.0.1");
    EXPECT_EQ(received[0].port, port);
    registrar.stop(std::chrono::milliseconds(2000));
}

}  // namespace
}  // namespace tls_test
