// The call record: initial values, the remote party and its look-ups in the door phones and the
// contacts, the media record for the voice channel, action URLs and the account's answers.
#include "CallInfo.h"

#include <cstring>

#include "Account.h"
#include "CommonUnitsInterface.h"
#include "HelperLDAPInTalk.h"
#include "TaskActionInterface.h"
#include "SessionFixture.h"
#include "support/sip_records.h"
#include "uistub_state.h"
#include "uistub_talk.h"

namespace talk_test {
namespace {

using support::LogicStubRecorder;

constexpr const char* kDoorPhones = "/config/data/doorphonedata.xml";

// Fills the record from its encoded bytes. The encoding must be at least as long as the record,
// because the copy takes the full size of the structure without looking at the length.
sipua_user_info_t Party(const std::string& name, const std::string& user, const std::string& host) {
    const std::string bytes = support::encode_user_info({name, user, host});
    sipua_user_info_t party;
    std::memcpy(&party, bytes.data(), sizeof party);
    return party;
}

class CallInfoTest : public TalkTest {
protected:
    // The call logic's look-ups of a name in the contacts so far, as its log tells them.
    static int ContactLookUps() {
        // Each comparison adds 0 or 1, and rfind from position 0 matches only at the start of a
        // line. The count runs from the last clear_log, so tests compare totals and not single
        // steps.
        int count = 0;
        for (const std::string& line : log_lines()) count += line.rfind("[TALK] Get display name form Contacts : ", 0) == 0;
        return count;
    }
    // Account 0 of user "alice" at "pbx.example", loaded from its file.
    CAccount& Account(const std::string& extra = "") {
        // The extra lines land in the same section after the fixed ones and need their own line
        // ends. Each call rewrites the file and reloads the same object, so a record that already
        // points to the account sees the new settings.
        root_.write(AccountFilePath(0), "[account]\nenable=1\nUserName=alice\nSIPServerHost=pbx.example\n" + extra);
        EXPECT_TRUE(account_.LoadAccountFromConfig(AccountFilePath(0).c_str(), 0));
        return account_;
    }

    // Records keep a plain pointer to this account, so it has to outlive them. As a member of the
    // fixture it outlives those made inside a test.
    CAccount account_;
};

TEST_F(CallInfoTest, InitialValues) {
    CCallInfo info;
    // Values are widened to long long so that flags, enumerations, ids and window edges fit in one
    // table, and a failure is reported with the name of its field.
    struct Case {
        const char* field;
        long long value;
        long long expected;
    };
    const Case cases[] = {
        {"call id", info.m_iCallId, -1},
        {"call type", info.m_iCallType, 0},
        {"log the call", info.m_bAddToCallLog, 1},
        {"needs seizing", info.m_bNeedToSeize, 1},
        {"seized", info.m_bBLASeized, 0},
        {"shared-line index", info.m_iBLAIndex, 0},
        {"media kind", info.m_iMediaType, -1},
        {"local video on", info.m_bLocalVideoOn, 1},
        {"paging stop reason", info.m_eStopPageType, 2},
        {"record key", info.m_iRecordKey, -1},
        {"URL record key", info.m_iURLRecordKey, -1},
        {"URL record result", info.m_iURLRecordResult, 0},
        {"talk state", info.m_eTalkState, 0},
        {"duration", info.m_iDuration, 0},
        {"contact type", info.m_iContactType, 0},
        {"remote window left", info.m_rectRemoteVideo.left, 0},
        {"remote window top", info.m_rectRemoteVideo.top, 70},
        {"remote window right", info.m_rectRemoteVideo.right, 480},
        {"remote window bottom", info.m_rectRemoteVideo.bottom, 430},
        {"local window left", info.m_rectLocalVideo.left, 608},
        {"local window top", info.m_rectLocalVideo.top, 58},
        {"local window right", info.m_rectLocalVideo.right, 800},
        {"local window bottom", info.m_rectLocalVideo.bottom, 202},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.field;
    EXPECT_EQ(info.m_pAccount, nullptr);
    EXPECT_EQ(info.m_pPagingParam, nullptr);
    EXPECT_TRUE(info.m_tRemoteInfo.strNumber.empty() && info.m_tRemoteInfo.strDisplayName.empty() &&
                info.m_tRemoteInfo.strHost.empty());
    // Compares the whole media record byte by byte, so a field added to it later is covered
    // without a change here.
    const VOICE_PARAM zero{};
    EXPECT_EQ(std::memcmp(&info.m_tVPMParam, &zero, sizeof zero), 0);
}

TEST_F(CallInfoTest, RemotePartyFromTheSipProgramsRecord) {
    CCallInfo info;
    info.m_iCallType = CT_RECEIVED;
    info.m_strDialedNumber = "1002";
    // The quotes and tabs around the name test the clean-up: only Bob may be stored. The dialled
    // number is dropped even though it equals the new number, because the record held no party
    // before.
    sipua_user_info_t bob = Party("\"\tBob\t\"", "1002", "pbx");
    info.SetRemoteInfo(&bob, false);
    EXPECT_EQ(info.m_tRemoteInfo.strNumber, "1002");
    EXPECT_EQ(info.m_tRemoteInfo.strHost, "pbx");
    EXPECT_EQ(info.m_tRemoteInfo.strDisplayName, "Bob");  // stored bare
    EXPECT_EQ(info.m_strDialedNumber, "");                 // another party
    EXPECT_EQ(ContactLookUps(), 1);

    // Number and host are unchanged and just the name differs, so this counts as the same party:
    // the stored name wins and the contacts are not asked again.
    sipua_user_info_t renamed = Party("Robert", "1002", "pbx");
    info.SetRemoteInfo(&renamed, false);
    EXPECT_EQ(info.m_tRemoteInfo.strDisplayName, "Bob");  // same party keeps its name
    EXPECT_EQ(ContactLookUps(), 1);

    info.m_tRemoteInfo.strDisplayName.clear();
    info.SetRemoteInfo(&renamed, false);
    EXPECT_EQ(info.m_tRemoteInfo.strDisplayName, "Robert");  // unless it was empty

    // Without a record the stored party stays. The count is still 1, so filling the empty name
    // just before did not ask the contacts either.
    info.SetRemoteInfo(nullptr, false);
    EXPECT_EQ(info.m_tRemoteInfo.strNumber, "1002");
    EXPECT_EQ(ContactLookUps(), 1);
}

TEST_F(CallInfoTest, RemotePartyFieldsWithoutNulAreReadWithinTheirWidth) {
    sipua_user_info_t party;
    // Writing from the start of the record reaches the name because display_name is its first
    // member. None of the three fields gets a terminating zero.
    std::memset(&party, 'n', sizeof party.display_name);
    std::memset(party.user, '1', sizeof party.user);
    std::memset(party.host, 'h', sizeof party.host);
    CCallInfo info;
    info.SetRemoteInfo(&party, false);
    // Each field is 100 bytes wide and completely filled, so reading has to stop at the width. A
    // read up to the next zero byte would give a longer string.
    EXPECT_EQ(info.m_tRemoteInfo.strDisplayName, std::string(100, 'n'));
    EXPECT_EQ(info.m_tRemoteInfo.strNumber, std::string(100, '1'));
    EXPECT_EQ(info.m_tRemoteInfo.strHost, std::string(100, 'h'));
}

// Built on the session fixture because an LDAP look-up is started only for a call that belongs to
// a session, which the plain fixture above does not provide.
class CallInfoSessionTest : public SessionTest {
protected:
    // The call logic's look-ups of a name in the contacts so far, as its log tells them.
    static int ContactLookUps() {
        int count = 0;
        for (const std::string& line : log_lines()) count += line.rfind("[TALK] Get display name form Contacts : ", 0) == 0;
        return count;
    }
};

TEST_F(CallInfoSessionTest, ContactNameAndLdapLookUp) {
    struct Case {
        const char* what;
        CALL_TYPE type;
        int displayFirst;
        int ldapCallIn;
        const char* sipName;
        const char* contact;  // the contacts' name of the number
        bool session;         // the call has a single session
        const char* name;     // display name afterwards
        bool lookUp;          // the contacts were asked
        bool ldap;            // an LDAP look-up was started
    };
    // The rows show two decisions. A dialled call with a SIP name skips the contacts unless they
    // are to be shown first. LDAP follows only when the contacts know nothing and the call has a
    // session: for dialled calls at once, for received ones if the call-in setting is on, for
    // missed ones not at all.
    const Case cases[] = {
        {"dialled, SIP name kept", CT_DIALED, 0, 0, "Sip Bob", "Bob Contact", true, "Sip Bob", false, false},
        {"dialled, contacts first", CT_DIALED, 1, 0, "Sip Bob", "Bob Contact", true, "Bob Contact", true, false},
        {"received takes the contact", CT_RECEIVED, 0, 0, "Sip Bob", "Bob Contact", true, "Bob Contact", true, false},
        {"dialled, no SIP name", CT_DIALED, 0, 0, "", "Bob Contact", true, "Bob Contact", true, false},
        {"dialled unknown asks LDAP", CT_DIALED, 1, 0, "Sip Bob", "", true, "Sip Bob", true, true},
        {"received unknown, LDAP off", CT_RECEIVED, 1, 0, "Sip Bob", "", true, "Sip Bob", true, false},
        {"received unknown, LDAP on", CT_RECEIVED, 1, 1, "Sip Bob", "", true, "Sip Bob", true, true},
        {"no session, no LDAP", CT_DIALED, 1, 1, "Sip Bob", "", false, "Sip Bob", true, false},
        {"missed call, no LDAP", CT_MISSED, 1, 1, "Sip Bob", "", true, "Sip Bob", true, false},
    };
    set("LDAPSwitch", 1);
    set("SearchNameFromRemoteSwitch", 1);
    root_.write("/config/data/bob.png", "png");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogicStubRecorder::clear();
        clear_log();
        set("ContactDisplayFirst", c.displayFirst);
        set("LDAPCallInLookup", c.ldapCallIn);
        const bool known = *c.contact != '\0';
        // In the unknown cases the file still holds a contact, but under 1003, so the look-up
        // fails on the number and not on an empty book.
        write_contacts({{known ? c.contact : "Someone Else", known ? "1002" : "1003", 0, "", "/config/data/bob.png"}});
        run([&] {
            release_directory();  // the file of this case is read
            CCallInfo* info = nullptr;
            CSingleSession* session = nullptr;
            // Stands for a call without a session. It gets the same id 77, so the missing session
            // is all that sets it apart from the others.
            CCallInfo alone;
            if (c.session) {
                session = AddCall(ROUTINE_DIALING, 77, &info);
            } else {
                info = &alone;
                info->m_iCallId = 77;
            }
            info->m_iCallType = c.type;
            info->m_tRemoteInfo = {"1002", c.sipName, "pbx"};
            // The type is ordinary whether or not a contact was found. Only the picture tells: the
            // contact's own, or the default image.
            EXPECT_EQ(info->SetContactInfo(false), CONTACT_TYPE_ORDINARY);
            EXPECT_EQ(info->m_tRemoteInfo.strDisplayName, c.name);
            EXPECT_EQ(info->m_strPicture, known ? "/config/data/bob.png" : CommonUnits_GetDefaultContactImage());
            EXPECT_EQ(ContactLookUps(), c.lookUp ? 1 : 0);
            // A look-up waits for the directory's answer for the number: the name it gives is taken.
            NS_TA::CLdapAction* answer = TaskAction_CreateLdapAction();
            // The answer is delivered in every case. If no look-up is waiting for 1002 it must
            // change nothing, so an unchanged name proves that none was started.
            answer->SetNumber("1002");
            answer->SetTaskActionErrorType(NS_TA::TA_SUCCESS);
            answer->GetDataList().push_back({"Ldap Bob", "1002"});
            CHelperLDAPInTalk::GetInstance()->OnTaskActionCallback(answer);
            // The test made the answer and destroys it after the callback, so the name has to be
            // copied into the record by then.
            TaskAction_DestroyLdapAction(answer);
            EXPECT_EQ(info->m_tRemoteInfo.strDisplayName, c.ldap ? "Ldap Bob" : c.name);
            // Frees id 77 for the next case. The record alone has no session and goes with its
            // scope.
            if (session != nullptr) manager()->DeleteSession(session, true);
        });
    }
    // The remote phone books are asked for a number the contacts do not know.
    const auto remote = LogicStubRecorder::calls("Directory_GetRemoteContactNameByNumber");
    ASSERT_FALSE(remote.empty());
    EXPECT_EQ(remote[0].text, "1002");
    EXPECT_TRUE(logged("[TALK] Get display name form Contacts : \n"));
}

TEST_F(CallInfoTest, ContactFlagTakesTheAccountsLocalVideo) {
    CCallInfo info;
    info.SetContactInfo(true);
    EXPECT_TRUE(info.m_bLocalVideoOn);  // no account
    info.m_pAccount = &Account("ActiveCamera=0\n");
    info.SetContactInfo(false);
    EXPECT_TRUE(info.m_bLocalVideoOn);  // without the flag nothing changes
    info.SetContactInfo(true);
    EXPECT_FALSE(info.m_bLocalVideoOn);
    // Reloads the account that the record already points to, so the pointer need not be set again.
    // The flag follows the setting in both directions, off and on.
    Account("ActiveCamera=1\n");
    info.SetContactInfo(true);
    EXPECT_TRUE(info.m_bLocalVideoOn);
}

TEST_F(CallInfoTest, DoorPhones) {
    root_.write(kDoorPhones,
                "<DoorPhone>"
                "<item display_name=\"Gate\" phone_number=\"1009\" send_audio=\"1\" send_video=\"0\""
                " photo=\"/config/data/gate.jpg\"/>"
                "<item display_name=\"\" phone_number=\"1010\" send_audio=\"0\"/>"
                "</DoorPhone>");
    // Dialled and received calls are treated alike: the entry's name replaces the SIP name, and
    // send_video="0" switches the local video off.
    for (CALL_TYPE type : {CT_DIALED, CT_RECEIVED}) {
        SCOPED_TRACE(type);
        CCallInfo info;
        info.m_iCallType = type;
        info.m_tRemoteInfo = {"1009", "sip name", "pbx"};
        EXPECT_EQ(info.SetContactInfo(false), CONTACT_TYPE_DOOR_PHONE);
        EXPECT_EQ(info.m_iContactType, CONTACT_TYPE_DOOR_PHONE);
        EXPECT_EQ(info.m_strPicture, "/config/data/gate.jpg");
        EXPECT_EQ(info.m_tRemoteInfo.strDisplayName, "Gate");
        EXPECT_FALSE(info.m_bLocalVideoOn);
        // The log is not cleared between the two types, so the zero covers both: a door phone
        // match ends the search before the contacts are asked.
        EXPECT_EQ(ContactLookUps(), 0);  // the look-up stops
    }
    CCallInfo unnamed;
    unnamed.m_iCallType = CT_DIALED;
    unnamed.m_tRemoteInfo = {"1010", "sip name", "pbx"};
    // This entry has no send_video attribute, and local video stays on: a missing attribute counts
    // as sending.
    EXPECT_TRUE(unnamed.SetVideoPhoneContact());
    EXPECT_EQ(unnamed.m_tRemoteInfo.strDisplayName, "sip name");  // an empty entry name keeps the name
    EXPECT_TRUE(unnamed.m_bLocalVideoOn);

    CCallInfo missed;  // other call types are not looked up
    missed.m_iCallType = CT_MISSED;
    missed.m_tRemoteInfo = {"1009", "", ""};
    // The number is in the file, so the refusal comes from the call type alone, and the contact
    // type keeps its initial value.
    EXPECT_FALSE(missed.SetVideoPhoneContact());
    EXPECT_EQ(missed.m_iContactType, CONTACT_TYPE_ORDINARY);
}

TEST_F(CallInfoTest, MediaRecordForTheVoiceChannel) {
    root_.write(kDoorPhones,
                "<DoorPhone><item phone_number=\"1009\" send_audio=\"1\" send_video=\"0\"/>"
                "<item phone_number=\"1010\" send_audio=\"0\" send_video=\"1\"/></DoorPhone>");
    struct Case {
        const char* number;
        int contactType;
        int32_t audio;  // direction codes afterwards
        int32_t video;
    };
    // A send flag of 0 gives direction code 2, and a flag of 1 gives 0. So 1009, with audio 1 and
    // video 0, becomes 0 and 2. Without a matching entry, or without the door phone type, both
    // codes stay 0.
    const Case cases[] = {
        {"1009", CONTACT_TYPE_DOOR_PHONE, 0, 2},
        {"1010", CONTACT_TYPE_DOOR_PHONE, 2, 0},
        {"1009", CONTACT_TYPE_ORDINARY, 0, 0},  // not recognised as a door phone
        {"1011", CONTACT_TYPE_DOOR_PHONE, 0, 0},  // the entry is gone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.number) + " type " + std::to_string(c.contactType));
        CCallInfo info;
        info.m_tRemoteInfo.strNumber = c.number;
        info.m_iContactType = c.contactType;
        info.SetVPMParam();
        const support::VoiceParamFields media = support::decode_voice_param(&info.m_tVPMParam, sizeof info.m_tVPMParam);
        EXPECT_EQ(media.audio_send_recv, c.audio);
        EXPECT_EQ(media.video_send_recv, c.video);
        // The record keeps window edges while the voice channel wants sizes. Remote: 480 - 0 = 480
        // wide and 430 - 70 = 360 high. Local: 800 - 608 = 192 wide and 202 - 58 = 144 high.
        EXPECT_EQ(media.remote_video.x, 0);
        EXPECT_EQ(media.remote_video.y, 70);
        EXPECT_EQ(media.remote_video.width, 480);
        EXPECT_EQ(media.remote_video.height, 360);
        EXPECT_EQ(media.local_video.x, 608);
        EXPECT_EQ(media.local_video.y, 58);
        EXPECT_EQ(media.local_video.width, 192);
        EXPECT_EQ(media.local_video.height, 144);
    }
}

TEST_F(CallInfoTest, OriginalRemotePartyIsTakenOnce) {
    CCallInfo info;
    info.m_tRemoteInfo = {"1002", "Bob", "pbx"};
    info.SetOriginalRemoteInfo();
    info.m_tRemoteInfo = {"1003", "Carol", "pbx2"};
    // The second call comes after the party has changed and must have no effect: the first party
    // taken stays for the life of the record.
    info.SetOriginalRemoteInfo();
    EXPECT_EQ(info.m_tOriginalRemoteInfo.strNumber, "1002");
    EXPECT_EQ(info.m_tOriginalRemoteInfo.strDisplayName, "Bob");
    EXPECT_EQ(info.m_tOriginalRemoteInfo.strHost, "pbx");
}

TEST_F(CallInfoTest, ActionUrlOfACall) {
    CCallInfo info;
    info.SetCallDuration(65);
    // A duration of 0 does not overwrite the 65 already stored.
    info.SetCallDuration(0);
    EXPECT_EQ(info.m_iDuration, 65);

    info.SendActionURL(7, nullptr);  // no account: nothing
    EXPECT_TRUE(LogicStubRecorder::sent_action_urls().empty());

    info.m_pAccount = &Account("DisplayName=\n");
    info.m_iCallId = 4711;
    info.m_tRemoteInfo = {"1002", "Bob", "pbx"};
    CSingleSession session;  // not listed: only its talk time is read
    uistub::reset();
    // The talk time is text, and the URL wants seconds: 00:01:30 becomes 60 + 30 = 90. It is filed
    // under the session's id, so it is found only through that session.
    uistub::set_talk_time(session.GetSessionID(), "00:01:30");
    for (CALL_TYPE type : {CT_DIALED, CT_RECEIVED, CT_MISSED}) {
        info.m_iCallType = type;
        // Only the dialled call passes its session. That stores 90 in the record in place of 65,
        // and the two sends without a session report the stored value.
        info.SendActionURL(13, type == CT_DIALED ? &session : nullptr);
    }
    const auto sent = LogicStubRecorder::sent_action_urls();
    ASSERT_EQ(sent.size(), 3u);
    const ActionUrlData& out = sent[0].data;
    EXPECT_EQ(sent[0].event, 13);
    EXPECT_EQ(out.strActiveUrl, "sip:alice@pbx.example");
    EXPECT_EQ(out.strActiveUser, "alice");
    EXPECT_EQ(out.strActiveHost, "pbx.example");
    EXPECT_EQ(out.strLocal, "sip:alice@pbx.example");
    EXPECT_EQ(out.strDisplayLocal, "alice");  // no display name: the user name
    EXPECT_EQ(out.strRemote, "sip:1002@pbx");
    EXPECT_EQ(out.strDisplayRemote, "Bob");
    EXPECT_EQ(out.strCallNumber, "1002");
    EXPECT_EQ(out.strCallId, "4711");
    EXPECT_EQ(out.strDuration, "90");  // the session's talk time
    // Only a dialled call is outgoing. A received and a missed call both count as incoming.
    EXPECT_EQ(out.strCallDirection, "out");
    EXPECT_EQ(sent[1].data.strCallDirection, "in");
    EXPECT_EQ(sent[2].data.strCallDirection, "in");
    EXPECT_EQ(sent[1].data.strDuration, "90");  // kept from before

    Account("DisplayName=Alice A\n");
    info.SendActionURL(13, nullptr);
    EXPECT_EQ(LogicStubRecorder::sent_action_urls().back().data.strDisplayLocal, "Alice A");
    // Clears the talk time set above, so that it does not reach another test.
    uistub::reset();
}

TEST_F(CallInfoTest, AnswersOfTheAccountAndTheMediaRecord) {
    CCallInfo info;
    // Without an account the id is -1 and not 0, because 0 is a valid account, as the check after
    // loading shows. The other answers fall back to 0, false or empty.
    EXPECT_EQ(info.GetAccountID(), -1);
    EXPECT_EQ(info.GetBLAType(), 0);
    EXPECT_EQ(info.GetConfType(), 0);
    EXPECT_FALSE(info.IsTLSEncrypt());
    EXPECT_EQ(info.GetAccountRing(), "");

    info.m_pAccount = &Account("ShareLine=2\nconf-type=1\nTransport=2\nRingFile=Ring3.wav\n");
    EXPECT_EQ(info.GetAccountID(), 0);
    EXPECT_EQ(info.GetBLAType(), 2);
    EXPECT_EQ(info.GetConfType(), 1);
    // Compared with the account's own answer, so the test checks that the record passes it on and
    // not which transport counts as encrypted.
    EXPECT_EQ(info.IsTLSEncrypt(), account_.IsTLSEncrypt());
    EXPECT_EQ(info.GetAccountRing(), "Ring3.wav");

    // The codec name is matched without regard to case but as a whole: g722.1 and G7221 begin the
    // same way and must not count as HD.
    for (const char* codec : {"g722", "G722"}) {
        std::strcpy(info.m_tVPMParam.szAudioEncCodecName, codec);
        EXPECT_TRUE(info.IsHDTalking()) << codec;
    }
    for (const char* codec : {"g722.1", "G7221", "PCMU", ""}) {
        std::strcpy(info.m_tVPMParam.szAudioEncCodecName, codec);
        EXPECT_FALSE(info.IsHDTalking()) << codec;
    }
    // The record is still zeroed here, and an empty option means no SRTP. Once the option names a
    // cipher suite, the answer turns true.
    EXPECT_FALSE(info.IsSRTPEncrypt());
    std::strcpy(info.m_tVPMParam.szAudioSRTPEncodeOption, "1 AES_CM_128_HMAC_SHA1_80 inline:k");
    EXPECT_TRUE(info.IsSRTPEncrypt());

    info.m_tRemoteInfo.strNumber = "1002";
    const std::string ring = "/phone/resource/sysdata/sound/Ring5.wav";
    // The ring file is created at the very path that the contact names, so the look-up by number
    // 1002 can return an existing file.
    root_.write(ring, "RIFF");
    write_contacts({{"Bob", "1002", 0, ring, ""}});
    EXPECT_EQ(info.GetContactRing(), ring);
}

TEST_F(CallInfoTest, PagingParametersGoWithTheRecord) {
    auto* info = new CCallInfo;
    // The call record takes over the page record and frees it when it is deleted. It must
    // therefore come from new, and whoever sets it must not free it as well.
    info->m_pPagingParam = new PAGING_PARAM_T{};
    delete info;  // the leak check of the test build sees a kept page record
}

}  // namespace
}  // namespace talk_test
