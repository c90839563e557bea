// Calling-line identity blocking and anonymous call rejection without a server: requests refused
// before the helper, a network that is down, and the request bodies.
#include <gtest/gtest.h>

#include "clid_fixture.h"
#include "rootfs.h"
#include "xsiaction_test_command.h"

namespace xsi_test {
namespace {

// A missing service name and a missing method (EAM_NONE, logged as 0) are tried separately, so
// either alone must be enough for ExecCmd to return false. Refusal raises no notification, yet the
// second call still leaves its log line, which shows that the arguments are logged even for a
// refused request.
TEST_F(ClidTest, RequestsWithoutServiceOrMethodAreRefusedSilently) {
    EXPECT_FALSE(with_manager([](CCLIDManager& m) { return m.ExecCmd("", EAM_GET, 1, false); }));
    EXPECT_FALSE(with_manager([](CCLIDManager& m) { return m.ExecCmd(kszBroadsoftACServiceName, EAM_NONE, 1, false); }));
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(logged("ExecCmd(strServiceName = CallingLineIDDeliveryBlocking, eMethod = 0, nLineID = 1)\n"));
}

TEST_F(ClidTest, WithTheNetworkDownEveryOperationFailsWithError41) {
    XsiLine s;
    s.port = "1";
    apply(s, 4);
    set_network(false);
    const struct {
        const char* name;
        bool (*start)(CCLIDManager&);
        const char* failure;
    } cases[] = {
        {"set blocking", [](CCLIDManager& m) { return m.SetAnonymousCallState(true, 4); }, "SetAnonymousCallState failed.\n"},
        {"query blocking", [](CCLIDManager& m) { return m.QueryAnonymousCallState(4); }, "QueryAnonymousCallState failed.\n"},
        {"set rejection", [](CCLIDManager& m) { return m.SetAnonymousCallRejectionState(true, 4); },
         "SetAnonymousCallRejectionState failed.\n"},
        {"query rejection", [](CCLIDManager& m) { return m.QueryAnonymousCallRejectionState(4); },
         "QueryAnonymousCallRejectionState failed.\n"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(with_manager(c.start)) << c.name;
        // Exactly one notification per case is expected: the error code 41, then 0 and not the
        // line number 4 that was asked for.
        EXPECT_EQ(sent(), (std::vector<Notification>{{NETFEATURE_ANONYMOUS_ERROR, 41, 0}})) << c.name;
        EXPECT_TRUE(logged(c.failure)) << c.name;
    }
    EXPECT_FALSE(with_manager([](CCLIDManager& m) { return m.GetAnonymousCallState(4); }));
    EXPECT_FALSE(with_manager([](CCLIDManager& m) { return m.GetAnonymousCallRejectionState(4); }));
}

TEST_F(ClidTest, OnlyAChangeWritesABodyAndAFailedWriteIsReported) {
    CAnonymousCall query;
    query.SetServiceName(kszBroadsoftACRServiceName);
    query.SetActionMethod(EAM_GET);
    EXPECT_EQ(std::string(query.GetURISuffix()), "services/AnonymousCallRejection");
    // For EAM_GET the result true means there was nothing to write, not that a file exists.
    EXPECT_TRUE(query.SaveRequestCmdToFile("/tmp/query"));
    EXPECT_FALSE(file_exists("/tmp/query"));

    CAnonymousCall change;
    change.SetServiceName(kszBroadsoftACServiceName);
    change.SetActionMethod(EAM_PUT);
    EXPECT_TRUE(change.SaveRequestCmdToFile("/tmp/change"));
    // No state was set on this command, so the body carries false.
    EXPECT_EQ(file_text("/tmp/change"),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
              "<CallingLineIDDeliveryBlocking xmlns=\"http://schema.broadsoft.com/xsi\">\n"
              "\t<active>false</active>\n"
              "</CallingLineIDDeliveryBlocking>\n");
    EXPECT_FALSE(change.SaveRequestCmdToFile("/tmp/no-such-folder/change"));
}

}  // namespace
}  // namespace xsi_test
