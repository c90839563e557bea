// The caller's name from the LDAP directory end to end: slapd holds an entry for the caller's
// number; an auto-answered call through kamailio from a caller the contacts do not know takes
// the directory's name when incoming calls are looked up ("LDAPCallInLookup" 1), and keeps the
// name the caller sent when they are not; a caller number holding the filter's wildcard matches
// no other entry. The call history shows the name the call ended with.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "CallScenario.h"
#include "support/directory_settings.h"
#include "support/env.h"
#include "support/slapd_directory.h"
#include "support/wait.h"

namespace {

using call_peer::CallPhone;
using std::chrono::milliseconds;

constexpr char kDirectory[] = R"(dn: @BASE@
objectClass: dcObject
objectClass: organization
dc: phone
o: Phone test directory

dn: ou=people,@BASE@
objectClass: organizationalUnit
ou: people

dn: uid=dora,ou=people,@BASE@
objectClass: inetOrgPerson
uid: dora
cn: Dora Direct
sn: Direct
telephoneNumber: 2001
)";

TEST(DirectoryCallPeer, AnUnknownCallerTakesTheDirectorysNameOnlyWhereIncomingCallsAreLookedUp) {
    SUPPORT_REQUIRE(support::in_test_namespace() && support::sipp_available() &&
                        support::KamailioRegistrar::available(),
                    "needs netns-run, sipp and kamailio");
    SUPPORT_REQUIRE(support::SlapdDirectory::available(), "slapd or ldap-utils is not installed");
    struct Case {
        const char* lookup;  // "LDAPCallInLookup"
        const char* caller;
        const char* name;    // the name the call ends with
    };
    const Case cases[] = {
        {"1", "2001", "Dora Direct"},
        {"0", "2001", "Carol"},
        {"1", "*", "Carol"},
        {"1", "20*", "Carol"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("LDAPCallInLookup ") + c.lookup + ", caller " + c.caller);
        CallPhone phone(call_peer::settings({{"IntercomAllowance", "1"},
                                             {"SaveCallLogSwitch", "1"},
                                             {"LDAPSwitch", "1"},
                                             {"LDAPCallInLookup", c.lookup}}));
        support::SlapdDirectory::Options options;
        options.ldif = kDirectory;
        support::SlapdDirectory directory(phone.root(), options);
        support::use_directory(directory);
        auto call = phone.call_in("uac_call_auto_answered.xml",
                                  {call_peer::header("Call-Info: <sip:127.0.0.2>;answer-after=0"), {"caller", c.caller}});
        const support::SippResult result = call.get();
        ASSERT_EQ(result.exit_code, 0) << result.errors << result.messages << phone.diagnostics();
        ASSERT_TRUE(support::wait_until([&] { return !phone.journal("calllog", "CallLog_AddLog").empty(); },
                                        milliseconds(5000)))
            << phone.diagnostics();
        // The directory's answer comes before the call ends (1 s after the answer).
        const auto entries = phone.journal("calllog", "CallLog_AddLog");
        EXPECT_EQ(entries.front().field("remote_number"), c.caller);
        EXPECT_EQ(entries.front().field("remote_name"), c.name) << directory.log();
    }
}

}  // namespace
