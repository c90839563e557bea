// The call-information INFO outside a dialog (remotecontrol+xml blocks by lParam, its record
// read within the extra data, escaping) and the table of saved calls behind it.
#include <gtest/gtest.h>

#include <string>

#include "msg/list.h"
#include "msg/records.h"
#include "outgoing_fixture.h"
#include "stack/context/ecore_objects.h"
#include "stack/context/ecore_options.h"
#include "stack/engine/core_engine.h"
#include "stack/engine/core_transaction.h"
#include "support/env.h"
#include "support/outside_checks.h"
#include "support/sipua_fakes.h"
#include "ua/call/sipua_call_api.h"
#include "ua/call/sipua_prack_api.h"
#include "ua/core/sipua_msg_ids.h"

namespace calltest {
namespace {

// Sends SIP_MSG_SEND_UC_INFO requests through the fixture and compares the INFO texts recorded by
// the driver with bodies put together by hand. SetUp leaves kCall answered on a TCP line, so a
// test can start from a live call; kOther is dialled only where a second call is needed, and kGone
// is known only through the saved table. Building an INFO both reads and fills that table, which
// is part of the line, so the order of requests and saves within a test decides which slot holds
// which call.
constexpr int kCall = 801;
constexpr int kOther = 802;
constexpr int kGone = 950;
const std::string kHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<status>\r\naction=";

// The 768-byte record: target, action and extra text in fields of 256 bytes.
std::string uc_record(const std::string& target, const std::string& action, const std::string& extra) {
    std::string record(768, '\0');
    record.replace(0, target.size(), target);
    record.replace(256, action.size(), action);
    record.replace(512, extra.size(), extra);
    return record;
}

// Covers the body only up to the end of the status element. The closing empty line comes after the
// last call block, so the tests add that "\r\n" themselves.
std::string status_block(const std::string& action) { return kHead + action + "\r\n</status>\r\n"; }

std::string body_of(const std::string& text) {
    // The first empty line ends the headers, and 4 skips its two line ends. An empty text, as
    // uc_info returns when nothing was sent, also gives an empty body.
    const size_t at = text.find("\r\n\r\n");
    return at == std::string::npos ? "" : text.substr(at + 4);
}

// The body holds several top-level elements after its declaration: wrapped in one element it
// must form a document.
std::string as_document(const std::string& body) {
    // The declaration has to go because XML allows it only at the very start of a document, not
    // inside the added element.
    const size_t declaration = body.find("?>");
    return "<info>" + (declaration == std::string::npos ? body : body.substr(declaration + 2)) + "</info>";
}

class UcInfoTest : public OutgoingTest {
protected:
    void SetUp() override {
        OutgoingTest::SetUp();
        // Saving is refused over UDP, so the table tests depend on this transport. It is set
        // before the call is dialled.
        line().transport = ECORE_TRANSPORT_TCP;
        ASSERT_EQ(dial(kCall, "sip:bob@192.0.2.5"), 0);
        peer_answer(kCall, 200, answer_sdp());
    }
    // The INFO the request sent, empty when none.
    std::string uc_info(int call_id, LPARAM lparam, const std::string& record) {
        // The driver keeps earlier INFOs too. Without this count, a request that sends nothing
        // would hand back the INFO of the request before it.
        const size_t before = driver_.sent_texts("INFO").size();
        request(SIP_MSG_SEND_UC_INFO, call_id, lparam, &record);
        const std::vector<std::string> infos = driver_.sent_texts("INFO");
        return infos.size() > before ? infos.back() : "";
    }
    std::string call_id_of(int call_id) const {
        // Gives "number@host", or the bare number when the stack has no host part, which is the
        // form expected both in the body and in the saved table.
        const core_call_id_t* id = outgoing_invite(call_id)->callid;
        return std::string(id->number) + (id->host != nullptr ? std::string("@") + id->host : "");
    }
    // The message kind of the newest stand-alone INFO.
    int last_info_kind() const {
        const core_list_t* list = &driver_.engine()->nict_transactions;
        // Walks back from the end of the list, where the newest transaction is expected, and skips
        // entries that have no request or carry another method.
        for (int i = core_list_size(list) - 1; i >= 0; --i) {
            const auto* tr = core_list_get_as<core_transaction_t>(list, i);
            if (tr->orig_request != nullptr && std::string(tr->orig_request->method) == "INFO")
                return tr->orig_request->app_type;
        }
        return -1;
    }
    // The reference points into the live table, so each check has to fetch its slot again after a
    // save that may move entries.
    const sipua_saved_call_t& saved(int index) { return line().saved_calls[index]; }
};

TEST_F(UcInfoTest, CallBlocksByParameter) {
    const std::string id = call_id_of(kCall);
    // With parameter 0 the extra text picks the block: "callee-1" and "CALLED" give a calltag,
    // "busy" gives a cause, and an empty text leaves only the callID. Parameter 2 names the old
    // call and its number instead. The line breaks differ too: callid stands on its own line for 0
    // but directly inside its element for 2.
    const struct {
        LPARAM param;
        std::string extra, block;
    } cases[] = {
        {0, "callee-1", "<calltag>\r\ntag=callee-1\r\n</calltag>\r\n<callID>\r\ncallid=" + id + "\r\n</callID>\r\n"},
        {0, "CALLED", "<calltag>\r\ntag=CALLED\r\n</calltag>\r\n<callID>\r\ncallid=" + id + "\r\n</callID>\r\n"},
        {0, "busy", "<cause>\r\nreason=busy\r\n</cause>\r\n<callID>\r\ncallid=" + id + "\r\n</callID>\r\n"},
        {0, "", "<callID>\r\ncallid=" + id + "\r\n</callID>\r\n"},
        {2, "", "<primaryOldCall>\r\n<callID>callid=" + id + "</callID>\r\n<deviceID>tel=bob</deviceID>\r\n"
                "</primaryOldCall>\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.param) + "/" + c.extra);
        const std::string info = uc_info(kCall, c.param, uc_record("", "answer", c.extra));
        ASSERT_FALSE(info.empty());
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test on the request line.
        EXPECT_EQ(info.rfind("INFO sip:alice@192.0.2.5", 0), 0u) << info;
        EXPECT_NE(info.find("\r\nContent-Type: application/remotecontrol+xml\r\n"), std::string::npos);
        EXPECT_EQ(body_of(info), status_block("answer") + c.block + "\r\n");
        EXPECT_EQ(last_info_kind(), 29);
    }
    // Without a call only the status; a target of its own becomes the Request-URI.
    const std::string plain = uc_info(0, 0, uc_record("sip:ucs@192.0.2.7", "dnd", ""));
    EXPECT_EQ(plain.rfind("INFO sip:ucs@192.0.2.7", 0), 0u) << plain;
    EXPECT_EQ(body_of(plain), status_block("dnd") + "\r\n");
    support::clear_log();
    // Parameter 3 has no block layout, so the request must fail with a log entry rather than send
    // a status alone.
    EXPECT_EQ(uc_info(kCall, 3, uc_record("", "answer", "")), "");
    EXPECT_TRUE(support::log_contains("err lparam recv from GUI ,unable to build info msg"));
}

TEST_F(UcInfoTest, TransferNeedsBothCalls) {
    ASSERT_EQ(dial(kOther, "sip:carol@192.0.2.5"), 0);
    peer_answer(kOther, 200, answer_sdp());
    // Links the calls by hand, as no transfer is run here. The second block is built from the call
    // this field names.
    sipua_call_get_ext(kCall)->transfer_peer_call = kOther;
    const auto old_call = [](const std::string& element, const std::string& id, const std::string& tel) {
        return "<" + element + ">\r\n<callID>callid=" + id + "</callID>\r\n<deviceID>tel=" + tel + "</deviceID>\r\n</" +
               element + ">\r\n";
    };
    EXPECT_EQ(body_of(uc_info(kCall, 1, uc_record("", "transfer", ""))),
              status_block("transfer") + old_call("primaryOldCall", call_id_of(kCall), "bob") +
                  old_call("secondaryOldCall", call_id_of(kOther), "carol") + "\r\n");
    // The other call gone: its Call-ID replaced by the primary one, its number from the device URI.
    sipua_call_get_ext(kCall)->transfer_peer_call = 0;
    support::clear_log();
    // The second number, 300, is the user part of the URI in the extra text. Both blocks then
    // carry the Call-ID of kCall.
    EXPECT_EQ(body_of(uc_info(kCall, 1, uc_record("", "transfer", "<sip:300@192.0.2.8>"))),
              status_block("transfer") + old_call("primaryOldCall", call_id_of(kCall), "bob") +
                  old_call("secondaryOldCall", call_id_of(kCall), "300") + "\r\n");
    EXPECT_TRUE(support::log_contains("can not get second call, repalced with pre call"));
    support::clear_log();
    // With neither a peer call nor a URI there is no second number, so nothing is sent.
    EXPECT_EQ(uc_info(kCall, 1, uc_record("", "transfer", "")), "");
    EXPECT_TRUE(support::log_contains("pSecTel is null"));
}

TEST_F(UcInfoTest, SavedCallsKeepGoneCalls) {
    // The live call's texts are saved as they are read; a gone call is answered from the table.
    ASSERT_FALSE(uc_info(kCall, 2, uc_record("", "a", "")).empty());
    EXPECT_EQ(saved(0).call_id, kCall);
    EXPECT_EQ(saved(0).call_id_text, call_id_of(kCall));
    EXPECT_STREQ(saved(0).remote_number, "bob");
    // Writes slot 1 directly, since kGone was never dialled. Slot 0 already holds kCall from the
    // request above.
    sipua_info_save_call_at(1, kGone, "gone-1@192.0.2.5", "400");
    const std::string gone = uc_info(kGone, 2, uc_record("", "a", ""));
    EXPECT_NE(body_of(gone).find("callid=gone-1@192.0.2.5</callID>\r\n<deviceID>tel=400<"), std::string::npos) << gone;
    // Answering for the gone call marks its entry stale but leaves it in place, which frees slot 1
    // for the next new call.
    EXPECT_EQ(saved(1).state, SIPUA_SAVED_CALL_STALE);
    // A call neither live nor saved sends nothing.
    support::clear_log();
    EXPECT_EQ(uc_info(kGone + 1, 0, uc_record("", "a", "")), "");
    EXPECT_TRUE(support::log_contains("call no found, unable to build info msg"));

    // The stale entry is taken again; a full table drops its oldest entry for an eleventh call.
    EXPECT_EQ(sipua_info_save_call(900, "c900", nullptr), 0);
    EXPECT_EQ(saved(1).call_id, 900);
    // A null number must clear the field, or the "400" of the previous owner would show up under
    // call 900.
    EXPECT_STREQ(saved(1).remote_number, "");
    // Calls 901 to 908 take slots 2 to 9 and fill the table. Saving 909 then drops kCall from slot
    // 0 and moves the others down by one: 900 goes from slot 1 to 0, and 909 lands in slot 9.
    for (int id = 901; id < 909; ++id) ASSERT_EQ(sipua_info_save_call(id, "c", "n"), 0);
    EXPECT_EQ(saved(9).call_id, 908);
    EXPECT_EQ(sipua_info_save_call(909, nullptr, "n909"), 0);
    EXPECT_EQ(saved(0).call_id, 900);
    EXPECT_EQ(saved(9).call_id, 909);
    EXPECT_STREQ(saved(9).call_id_text, "");
    EXPECT_STREQ(saved(9).remote_number, "n909");
    // Saving the number keeps the Call-ID saved before for the same call.
    EXPECT_EQ(sipua_info_save_call(909, "c909", nullptr), 0);
    EXPECT_STREQ(saved(9).remote_number, "n909");
    // With both texts null there is nothing to save, even for a call that already has an entry.
    EXPECT_EQ(sipua_info_save_call(909, nullptr, nullptr), -1);

    // Over UDP nothing is saved.
    line().transport = ECORE_TRANSPORT_UDP;
    EXPECT_EQ(sipua_info_save_call(910, "c910", "n910"), -1);
    // Slot 9 still holding 909 shows that the refused save did not shift the full table.
    EXPECT_EQ(saved(9).call_id, 909);
}

TEST_F(UcInfoTest, MarkupInTextsIsEscaped) {
    SUPPORT_REQUIRE(support::have_program("xmllint"), "xmllint (libxml2-utils) is not installed");
    // The Call-ID holds all five characters that XML escapes. Saving it for a gone call is the way
    // to get such a text into the body, and the one entry has to answer both rounds of the loop.
    sipua_info_save_call_at(0, kGone, "a<b&c\"d'e>@192.0.2.5", "4&0");
    for (const LPARAM param : {0, 2}) {
        const std::string body = body_of(uc_info(kGone, param, uc_record("", "x&y", param == 0 ? "<callee>" : "")));
        // The parser catches an unescaped character anywhere, including the number "4&0", which
        // has no text check of its own. The searches below pin the exact entities.
        EXPECT_TRUE(support::well_formed_xml(root_, as_document(body))) << body;
        EXPECT_NE(body.find("callid=a&lt;b&amp;c&quot;d&apos;e&gt;@192.0.2.5"), std::string::npos) << body;
        EXPECT_NE(body.find("action=x&amp;y\r\n"), std::string::npos) << body;
    }
}

TEST_F(UcInfoTest, RecordsAreReadWithinTheirSize) {
    // With the added NUL the short record is 767 bytes, one less than needed. In the second case
    // the first NUL after the action lies at offset 512, already in the next field, so the search
    // for an end must stop at the field's 256 bytes.
    const struct {
        const char* name;
        std::string record;
    } cases[] = {
        {"short", uc_record("", "a", "").substr(0, 766)},  // the harness adds a NUL
        {"action unterminated", uc_record("", std::string(256, 'a'), "")},
        {"extra unterminated", uc_record("", "a", std::string(256, 'e'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        support::clear_log();
        EXPECT_EQ(uc_info(kCall, 0, c.record), "");
        EXPECT_TRUE(support::log_contains("sioodh param err"));
    }
    support::clear_log();
    // An empty record must be refused in the same way as a short one.
    const std::string none;
    EXPECT_EQ(uc_info(kCall, 0, none), "");
    EXPECT_TRUE(support::log_contains("sioodh param err"));
}

}  // namespace
}  // namespace calltest
