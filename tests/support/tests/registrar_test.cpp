// The kamailio registrar and the sipp runner in the host namespace, on free loopback ports.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <memory>
#include <string>

#include "support/child_process.h"
#include "support/env.h"
#include "support/kamailio_registrar.h"
#include "support/phone_root.h"
#include "support/ports.h"
#include "support/sipp.h"

namespace support {
namespace {

// Both tools are checked before each test. SUPPORT_REQUIRE ends the set-up when one is missing,
// and GoogleTest then leaves out the test body.
class Registrar : public ::testing::Test {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(KamailioRegistrar::available(), "kamailio is not installed");
        SUPPORT_REQUIRE(sipp_available(), "sipp is not installed");
    }

    // Takes address, port and user from the registrar itself, so a test varies just the password
    // and the transport. The same name serves as the SIP user and as the login for the digest.
    SippResult register_with(const KamailioRegistrar& registrar, const std::string& password,
                             const std::string& transport = "u1") {
        SippOptions options;
        options.scenario = "uac_register.xml";
        options.remote_address = registrar.address();
        options.remote_port = registrar.port();
        options.transport = transport;
        options.user = registrar.account().user;
        options.auth_user = registrar.account().user;
        options.auth_password = password;
        return run_sipp(root_, options);
    }

    PhoneRoot root_;
};

// Responses with `status` that sipp received.
size_t received(const std::string& messages, const std::string& status) {
    // The protocol version before the code and the blank after it tie the match to a status line,
    // so the same digits in a port or a tag do not count.
    return sipp_received(messages, "SIP/2.0 " + status + " ");
}

TEST_F(Registrar, RunsFromItsGeneratedConfigurationWithItsOwnPidFile) {
    KamailioRegistrar registrar(root_);
    EXPECT_NE(registrar.port(), kDefaultSipPort);
    // A port that is no longer free shows that the registrar has bound it by the time its
    // constructor returns.
    EXPECT_FALSE(port_is_free(registrar.address(), registrar.port()));
    // dir() is a path of the host while root_.read() wants one inside the root, so the root's
    // prefix is cut off: with a root /tmp/r, /tmp/r/run/k becomes /run/k. The pid file must name
    // the very process that the harness holds.
    EXPECT_EQ(root_.read(registrar.dir().substr(root_.dir().size()) + "/kamailio.pid"),
              std::to_string(registrar.pid()) + "\n");
    EXPECT_NE(root_.read(registrar.dir().substr(root_.dir().size()) + "/registrar.cfg")
                  .find("listen=tcp:127.0.0.1:" + std::to_string(registrar.port())),
              std::string::npos);
}

struct RegisterCase {
    const char* transport;
    bool right_password;
};

class RegisterWithDigest : public Registrar, public ::testing::WithParamInterface<RegisterCase> {};

TEST_P(RegisterWithDigest, GetsAChallengeAndA200OnlyWithTheRightPassword) {
    KamailioRegistrar registrar(root_);
    const auto [transport, right] = GetParam();
    const SippResult run =
        register_with(registrar, right ? registrar.account().password : "wrong-password", transport);

    // The first REGISTER carries no credentials and draws a 401 either way. The right password
    // then gets its 200, while a wrong one is challenged again, which makes two.
    EXPECT_EQ(received(run.messages, "401"), right ? 1u : 2u) << run.messages;
    if (right) {
        EXPECT_EQ(run.exit_code, 0) << run.errors << run.output;
        EXPECT_EQ(received(run.messages, "200"), 1u) << run.messages;
        // In sipp's terms u1 is one UDP socket and t1 one TCP socket.
        const std::string protocol = std::string(transport) == "t1" ? "TCP" : "UDP";
        // The contact must hold the local port of this sipp run and its transport, so a binding
        // made over the other protocol does not pass.
        EXPECT_NE(run.log.find("bound contact: <sip:alice@127.0.0.1:" + std::to_string(run.local_port) +
                               ";transport=" + protocol + ">;expires=300"),
                  std::string::npos)
            << run.log;
    } else {
        // sipp exits with 1 when a call failed. The error text shows that it failed at the step
        // that waits for the 200, not earlier.
        EXPECT_EQ(run.exit_code, 1) << run.output;
        EXPECT_EQ(received(run.messages, "200"), 0u) << run.messages;
        EXPECT_NE(run.errors.find("while expecting '200'"), std::string::npos) << run.errors;
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, RegisterWithDigest,
                         ::testing::Values(RegisterCase{"u1", true}, RegisterCase{"u1", false},
                                           RegisterCase{"t1", true}, RegisterCase{"t1", false}));

TEST_F(Registrar, ControlCommandsShowTheBinding) {
    KamailioRegistrar registrar(root_);
    // The registration has to succeed first, or there would be no binding for ul.dump to list.
    const SippResult run = register_with(registrar, registrar.account().password);
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    const std::string bindings = registrar.control("ul.dump");
    EXPECT_NE(bindings.find("AoR: alice"), std::string::npos) << bindings;
    EXPECT_NE(bindings.find("Address: sip:alice@127.0.0.1:" + std::to_string(run.local_port)), std::string::npos)
        << bindings;
    // A command that kamailio refuses surfaces as an exception, so its error text cannot be
    // mistaken for a result.
    EXPECT_THROW(registrar.control("no.such.command"), std::runtime_error);
}

TEST_F(Registrar, TwoAtOnceGetDifferentFreePortsAndBothWork) {
    KamailioRegistrar first(root_);
    KamailioRegistrar second(root_);
    EXPECT_NE(first.port(), second.port());
    EXPECT_NE(first.dir(), second.dir());
    // Both are running before either is used, so a shared port, directory or pid file would show
    // here.
    for (const KamailioRegistrar* registrar : {&first, &second}) {
        const SippResult run = register_with(*registrar, registrar->account().password);
        EXPECT_EQ(run.exit_code, 0) << run.errors;
    }
}

TEST_F(Registrar, LeavesNoProcessAndNoBoundPortBehind) {
    // Held by pointer so that the destructor can run before the checks below.
    auto registrar = std::make_unique<KamailioRegistrar>(root_);
    // Pid and port are copied now because pid() is -1 after the stop and the object is gone later.
    // The pid also serves as the id of the process group.
    const pid_t group = registrar->pid();
    const int port = registrar->port();
    EXPECT_EQ(register_with(*registrar, "wrong-password").exit_code, 1);
    registrar->stop();
    EXPECT_EQ(registrar->pid(), -1);
    // The destructor runs here on a registrar that has already been stopped.
    registrar.reset();

    // Signal 0 delivers nothing and just asks whether the group exists. ESRCH means that none of
    // its processes is left, kamailio's workers included; an unreaped one would still be found.
    EXPECT_EQ(kill(-group, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_TRUE(children_of_this_process().empty());
    EXPECT_TRUE(port_is_free("127.0.0.1", port));
}

TEST_F(Registrar, SippEndsAtItsTimeOutWhenNoPeerAnswers) {
    SippOptions options;
    options.scenario = "uac_register.xml";
    // The port was free a moment ago and nothing is started on it, so no answer can come.
    options.remote_port = pick_free_port("127.0.0.1");
    options.user = options.auth_user = "alice";
    options.auth_password = "unused";
    options.timeout = std::chrono::seconds(2);
    const SippResult run = run_sipp(root_, options);
    // Just a non-zero code is asked for, as the error text below tells the time-out from other
    // failures.
    EXPECT_NE(run.exit_code, 0) << run.output;
    // sipp measures its own time-out, so the figure it prints can fall just short of 2 s.
    EXPECT_NE(run.errors.find("uac_register timed out after '"), std::string::npos) << run.errors;
    EXPECT_EQ(received(run.messages, "401"), 0u);
}

TEST_F(Registrar, RefusesConfigurationValuesThatWouldChangeItsScript) {
    KamailioRegistrar::Options options;
    // The quote and bracket would end the text and the call around it in the generated script, so
    // the constructor must refuse the value.
    options.account.password = "x\");exit;(\"";
    EXPECT_THROW(KamailioRegistrar(root_, options), std::invalid_argument);
    // Back to the defaults, so that the second refusal can come from the address alone.
    options = {};
    // A host name is refused; the address has to be given in numbers.
    options.address = "localhost";
    EXPECT_THROW(KamailioRegistrar(root_, options), std::invalid_argument);
}

}  // namespace
}  // namespace support
