// The in-call helpers on the scripted call-logic driver: the URL-record helper routes a finished
// job to the session of its call, the LDAP helper names the calls that searched a number. Jobs are
// handed to the helpers directly, as their worker would.
#include <gtest/gtest.h>

#include <string>

#include "HelperLDAPInTalk.h"
#include "HelperURLRecord.h"
#include "LocalConfSession.h"
#include "TalkRoutineFixture.h"
#include "TaskActionInterface.h"

namespace talk_test {
namespace {

constexpr char kURLRecordFile[] = "/tmp/XmlURLRecordFile.xml";
constexpr char kStarted[] = "<IPPhoneText><Text>Recording successfully started</Text></IPPhoneText>";

class HelperTest : public TalkRoutineTest {
protected:
    // A finished URL-record job of the outcome, entered for the call id; the helper takes it over.
    static NS_TA::CNetworkFileAction* URLRecordJob(int callId, bool succeeded) {
        NS_TA::CNetworkFileAction* job = TaskAction_CreateNetworkFileAction(kURLRecordFile, "http://rec.example/x");
        job->SetTaskActionErrorType(succeeded ? NS_TA::TA_SUCCESS : NS_TA::TA_UNKNOWN_ERROR);
        GetHelperURLRecordInstance()->SetRecordCallID(job, callId);
        return job;
    }
    static bool URLRecording(CSingleSession* session) { return session->GetCallInfo()->m_bURLRecording; }

    // A finished LDAP search for the number with the entries {name, number}.
    static NS_TA::CLdapAction* Answer(const std::string& number, std::list<NS_TA::LDAPITEMINFO> entries,
                                      bool succeeded = true) {
        NS_TA::CLdapAction* job = TaskAction_CreateLdapAction();
        job->SetNumber(number);
        job->SetTaskActionErrorType(succeeded ? NS_TA::TA_SUCCESS : NS_TA::TA_LDAP_RESULT_FAILED);
        job->GetDataList() = std::move(entries);
        return job;
    }
    // On the main thread: the helper gets the job, which is given back afterwards.
    void Deliver(NS_TA::CLdapAction* job) {
        driver().run([&] { CHelperLDAPInTalk::GetInstance()->OnTaskActionCallback(job); });
        TaskAction_DestroyLdapAction(job);
    }
    // On the main thread: the session's look-up of its call's remote number, as the manager makes it.
    void Search(CSingleSession* session) {
        driver().run([&] {
            auto* info = new LDAPSearchInfo;
            info->iSessionID = session->GetSessionID();
            info->iSearchType = 8;
            info->strNumber = session->GetCallInfo()->m_tRemoteInfo.strNumber;
            CHelperLDAPInTalk::GetInstance()->SetSearchCallInfo(session->GetCallInfo(), info);
        });
    }
    CSingleSession* Caller(int callId, const char* number, const char* name = "Sip Name") {
        return Call(callId, [&](CCallInfo& info) {
            info.m_tRemoteInfo.strNumber = number;
            info.m_tRemoteInfo.strDisplayName = name;
        });
    }
    std::string Name(CSingleSession* session) {
        return OnRecord(session, [](CCallInfo& info) { return info.m_tRemoteInfo.strDisplayName; });
    }
};

// ---- URL record ----

TEST_F(HelperTest, AURLRecordAnswerGoesToTheSessionOfItsCall) {
    root_.write(kURLRecordFile, kStarted);
    CSingleSession* call = Call(7, [](CCallInfo& info) { info.m_bURLRecordPending = true; });
    CSingleSession* other = Call(8, [](CCallInfo& info) { info.m_bURLRecordPending = true; });
    driver().clear();
    driver().run([&] { GetHelperURLRecordInstance()->OnTaskActionCallback(URLRecordJob(7, true)); });
    EXPECT_TRUE(logged("CHelperURLRecord::OnTaskActionCallback\n"));
    driver().run([&] {
        EXPECT_TRUE(URLRecording(call));
        EXPECT_FALSE(call->GetCallInfo()->m_bURLRecordPending);
        EXPECT_FALSE(URLRecording(other));
        EXPECT_TRUE(other->GetCallInfo()->m_bURLRecordPending);
    });
    EXPECT_EQ(redraws(), 1);

    // A failed job only clears the request's mark.
    driver().run([&] { GetHelperURLRecordInstance()->OnTaskActionCallback(URLRecordJob(8, false)); });
    driver().run([&] {
        EXPECT_FALSE(URLRecording(other));
        EXPECT_FALSE(other->GetCallInfo()->m_bURLRecordPending);
    });

    // A party of a local conference gets the answer of its own call.
    driver().run([&] { sessions()->EstablishLocalConf(other); });
    ASSERT_NE(driver().run([&] { return dynamic_cast<CLocalConfSession*>(other->GetHostSession()); }), nullptr);
    driver().run([&] { GetHelperURLRecordInstance()->OnTaskActionCallback(URLRecordJob(8, true)); });
    EXPECT_TRUE(driver().run([&] { return URLRecording(other); }));
}

TEST_F(HelperTest, AURLRecordAnswerWithoutItsCallIsDestroyedUnroutedOtherJobsAreIgnored) {
    root_.write(kURLRecordFile, kStarted);
    CSingleSession* call = Call(7, [](CCallInfo& info) { info.m_bURLRecordPending = true; });
    driver().clear();
    driver().run([&] {
        CHelperURLRecord* helper = GetHelperURLRecordInstance();
        helper->OnTaskActionCallback(URLRecordJob(9, true));   // that call has ended
        helper->OnTaskActionCallback(URLRecordJob(-1, true));  // never entered: given back all the same
        helper->SetRecordCallID(nullptr, 7);
        helper->OnTaskActionCallback(nullptr);
    });
    EXPECT_FALSE(driver().run([&] { return URLRecording(call); }));
    EXPECT_EQ(redraws(), 0);

    // A job of another kind is the caller's own: not routed, not destroyed (given back here).
    NS_TA::CLdapAction* search = TaskAction_CreateLdapAction();
    search->SetTaskActionErrorType(NS_TA::TA_SUCCESS);
    driver().run([&] { GetHelperURLRecordInstance()->OnTaskActionCallback(search); });
    EXPECT_EQ(TaskAction_DestroyLdapAction(search), 0);
    EXPECT_FALSE(driver().run([&] { return URLRecording(call); }));
}

// ---- LDAP ----

TEST_F(HelperTest, OneAnswerNamesEveryCallThatSearchedTheNumber) {
    CSingleSession* first = Caller(7, "2004");
    CSingleSession* second = Caller(8, "2004");
    CSingleSession* third = Caller(9, "2005");
    for (CSingleSession* session : {first, second, third}) Search(session);
    driver().clear();
    Deliver(Answer("2004", {{"Other", "2005"}, {"Found", "2004"}}));
    EXPECT_TRUE(logged("CHelperLDAPInTalk::OnTaskActionCallback begin\n"));
    EXPECT_EQ(Name(first), "Found");
    EXPECT_EQ(Name(second), "Found");
    EXPECT_EQ(Name(third), "Sip Name");
    EXPECT_EQ(redraws(), 1);

    // The answered look-ups are gone: a second answer changes nothing.
    Deliver(Answer("2004", {{"Later", "2004"}}));
    EXPECT_EQ(Name(first), "Found");

    // A name equal to the shown one changes nothing and redraws nothing.
    driver().clear();
    Deliver(Answer("2005", {{"Sip Name", "2005"}}));
    EXPECT_EQ(Name(third), "Sip Name");
    EXPECT_EQ(redraws(), 0);
}

TEST_F(HelperTest, AFailedAnswerDropsTheLookUpsAndOtherJobsAreIgnored) {
    CSingleSession* call = Caller(7, "2004");
    Search(call);
    // Not LDAP answers: a network-file job, an answer without number; the look-up waits on.
    NS_TA::CNetworkFileAction* file = TaskAction_CreateNetworkFileAction(kURLRecordFile, "http://x/");
    driver().run([&] { CHelperLDAPInTalk::GetInstance()->OnTaskActionCallback(file); });
    TaskAction_DestroyNetworkFileAction(file);
    Deliver(Answer("", {{"Found", "2004"}}));
    driver().run([] { CHelperLDAPInTalk::GetInstance()->OnTaskActionCallback(nullptr); });
    EXPECT_EQ(Name(call), "Sip Name");

    driver().clear();
    Deliver(Answer("2004", {{"Found", "2004"}}, false));
    EXPECT_EQ(Name(call), "Sip Name");
    EXPECT_EQ(redraws(), 0);
    Deliver(Answer("2004", {{"Found", "2004"}}));  // the look-up went with the failure
    EXPECT_EQ(Name(call), "Sip Name");
}

TEST_F(HelperTest, ANameReachesOnlyTheSessionThatSearchedWhileItIsTheSameCall) {
    // The remote party changed since the search: no name.
    CSingleSession* changed = Caller(7, "2004");
    Search(changed);
    driver().run([&] { changed->GetCallInfo()->m_tRemoteInfo.strNumber = "2006"; });
    Deliver(Answer("2004", {{"Found", "2004"}}));
    EXPECT_EQ(Name(changed), "Sip Name");

    // The session searched again for another number: only that search counts.
    CSingleSession* again = Caller(8, "2004");
    Search(again);
    driver().run([&] { again->GetCallInfo()->m_tRemoteInfo.strNumber = "2005"; });
    Search(again);
    Deliver(Answer("2004", {{"Found", "2004"}}));
    EXPECT_EQ(Name(again), "Sip Name");
    Deliver(Answer("2005", {{"Five", "2005"}}));
    EXPECT_EQ(Name(again), "Five");
    driver().run([] { sessions()->ExitAllSession(nullptr); });

    // The call that searched ended; a new call of the same number under the same session id
    // never searched, and takes no name from the old search's answer.
    driver().run([] { CBaseSession::MyResetSessionID(); });
    CSingleSession* ended = Caller(9, "2004");
    const int id = driver().run([&] { return ended->GetSessionID(); });
    Search(ended);
    driver().run([&] { ended->ExitSession(true, true); });
    driver().run([] { CBaseSession::MyResetSessionID(); });
    CSingleSession* next = Caller(10, "2004");
    ASSERT_EQ(driver().run([&] { return next->GetSessionID(); }), id);
    Deliver(Answer("2004", {{"Found", "2004"}}));
    EXPECT_EQ(Name(next), "Sip Name");
}

TEST_F(HelperTest, ALookUpWithoutRecordOrInfoIsNotKept) {
    CSingleSession* call = Caller(7, "2004");
    driver().run([&] {
        CHelperLDAPInTalk* helper = CHelperLDAPInTalk::GetInstance();
        auto* info = new LDAPSearchInfo;  // taken over, and deleted
        info->iSessionID = call->GetSessionID();
        info->strNumber = "2004";
        helper->SetSearchCallInfo(nullptr, info);
        helper->SetSearchCallInfo(call->GetCallInfo(), nullptr);
    });
    Deliver(Answer("2004", {{"Found", "2004"}}));
    EXPECT_EQ(Name(call), "Sip Name");
}

}  // namespace
}  // namespace talk_test
