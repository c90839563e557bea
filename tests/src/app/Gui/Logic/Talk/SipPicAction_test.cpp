// The caller-picture job against lighttpd on loopback: its request type, its error kinds, and the
// local paths it refuses.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SipPicAction.h"
#include "TalkInterface.h"
#include "TaskActionThreadManager.h"
#include "support/env.h"
#include "support/files.h"
#include "support/lighttpd.h"
#include "support/phone_root.h"

namespace {

struct Released {
    // Jobs made by talklogic_CreateSipPicAction go back through talklogic_DestroySipPicAction
    // instead of a plain delete, so creation and release stay a matched pair. unique_ptr skips the
    // deleter when a refused path left it null.
    void operator()(CSipPicAction* job) const { talklogic_DestroySipPicAction(job); }
};
using Job = std::unique_ptr<CSipPicAction, Released>;

class SipPicActionTest : public ::testing::Test {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::Lighttpd::available(), "lighttpd is not installed");
        server_ = std::make_unique<support::Lighttpd>(root_, support::Lighttpd::Options());
        support::write_file(server_->document_root() + "/pics/a.png", "PNG picture");
        // The result is dropped because the call is made for its effect: the manager instance is
        // obtained here and removed again in TearDown, so it does not carry over to the next test.
        NS_TA::CTaskActionThreadManager::GetInstance();
    }
    void TearDown() override {
        server_.reset();
        NS_TA::CTaskActionThreadManager::RemoveInstance();
    }

    // Declared before server_ because the server is built on this root; members are destroyed in
    // reverse order, so the root outlives it.
    support::PhoneRoot root_;
    std::unique_ptr<support::Lighttpd> server_;
};

TEST_F(SipPicActionTest, DownloadsIntoTmpAndReportsTheOutcome) {
    Job found(talklogic_CreateSipPicAction("/tmp/SIPPic7.png", server_->url("/pics/a.png").c_str()));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetRequestType(), NS_TA::TA_REQUEST_SIP_PICTURE);
    EXPECT_TRUE(found->Exec());
    EXPECT_EQ(found->GetTaskActionErrorType(), NS_TA::TA_SUCCESS);
    EXPECT_EQ(root_.read("/tmp/SIPPic7.png"), "PNG picture");

    // SetUp wrote only a.png, so this address has no file behind it and the job must report
    // failure after asking the server.
    Job missing(talklogic_CreateSipPicAction("/tmp/SIPPic8.png", server_->url("/pics/none.png").c_str()));
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->Exec());
    EXPECT_EQ(missing->GetTaskActionErrorType(), NS_TA::TA_UNKNOWN_ERROR);

    Job upload(talklogic_CreateSipPicAction("/tmp/SIPPic9.png", server_->url("/pics/a.png").c_str()));
    upload->SetRead(false);  // only downloads
    EXPECT_FALSE(upload->Exec());
    EXPECT_EQ(upload->GetTaskActionErrorType(), NS_TA::TA_UNKNOWN_ERROR);
}

TEST_F(SipPicActionTest, OnlyAPlainFileDirectlyUnderTmp) {
    const std::string url = server_->url("/pics/a.png");
    for (const char* path : {"/tmp/../config/x.png", "/tmp/a/b.png", "/config/SIPPic7.png", "/tmp/", "/tmp/..",
                             "tmp/SIPPic7.png", "/tmpSIPPic7.png"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(talklogic_CreateSipPicAction(path, url.c_str()), nullptr);
        // Building the job directly goes round the check in talklogic_CreateSipPicAction, so this
        // shows that Exec refuses the same paths by itself.
        CSipPicAction direct(path, url);
        EXPECT_FALSE(direct.Exec());
        EXPECT_EQ(direct.GetTaskActionErrorType(), NS_TA::TA_UNKNOWN_ERROR);
    }
    // The first path, "/tmp/../config/x.png", would resolve to this file if the ".." were
    // followed.
    EXPECT_FALSE(support::read_file(root_.path("/config/x.png")).has_value());
    EXPECT_EQ(talklogic_CreateSipPicAction(nullptr, url.c_str()), nullptr);
    EXPECT_EQ(talklogic_CreateSipPicAction("/tmp/SIPPic7.png", nullptr), nullptr);
    talklogic_DestroySipPicAction(nullptr);
}

}  // namespace
