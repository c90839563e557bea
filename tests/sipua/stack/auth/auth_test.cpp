/*
 * Builds SIP requests and 401 or 407 answers in memory and checks which digest credentials the
 * stack puts into the requests. The usual path stores a credential, passes a request and an answer
 * to ecore_add_authentication_information and reads the header lists of the request. With a null
 * answer the headers come from the challenges cached for the Call-ID, so many tests make a second
 * request to see what the first one left behind. Credentials, cache, log and allocators are
 * process-wide, which is why the fixture resets them. Expected responses are recomputed with the
 * stack's own digest functions, so the tests check which inputs enter the digest.
 */
#include "msg/auth.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "aka_nonce.h"
#include "msg/from.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/single_value.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "stack/auth/ecore_auth.h"
#include "stack/context/ecore_context.h"
#include "support/alloc_hooks.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_account_file.h"

namespace {

// Lets a unique_ptr release messages through the library, so a test that leaves early at a failed
// ASSERT still frees them.
struct message_deleter {
    void operator()(core_message_t* message) const { core_message_free(message); }
};
using message_ptr = std::unique_ptr<core_message_t, message_deleter>;

// The default To has no tag, which makes the request one outside a dialog; tests that need a
// dialog request pass a To with a tag. The request URI is fixed to sip:example.com and turns up
// again as the uri field of the digest.
message_ptr make_request(const char* method, const char* call_id, const char* to = "<sip:example.com>",
                         const char* from = "<sip:alice@example.com>;tag=f1") {
    core_message_t* message = nullptr;
    EXPECT_EQ(core_message_init(&message), 0);
    // The method is handed over as a heap copy and the URI below as a heap object. Neither is
    // freed here, since they belong to the message from then on.
    core_message_set_method(message, core_util_strdup(method));
    core_uri_t* uri = nullptr;
    EXPECT_EQ(core_uri_init(&uri), 0);
    EXPECT_EQ(core_uri_parse(uri, "sip:example.com"), 0);
    core_message_set_req_uri(message, uri);
    EXPECT_EQ(core_message_set_from(message, from), 0);
    EXPECT_EQ(core_message_set_to(message, to), 0);
    EXPECT_EQ(core_message_set_call_id(message, call_id), 0);
    EXPECT_EQ(core_message_set_cseq(message, (std::string("1 ") + method).c_str()), 0);
    return message_ptr(message);
}

// An answer with WWW-Authenticate (401) or Proxy-Authenticate (407) challenges.
message_ptr make_answer(int status, std::initializer_list<const char*> challenges) {
    core_message_t* message = nullptr;
    EXPECT_EQ(core_message_init(&message), 0);
    core_message_set_status_code(message, status);
    // Each text becomes a header of its own, in the given order. An empty list gives an answer
    // without any challenge, which the error tests use.
    for (const char* challenge : challenges) {
        // A status other than 407 puts the challenge into WWW-Authenticate.
        if (status == 407)
            EXPECT_EQ(core_message_set_proxy_authenticate(message, challenge), 0);
        else
            EXPECT_EQ(core_message_set_www_authenticate(message, challenge), 0);
    }
    return message_ptr(message);
}

// The pointer is borrowed from the request. Answering the request again replaces its headers, so
// the tests fetch it anew after each answer and keep earlier values as strings.
core_authorization_t* authorization(const message_ptr& request, int position = 0) {
    return core_list_get_as<core_authorization_t>(&request->authorization_list, position);
}
core_authorization_t* proxy_authorization(const message_ptr& request, int position = 0) {
    return core_list_get_as<core_authorization_t>(&request->proxy_authorization_list, position);
}

std::string field(const char* text) { return text == nullptr ? "<none>" : text; }

// Strips one pair of quotes and only when both ends carry one. The length test keeps a lone quote
// character, which is its own front and back, from being taken for a pair.
std::string unquote(const std::string& text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
    return text;
}

// Accepts exactly eight lower-case hex digits inside quotes: "0a4f113b" passes, while the same
// digits without quotes or in upper case do not. The text must not be empty, because its first
// character is read.
bool is_client_nonce(const std::string& quoted) {
    const std::string text = unquote(quoted);
    if (quoted.front() != '"' || text.size() != 8) return false;
    // The casts are needed because the character functions are undefined for negative values,
    // which a plain char can hold.
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c))) return false;
    return true;
}

// The response an MD5 header must carry, computed from its own fields.
std::string expected_md5_response(const core_authorization_t* header, const char* password, const char* method,
                                  const char* realm) {
    // User name, nonce and uri are read back from the header, but password, realm and method come
    // from the caller. A header built with the wrong password or for the wrong realm therefore
    // fails the comparison.
    ecore_hashhex_t ha1;
    ecore_digest_calc_ha1("MD5", unquote(field(header->username)).c_str(), realm, password,
                          unquote(field(header->nonce)).c_str(), nullptr, ha1);
    // Without qop the digest covers just H(A1), the nonce and H(A2). With qop the nonce count, the
    // client nonce and the qop value enter as well, so the three are passed together or left null
    // together.
    const bool with_qop = header->message_qop != nullptr;
    ecore_hashhex_t response;
    ecore_digest_calc_response(ha1, unquote(field(header->nonce)).c_str(), with_qop ? header->nonce_count : nullptr,
                               with_qop ? unquote(header->cnonce).c_str() : nullptr, header->message_qop, 0, method,
                               unquote(field(header->uri)).c_str(), "", response);
    // The header keeps its response in quotes, so the expected text gets them too.
    return "\"" + std::string(response) + "\"";
}

// Keeps the tests apart although they share the stack's credential list and challenge cache.
// Credentials are cleared before and after each test, and the cache is emptied by the Call-IDs
// noted in call_ids_. A test that adds cache entries by itself has to note their ids there.
class AuthTest : public ::testing::Test {
protected:
    void SetUp() override {
        support::reset_sipua_fakes();
        ecore_clear_authentication_info();
    }
    void TearDown() override {
        ecore_clear_authentication_info();
        // Ids whose entries a test has already deleted do no harm here, because the result is
        // ignored.
        for (const std::string& call_id : call_ids_) ecore_delete_nonce(call_id.c_str());
        // Puts the default allocators back even when a test with failing allocations ended before
        // doing so itself.
        core_util_set_allocators(nullptr, nullptr, nullptr);
        support::reset_sipua_fakes();
    }
    // A request whose Call-ID the fixture forgets from the cache afterwards.
    message_ptr request(const char* method, const std::string& call_id, const char* to = "<sip:example.com>",
                        const char* from = "<sip:alice@example.com>;tag=f1") {
        // The cache goes by the part of the Call-ID before the @, so only that part is noted:
        // call-1@host is kept as call-1. An id without an @ is kept whole, as the search then
        // returns npos. Asking twice for the same id leaves one entry in the set.
        call_ids_.insert(call_id.substr(0, call_id.find('@')));
        return make_request(method, call_id.c_str(), to, from);
    }

    std::set<std::string> call_ids_;
};

// ---- Credentials ------------------------------------------------------------------------------

TEST_F(AuthTest, AddingCredentialsChecksItsArguments) {
    // User name and user id must both be present and not empty, and there must be a password or an
    // H(A1). The null password is refused with a null H(A1), yet accepted once "abc" stands in for
    // it.
    const struct {
        const char *username, *userid, *password, *ha1;
        int expected;
    } cases[] = {
        {nullptr, "id", "pw", nullptr, -2}, {"", "id", "pw", nullptr, -2},     {"u", nullptr, "pw", nullptr, -2},
        {"u", "", "pw", nullptr, -2},       {"u", "id", nullptr, nullptr, -2}, {"u", "id", "pw", nullptr, 0},
        {"u", "id", nullptr, "abc", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ecore_add_authentication_info(c.username, c.userid, c.password, c.ha1, nullptr), c.expected)
            << field(c.username) << "/" << field(c.userid);
}

TEST_F(AuthTest, KeepsThePasswordWhenGivenElseTheHa1) {
    ASSERT_EQ(ecore_add_authentication_info("alice", "alice-id", "pw", "0123", "r"), 0);
    const ecore_auth_info_t* info = ecore_find_authentication_info("alice", "r");
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->password, "pw");
    // When both are given the password wins and the H(A1) is dropped, so an entry holds one of the
    // two.
    EXPECT_STREQ(info->ha1, "");
    // The empty password counts as not given, so this time the H(A1) is kept.
    ASSERT_EQ(ecore_add_authentication_info("bob", "bob-id", "", "0123", "r2"), 0);
    info = ecore_find_authentication_info("bob", "r2");
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->password, "");
    EXPECT_STREQ(info->ha1, "0123");
}

TEST_F(AuthTest, OutOfMemoryGivesMinusFour) {
    core_util_set_allocators(support::hook_malloc, support::hook_realloc, support::hook_free);
    // Makes the first allocation fail. The lookup below then shows that no half-made entry stayed
    // in the list.
    support::alloc_reset(1);
    EXPECT_EQ(ecore_add_authentication_info("alice", "alice", "pw", nullptr, nullptr), -4);
    EXPECT_EQ(ecore_find_authentication_info("alice", nullptr), nullptr);
}

TEST_F(AuthTest, LookupRules) {
    // The order of these calls matters: a lookup without realm returns the newest entry of the
    // user, here the office one, although the entry without realm was added first.
    ASSERT_EQ(ecore_add_authentication_info("alice", "alice", "own", nullptr, nullptr), 0);
    ASSERT_EQ(ecore_add_authentication_info("agent", "agent", "agent-pw", nullptr, "callcenter"), 0);
    ASSERT_EQ(ecore_add_authentication_info("alice", "alice", "alice-office", nullptr, "office"), 0);
    // A matching realm counts for more than a matching user. For alice at callcenter there is no
    // entry of her own with that realm, so the agent's entry is chosen before her entry without
    // realm. Only when no realm matches does an entry without realm serve.
    const struct {
        const char* user;
        const char* realm;
        const char* password;
    } cases[] = {
        {"alice", "anything", "own"},             // a credential without realm serves every realm
        {"ALICE", "\"home\"", "own"},             // user compared without case
        {"alice", "office", "alice-office"},      // the user's own realm first
        {"alice", "\"Office\"", "alice-office"},  // a quoted realm matches, without case
        {"alice", "callcenter", "agent-pw"},      // another user's credential of the right realm wins
        {"alice", "\"callcenter\"", "agent-pw"},  //
        {"alice", "\"call\"", "own"},             // a shorter quoted realm is no match
        {"alice", nullptr, "alice-office"},       // no realm: the newest credential of the user
        {"carol", "office", "alice-office"},      // realm of any user
        {"carol", "elsewhere", "own"},            // then any credential without realm
    };
    for (const auto& c : cases) {
        const ecore_auth_info_t* info = ecore_find_authentication_info(c.user, c.realm);
        ASSERT_NE(info, nullptr) << c.user << " " << field(c.realm);
        EXPECT_STREQ(info->password, c.password) << c.user << " " << field(c.realm);
    }
    ecore_clear_authentication_info();
    EXPECT_EQ(ecore_find_authentication_info("alice", nullptr), nullptr);
}

// ---- Header building ---------------------------------------------------------------------------

TEST_F(AuthTest, AnswersAChallengeWithQuotedAndBareFields) {
    ASSERT_EQ(ecore_add_authentication_info("alice", "alice-id", "secret", nullptr, nullptr), 0);
    // The part after the @ plays no role in the cache, so the fixture notes just reg-1.
    auto req = request("REGISTER", "reg-1@host");
    auto answer = make_answer(401, {"Digest realm=\"example.com\", nonce=\"abc123\", opaque=\"op\", qop=\"auth\""});
    ASSERT_EQ(ecore_add_authentication_information(req.get(), answer.get()), 0);
    ASSERT_EQ(core_list_size(&req->authorization_list), 1);
    EXPECT_EQ(core_list_size(&req->proxy_authorization_list), 0);
    const core_authorization_t* header = authorization(req);
    EXPECT_EQ(field(header->auth_type), "Digest");
    // The credential is found by the user of the From header, alice, but the header carries its
    // user id, alice-id. Mixing up the two would give a digest for the wrong name.
    EXPECT_EQ(field(header->username), "\"alice-id\"");
    EXPECT_EQ(field(header->realm), "\"example.com\"");
    EXPECT_EQ(field(header->nonce), "\"abc123\"");
    EXPECT_EQ(field(header->opaque), "\"op\"");
    EXPECT_EQ(field(header->uri), "\"sip:example.com\"");
    EXPECT_EQ(field(header->algorithm), "MD5");
    EXPECT_EQ(field(header->message_qop), "auth");
    EXPECT_EQ(field(header->nonce_count), "00000001");
    EXPECT_TRUE(is_client_nonce(field(header->cnonce))) << field(header->cnonce);
    EXPECT_EQ(field(header->response), expected_md5_response(header, "secret", "REGISTER", "example.com"));
    // The headers have changed, so a text form made earlier must no longer be marked as valid for
    // this request.
    EXPECT_NE(req->message_property, CORE_MESSAGE_TEXT_VALID);

    // As written on the wire: algorithm, qop and nc bare, the others quoted.
    char* text = nullptr;
    ASSERT_EQ(core_authorization_to_str(header, &text), 0);
    const std::string written = text;
    // The text was allocated by the library, so it is released through the library once it has
    // been copied into a string.
    core_util_free(text);
    for (const std::string& part :
         {std::string("Digest "), std::string("username=\"alice-id\""), std::string("realm=\"example.com\""),
          std::string("nonce=\"abc123\""), std::string("uri=\"sip:example.com\""), std::string("algorithm=MD5"),
          std::string("qop=auth"), std::string("nc=00000001"), std::string("cnonce=\""), std::string("opaque=\"op\""),
          std::string("response=") + field(header->response)})
        EXPECT_NE(written.find(part), std::string::npos) << part << " in " << written;
}

TEST_F(AuthTest, QopAndAlgorithmForms) {
    ASSERT_EQ(ecore_add_authentication_info("alice", "alice", "secret", nullptr, nullptr), 0);
    // The qop text is measured with its quotes. "a" has three characters and counts as no qop,
    // while "ab" has four and gives auth, as does the bare word auth. Whichever accepted text was
    // offered, the answer says auth. The algorithm is matched without case and quotes and written
    // as MD5.
    const struct {
        const char* challenge;
        const char* qop;  // expected message qop, NULL for none
        const char* algorithm;
    } cases[] = {
        {"Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"", "auth", "MD5"},
        {"Digest realm=\"r\", nonce=\"n\", qop=\"auth,auth-int\"", "auth", "MD5"},
        {"Digest realm=\"r\", nonce=\"n\", qop=\"a\"", nullptr, "MD5"},
        {"Digest realm=\"r\", nonce=\"n\", qop=\"ab\"", "auth", "MD5"},  // the quotes count
        {"Digest realm=\"r\", nonce=\"n\", qop=auth", "auth", "MD5"},
        {"Digest realm=\"r\", nonce=\"n\"", nullptr, "MD5"},
        {"Digest realm=\"r\", nonce=\"n\", algorithm=md5", nullptr, "MD5"},
        {"Digest realm=\"r\", nonce=\"n\", algorithm=\"MD5\"", nullptr, "MD5"},
        {"digest realm=\"r\", nonce=\"n\"", nullptr, "MD5"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each row has a Call-ID of its own, so a challenge cached by one row cannot be answered
        // in the next.
        auto req = request("INVITE", "qop-" + std::to_string(n++));
        auto answer = make_answer(401, {c.challenge});
        ASSERT_EQ(ecore_add_authentication_information(req.get(), answer.get()), 0) << c.challenge;
        const core_authorization_t* header = authorization(req);
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(field(header->message_qop), field(c.qop)) << c.challenge;
        EXPECT_EQ(field(header->algorithm), c.algorithm) << c.challenge;
        // Nonce count and client nonce go with qop; without it the header must leave out both.
        if (c.qop == nullptr) {
            EXPECT_EQ(header->nonce_count, nullptr) << c.challenge;
            EXPECT_EQ(header->cnonce, nullptr) << c.challenge;
        }
        EXPECT_EQ(field(header->response), expected_md5_response(header, "secret", "INVITE", "r")) << c.challenge;
    }
}

TEST_F(AuthTest, RefusedChallenges) {
    ASSERT_EQ(ecore_add_authentication_info("alice", "alice", "secret", nullptr, nullptr), 0);
    // The codes tell two refusals apart: -1 for an algorithm or scheme that is not supported, -5
    // for a challenge that lacks its nonce.
    const struct {
        const char* challenge;
        int expected;
        const char* log;
    } cases[] = {
        {"Digest realm=\"r\", nonce=\"n\", algorithm=md5-sess", -1,
         "Authentication method not supported. (MD5, AKAv1-MD5, AKAv2-MD5)\n"},
        {"Basic realm=\"r\", nonce=\"n\"", -1, "Authentication method not supported. (Digest only).\n"},
        {"Digest realm=\"r\"", -5, "www_authenticate header is not acceptable.\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The log is emptied for each row, so the message found below comes from this challenge
        // and not from an earlier one.
        support::clear_log();
        auto req = request("INVITE", "refused-" + std::to_string(n++));
        auto answer = make_answer(401, {c.challenge});
        EXPECT_EQ(ecore_add_authentication_information(req.get(), answer.get()), c.expected) << c.challenge;
        EXPECT_EQ(core_list_size(&req->authorization_list), 0) << c.challenge;
        EXPECT_TRUE(support::log_contains(c.log)) << c.challenge;
    }
}

TEST_F(AuthTest, BuilderArgumentsAndMissingRealm) {
    core_www_authenticate_t* challenge = nullptr;
    ASSERT_EQ(core_www_authenticate_init(&challenge), 0);
    // The challenge has a nonce but no realm. Such a challenge is still answered, with a warning
    // in the log.
    ASSERT_EQ(core_www_authenticate_parse(challenge, "Digest nonce=\"n\""), 0);
    core_authorization_t* header = nullptr;
    // A null password together with an empty H(A1) leaves nothing to compute the digest from, so
    // the arguments are refused.
    EXPECT_EQ(ecore_build_authorization(challenge, "sip:x", "alice", nullptr, "", &header, "INVITE", "0a4f113b", 1),
              -2);
    EXPECT_EQ(ecore_build_authorization(nullptr, "sip:x", "alice", "pw", "", &header, "INVITE", "0a4f113b", 1), -2);
    ASSERT_EQ(ecore_build_proxy_authorization(challenge, "sip:x", "alice", "pw", "", &header, "INVITE", "0a4f113b", 1),
              0);
    EXPECT_TRUE(support::log_contains("www_authenticate header contains an empty realm: contact your admin!\n"));
    // The header leaves the realm out instead of carrying an empty one, while the digest is
    // computed as if the realm were the empty string.
    EXPECT_EQ(header->realm, nullptr);
    ecore_hashhex_t ha1, response;
    // With an empty realm the hashed text is alice::pw, with nothing between the two colons.
    ecore_digest_calc_ha1("MD5", "alice", "", "pw", "n", "", ha1);
    ecore_digest_calc_response(ha1, "n", nullptr, nullptr, nullptr, 0, "INVITE", "sip:x", "", response);
    EXPECT_EQ(field(header->response), "\"" + std::string(response) + "\"");
    core_authorization_free(header);

    // A precomputed H(A1) stands in for the password.
    ASSERT_EQ(ecore_build_authorization(challenge, "sip:x", "alice", "", ha1, &header, "INVITE", "0a4f113b", 1), 0);
    EXPECT_EQ(field(header->response), "\"" + std::string(response) + "\"");
    // The builder allocates a new header on each success and the caller owns it, so it is freed
    // before the test ends, as the one before was.
    core_authorization_free(header);
    core_www_authenticate_free(challenge);
}

TEST_F(AuthTest, AllocationFailuresLeaveNothingBehind) {
    core_www_authenticate_t* challenge = nullptr;
    ASSERT_EQ(core_www_authenticate_init(&challenge), 0);
    ASSERT_EQ(core_www_authenticate_parse(challenge, "Digest realm=\"r\", nonce=\"n\", opaque=\"o\", qop=\"auth\""), 0);
    // The hooks go in after the challenge was parsed, so its memory is not part of the balance.
    // For the same reason the default allocators return before the challenge is freed.
    core_util_set_allocators(support::hook_malloc, support::hook_realloc, support::hook_free);
    // Round k makes the k-th allocation fail, so each allocation of the builder fails once: first
    // the one for the header, then those for its fields.
    for (long k = 1;; ++k) {
        support::alloc_reset(k);
        core_authorization_t* header = nullptr;
        const int result =
            ecore_build_authorization(challenge, "sip:x", "alice", "pw", "", &header, "INVITE", "0a4f113b", 1);
        // A round without a failure means that k has passed the last allocation. This is the only
        // way out of the loop, and this round must succeed.
        if (!support::alloc_failed()) {
            EXPECT_EQ(result, 0);
            core_authorization_free(header);
            break;
        }
        EXPECT_EQ(result, -4) << "failing allocation " << k;
        // The caller's pointer stays null after a failure, so there is nothing for the caller to
        // free.
        EXPECT_EQ(header, nullptr);
        // A balance of zero means that all memory taken before the failure was given back.
        EXPECT_EQ(support::alloc_balance(), 0) << "failing allocation " << k;
    }
    EXPECT_TRUE(support::log_contains("allocation with authorization_init failed.\n"));
    core_util_set_allocators(nullptr, nullptr, nullptr);
    core_www_authenticate_free(challenge);
}

TEST_F(AuthTest, ClientNonceIsDrawnAnewForEachChallenge) {
    ASSERT_EQ(ecore_add_authentication_info("alice", "alice", "secret", nullptr, nullptr), 0);
    auto req = request("INVITE", "cn-1");
    auto www = make_answer(
        401, {"Digest realm=\"a\", nonce=\"n1\", qop=\"auth\"", "Digest realm=\"b\", nonce=\"n2\", qop=\"auth\""});
    ASSERT_EQ(ecore_add_authentication_information(req.get(), www.get()), 0);
    ASSERT_EQ(core_list_size(&req->authorization_list), 2);
    // Copied into strings because the second answer below replaces the headers that hold these
    // texts.
    const std::string first = field(authorization(req, 0)->cnonce);
    const std::string second = field(authorization(req, 1)->cnonce);
    EXPECT_TRUE(is_client_nonce(first));
    EXPECT_TRUE(is_client_nonce(second));
    EXPECT_NE(first, second);
    // Answering again replaces the old headers with new ones.
    ASSERT_EQ(ecore_add_authentication_information(req.get(), www.get()), 0);
    ASSERT_EQ(core_list_size(&req->authorization_list), 2);
    // The same challenge with the same nonce still gets a new client nonce when it arrives in an
    // answer. Requests served from the cache keep theirs.
    EXPECT_NE(field(authorization(req, 0)->cnonce), first);
}

// ---- Challenge cache ---------------------------------------------------------------------------

TEST_F(AuthTest, CacheAnswersLaterRequestsOfTheCallId) {
    ASSERT_EQ(ecore_add_authentication_info("alice", "alice", "secret", nullptr, nullptr), 0);
    auto invite = request("INVITE", "call-1@host");
    auto www = make_answer(401, {"Digest realm=\"registrar\", nonce=\"n1\", qop=\"auth\""});
    auto proxy = make_answer(407, {"Digest realm=\"proxy\", nonce=\"n2\", qop=\"auth\""});
    // The 401 of one server and the 407 of another are stored side by side for this Call-ID.
    // Although the second answer takes the first header off the INVITE, the challenge behind it
    // stays in the cache.
    ASSERT_EQ(ecore_add_authentication_information(invite.get(), www.get()), 0);
    ASSERT_EQ(ecore_add_authentication_information(invite.get(), proxy.get()), 0);
    // The second answer removed the first header again.
    EXPECT_EQ(core_list_size(&invite->authorization_list), 0);
    ASSERT_EQ(core_list_size(&invite->proxy_authorization_list), 1);
    const std::string proxy_cnonce = field(proxy_authorization(invite)->cnonce);

    auto bye = request("BYE", "call-1@host", "<sip:bob@example.com>;tag=t2");
    // With no answer to read, both headers come from the cache: one Authorization for the
    // registrar and one Proxy-Authorization for the proxy.
    ASSERT_EQ(ecore_add_authentication_information(bye.get(), nullptr), 0);
    ASSERT_EQ(core_list_size(&bye->authorization_list), 1);
    ASSERT_EQ(core_list_size(&bye->proxy_authorization_list), 1);
    // The INVITE used this nonce with count 1, so the BYE carries 2. A server may refuse a count
    // that it has already seen.
    EXPECT_EQ(field(authorization(bye)->nonce_count), "00000002");
    EXPECT_EQ(field(authorization(bye)->realm), "\"registrar\"");
    EXPECT_EQ(field(proxy_authorization(bye)->nonce_count), "00000002");
    // The stored client nonce is reused while the count grows. The response below is new all the
    // same, since the count and the method enter it.
    EXPECT_EQ(field(proxy_authorization(bye)->cnonce), proxy_cnonce);
    EXPECT_EQ(field(proxy_authorization(bye)->response),
              expected_md5_response(proxy_authorization(bye), "secret", "BYE", "proxy"));

    // The Call-ID is compared without case and only by its local part.
    auto other_host = request("BYE", "CALL-1@elsewhere");
    ASSERT_EQ(ecore_add_authentication_information(other_host.get(), nullptr), 0);
    // The count belongs to the cached challenge and not to a request: the INVITE took 1, the BYE 2
    // and this request 3.
    EXPECT_EQ(field(authorization(other_host)->nonce_count), "00000003");
}

TEST_F(AuthTest, NonceCountGrowsPerRequestAndRestartsWithANewChallenge) {
    ASSERT_EQ(ecore_add_authentication_info("alice", "alice", "secret", nullptr, nullptr), 0);
    auto reg = request("REGISTER", "reg-2");
    auto challenge = make_answer(401, {"Digest realm=\"r\", nonce=\"n1\", qop=\"auth\""});
    ASSERT_EQ(ecore_add_authentication_information(reg.get(), challenge.get()), 0);
    // The first answer used count 1 and these nine calls use 2 to 10.
    for (int i = 2; i <= 10; ++i) ASSERT_EQ(ecore_add_authentication_information(reg.get(), nullptr), 0);
    // Each call replaces the header of the one before, so ten answers still leave a single header.
    ASSERT_EQ(core_list_size(&reg->authorization_list), 1);
    // The count is written as eight lower-case hex digits, so ten reads 0000000a and not 00000010.
    EXPECT_EQ(field(authorization(reg)->nonce_count), "0000000a");
    const std::string old_cnonce = field(authorization(reg)->cnonce);

    auto fresh = make_answer(401, {"Digest realm=\"r\", nonce=\"n2\", qop=\"auth\""});
    // A new nonce for the same realm takes the place of the old one, and the count starts again at
    // 1 because it counts the uses of one nonce.
    ASSERT_EQ(ecore_add_authentication_information(reg.get(), fresh.get()), 0);
    EXPECT_EQ(field(authorization(reg)->nonce_count), "00000001");
    const std::string new_cnonce = field(authorization(reg)->cnonce);
    EXPECT_NE(new_cnonce, old_cnonce);
    ASSERT_EQ(ecore_add_authentication_information(reg.get(), nullptr), 0);
    // A single header shows that the old challenge was replaced in the cache; had it stayed beside
    // the new one, there would be two.
    ASSERT_EQ(core_list_size(&reg->authorization_list), 1);
    EXPECT_EQ(field(authorization(reg)->nonce_count), "00000002");
    EXPECT_EQ(field(authorization(reg)->nonce), "\"n2\"");
    EXPECT_EQ(field(authorization(reg)->cnonce), new_cnonce);
}

TEST_F(AuthTest, LongCallIdsAreFoundAndDeletedByTheirKeptPart) {
    ASSERT_EQ(ecore_add_authentication_info("alice", "alice", "secret", nullptr, nullptr), 0);
    // Eighty characters are more than the cache keeps of a Call-ID. Storing, finding and deleting
    // must shorten the id in the same way, or the BYE below would find no challenge.
    const std::string call_id(80, 'c');
    auto invite = request("INVITE", call_id + "@host");
    auto answer = make_answer(401, {"Digest realm=\"r\", nonce=\"n\", qop=\"auth\""});
    ASSERT_EQ(ecore_add_authentication_information(invite.get(), answer.get()), 0);
    auto bye = request("BYE", call_id + "@host");
    ASSERT_EQ(ecore_add_authentication_information(bye.get(), nullptr), 0);
    ASSERT_EQ(core_list_size(&bye->authorization_list), 1);
    EXPECT_EQ(field(authorization(bye)->nonce_count), "00000002");
    EXPECT_EQ(ecore_delete_nonce(call_id.c_str()), 0);
    // The second deletion finds nothing, which shows that the first one removed the entry despite
    // the long id.
    EXPECT_EQ(ecore_delete_nonce(call_id.c_str()), -6);
}

TEST_F(AuthTest, OnlyDialogRequestsStoreTheirChallenge) {
    ASSERT_EQ(ecore_add_authentication_info("alice", "alice", "secret", nullptr, nullptr), 0);
    auto challenge = make_answer(401, {"Digest realm=\"r\", nonce=\"n\""});
    // REGISTER, INVITE and SUBSCRIBE are stored without a To tag, and the method is compared
    // without case. Other methods are stored only inside a dialog: the same MESSAGE is kept with a
    // tag in its To and not kept without one.
    const struct {
        const char* method;
        const char* to;
        bool stored;
    } cases[] = {
        {"register", "<sip:example.com>", true},        {"INVITE", "<sip:example.com>", true},
        {"Subscribe", "<sip:example.com>", true},       {"MESSAGE", "<sip:example.com>", false},
        {"MESSAGE", "<sip:b@example.com>;tag=x", true}, {"OPTIONS", "<sip:example.com>", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string call_id = "kind-" + std::to_string(n++);
        auto req = request(c.method, call_id, c.to);
        // The request itself is answered in each row, stored or not. Only the second request,
        // which brings no answer, shows whether the challenge was kept.
        ASSERT_EQ(ecore_add_authentication_information(req.get(), challenge.get()), 0);
        auto next = request(c.method, call_id, c.to);
        ASSERT_EQ(ecore_add_authentication_information(next.get(), nullptr), 0);
        EXPECT_EQ(core_list_size(&next->authorization_list), c.stored ? 1 : 0) << c.method << " " << c.to;
    }
}

TEST_F(AuthTest, FullCacheRefusesTheChallengeButKeepsTheHeader) {
    ASSERT_EQ(ecore_add_authentication_info("alice", "alice", "secret", nullptr, nullptr), 0);
    core_www_authenticate_t* challenge = nullptr;
    ASSERT_EQ(core_www_authenticate_init(&challenge), 0);
    ASSERT_EQ(core_www_authenticate_parse(challenge, "Digest realm=\"r\", nonce=\"n\""), 0);
    for (int i = 0; i < ECORE_NONCE_ENTRIES; ++i) {
        const std::string call_id = "full-" + std::to_string(i);
        // These entries are added directly and not through request(), so their ids are noted by
        // hand. Otherwise the full cache would carry over into the next test.
        call_ids_.insert(call_id);
        ASSERT_EQ(ecore_add_nonce(call_id.c_str(), challenge, 401, "0a4f113b"), 0);
    }
    // A full cache refuses the new entry and does not push out an old one.
    EXPECT_EQ(ecore_add_nonce("one-more", challenge, 401, "0a4f113b"), -1);
    EXPECT_TRUE(support::log_contains("Compile with higher MAX_HTTP_AUTH value (current=300)\n"));

    support::clear_log();
    auto req = request("INVITE", "overflow");
    auto answer = make_answer(401, {"Digest realm=\"r\", nonce=\"n\""});
    // Failing to store is no failure for the request at hand: it gets its header and the call
    // returns 0, with the log line as the only sign.
    EXPECT_EQ(ecore_add_authentication_information(req.get(), answer.get()), 0);
    EXPECT_EQ(core_list_size(&req->authorization_list), 1);
    EXPECT_TRUE(support::log_contains("Compile with higher MAX_HTTP_AUTH value (current=300)\n"));
    // Later requests of that Call-ID carry no credentials.
    auto next = request("BYE", "overflow");
    EXPECT_EQ(ecore_add_authentication_information(next.get(), nullptr), 0);
    EXPECT_EQ(core_list_size(&next->authorization_list), 0);

    // A freed entry takes the next challenge.
    EXPECT_EQ(ecore_delete_nonce("full-17"), 0);
    EXPECT_EQ(ecore_add_nonce("one-more", challenge, 401, "0a4f113b"), 0);
    // Noted after the fact so that TearDown removes this entry too.
    call_ids_.insert("one-more");
    core_www_authenticate_free(challenge);
}

TEST_F(AuthTest, DeletingDropsEveryEntryOfTheCallId) {
    core_www_authenticate_t* first = nullptr;
    core_www_authenticate_t* second = nullptr;
    ASSERT_EQ(core_www_authenticate_init(&first), 0);
    ASSERT_EQ(core_www_authenticate_init(&second), 0);
    ASSERT_EQ(core_www_authenticate_parse(first, "Digest realm=\"a\", nonce=\"n\""), 0);
    ASSERT_EQ(core_www_authenticate_parse(second, "Digest realm=\"b\", nonce=\"n\""), 0);
    // Two entries share this Call-ID and differ in realm and status, so deletion has to go on
    // after its first match.
    ASSERT_EQ(ecore_add_nonce("gone", first, 401, "00000001"), 0);
    ASSERT_EQ(ecore_add_nonce("gone", second, 407, "00000002"), 0);
    ASSERT_EQ(ecore_add_nonce("kept", first, 401, "00000003"), 0);
    call_ids_.insert("kept");
    EXPECT_EQ(ecore_delete_nonce("GONE"), 0);
    // The deletion in upper case has removed both entries, so nothing of this id is left to find.
    EXPECT_EQ(ecore_delete_nonce("gone"), -6);
    // The entry of the other Call-ID was not touched, which its successful deletion proves.
    EXPECT_EQ(ecore_delete_nonce("kept"), 0);
    EXPECT_EQ(ecore_delete_nonce(nullptr), -2);
    EXPECT_EQ(ecore_add_nonce("", first, 401, "00000001"), -2);
    core_www_authenticate_free(first);
    core_www_authenticate_free(second);
}

// ---- Errors ------------------------------------------------------------------------------------

TEST_F(AuthTest, RequestsThatCannotBeAnswered) {
    // Here the stored realm carries quotes itself and still has to match the quoted realm of the
    // challenge.
    ASSERT_EQ(ecore_add_authentication_info("alice", "alice", "secret", nullptr, "\"known\""), 0);
    auto answer = make_answer(401, {"Digest realm=\"known\", nonce=\"n\""});

    // A sip From without user part, a tel From without number, no From URI scheme.
    for (int kind = 0; kind < 3; ++kind) {
        support::clear_log();
        auto req = request("INVITE", "bad-from", "<sip:example.com>",
                           kind == 0 ? "<sip:example.com>;tag=1" : "<tel:+4930123>;tag=1");
        core_uri_t* uri = req->from->url;
        // A reference to the message's own pointer, so that setting it to null takes effect in the
        // message. Kind 1 clears the number of the tel URI and kind 2 the scheme; kind 0 leaves
        // the URI alone, as its From lacks the user from the start.
        char*& cleared = kind == 1 ? uri->opaque : uri->scheme;
        if (kind > 0) {
            core_util_free(cleared);
            // Without this the message would keep a pointer to freed memory and release it again
            // at its end.
            cleared = nullptr;
        }
        EXPECT_EQ(ecore_add_authentication_information(req.get(), answer.get()), -2) << kind;
        EXPECT_TRUE(support::log_contains("authinfo: Invalid message\n")) << kind;
    }
    auto tel = request("INVITE", "tel-from", "<sip:example.com>", "<tel:+4930123>;tag=1");
    // The same tel From with its parts in place is answered, so the refusals above come from the
    // cleared parts and not from the tel scheme.
    EXPECT_EQ(ecore_add_authentication_information(tel.get(), answer.get()), 0);

    auto req = request("INVITE", "no-challenge");
    auto empty = make_answer(401, {});
    // An answer without any challenge gives -5, unlike the -2 for a request that cannot be used.
    EXPECT_EQ(ecore_add_authentication_information(req.get(), empty.get()), -5);
    EXPECT_TRUE(support::log_contains("authinfo: No WWW-Authenticate or Proxy-Authenticate\n"));
}

TEST_F(AuthTest, MissingCredentialKeepsTheHeadersAddedSoFar) {
    ASSERT_EQ(ecore_add_authentication_info("alice", "alice", "secret", nullptr, "known"), 0);
    auto req = request("INVITE", "partial");
    auto answer = make_answer(401, {"Digest realm=\"known\", nonce=\"n\"", "Digest realm=\"unknown\", nonce=\"n\""});
    // The challenges are handled in order: the first gets its header, the second finds no
    // credential and ends the call with -6. The header already added stays, so an error does not
    // mean an unchanged request.
    EXPECT_EQ(ecore_add_authentication_information(req.get(), answer.get()), -6);
    EXPECT_EQ(core_list_size(&req->authorization_list), 1);
    EXPECT_TRUE(support::log_contains("authinfo: No authentication found for alice \"unknown\"\n"));

    // The cached challenge of the known realm is answered on later requests.
    ASSERT_EQ(ecore_add_authentication_info("bob", "bob", "pw", nullptr, "other"), 0);
    auto next = request("BYE", "partial");
    // This returns 0 with one header, so the challenge of the unknown realm was not cached;
    // otherwise it would fail here again.
    EXPECT_EQ(ecore_add_authentication_information(next.get(), nullptr), 0);
    EXPECT_EQ(core_list_size(&next->authorization_list), 1);
    // The cache holds challenges and no credentials. Once the credentials are gone, the cached
    // challenge of the known realm can no longer be answered.
    ecore_clear_authentication_info();
    support::clear_log();
    EXPECT_EQ(ecore_add_authentication_information(next.get(), nullptr), -6);
    EXPECT_TRUE(support::log_contains("authinfo: No authentication found for alice \"known\"\n"));
}

TEST_F(AuthTest, RemovesTheAuthorizationHeaders) {
    auto req = request("INVITE", "strip");
    ASSERT_EQ(core_message_set_authorization(req.get(), "Digest username=\"a\", realm=\"r\""), 0);
    ASSERT_EQ(core_message_set_proxy_authorization(req.get(), "Digest username=\"a\", realm=\"r\""), 0);
    ASSERT_EQ(core_message_set_www_authenticate(req.get(), "Digest realm=\"r\", nonce=\"n\""), 0);
    ASSERT_EQ(core_message_set_proxy_authentication_info(req.get(), "nextnonce=\"x\""), 0);
    ASSERT_EQ(core_message_set_authentication_info(req.get(), "nextnonce=\"x\""), 0);
    EXPECT_EQ(ecore_remove_authorization_headers(req.get()), 0);
    EXPECT_EQ(core_list_size(&req->authorization_list), 0);
    EXPECT_EQ(core_list_size(&req->proxy_authorization_list), 0);
    EXPECT_EQ(core_list_size(&req->www_authenticate_list), 0);
    EXPECT_EQ(core_list_size(&req->proxy_authentication_info_list), 0);
    // Of the five header kinds set above, this one is left in place, while its proxy counterpart
    // is removed.
    EXPECT_EQ(core_list_size(&req->authentication_info_list), 1);
    EXPECT_EQ(ecore_remove_authorization_headers(nullptr), -2);
}

// ---- AKA ---------------------------------------------------------------------------------------

std::string aka_challenge_text(const std::string& nonce, const char* algorithm) {
    // The algorithm goes in exactly as passed, so a caller that wants it quoted includes the
    // quotes.
    return "Digest realm=\"ims.example.com\", nonce=\"" + nonce + "\", qop=\"auth\", algorithm=" + algorithm;
}

TEST_F(AuthTest, AkaAnswersUseTheMilenagePasswordAndLeaveQopOutOfTheDigest) {
    ASSERT_EQ(ecore_add_authentication_info("alice", "alice@ims", "aka-key", nullptr, nullptr), 0);
    // The password is the key itself, padded with zero bytes to 16. The challenge is made with the
    // same key, so the stack can verify its MAC and reach the same outputs.
    const auto aka = auth_test::make_aka_challenge("aka-key", true);
    const struct {
        const char* algorithm;
        int version;
    } versions[] = {{"AKAv1-MD5", 1}, {"\"AKAv2-MD5\"", 2}};
    for (const auto& v : versions) {
        const std::string call_id = std::string("aka-") + v.algorithm;
        auto req = request("REGISTER", call_id);
        // The temporary string lives until the end of this statement, long enough for make_answer
        // to read its text.
        auto answer = make_answer(401, {aka_challenge_text(aka.nonce, v.algorithm).c_str()});
        ASSERT_EQ(ecore_add_authentication_information(req.get(), answer.get()), 0) << v.algorithm;
        const core_authorization_t* header = authorization(req);
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(field(header->algorithm), v.version == 1 ? "AKAv1-MD5" : "AKAv2-MD5");
        EXPECT_EQ(field(header->message_qop), "auth");
        EXPECT_EQ(field(header->nonce_count), "00000001");
        EXPECT_TRUE(is_client_nonce(field(header->cnonce)));

        // The digest password is the hex text of the Milenage result. Version 1 uses res alone;
        // version 2 appends ik and then ck, and the order matters because the whole text is
        // hashed.
        std::string password = auth_test::to_hex(aka.expected.res);
        if (v.version == 2) password += auth_test::to_hex(aka.expected.ik) + auth_test::to_hex(aka.expected.ck);
        ecore_hashhex_t ha1, response;
        ecore_digest_calc_ha1("MD5", "alice@ims", "ims.example.com", password.c_str(), aka.nonce.c_str(), nullptr, ha1);
        // Nonce count, client nonce and qop are passed as null although the header carries all
        // three, so the expected response has the short form without them.
        ecore_digest_calc_response(ha1, aka.nonce.c_str(), nullptr, nullptr, nullptr, 0, "REGISTER", "sip:example.com",
                                   "", response);
        EXPECT_EQ(field(header->response), "\"" + std::string(response) + "\"") << v.algorithm;
    }
}

TEST_F(AuthTest, AkaChallengesThatGetNoHeader) {
    ASSERT_EQ(ecore_add_authentication_info("alice", "alice", "aka-key", nullptr, nullptr), 0);
    // The last byte of the MAC differs by one bit. The stack must notice this and add no header,
    // since the challenge does not prove knowledge of the key.
    const auto forged = auth_test::make_aka_challenge("aka-key", false);
    auto req = request("REGISTER", "aka-forged");
    auto answer = make_answer(401, {aka_challenge_text(forged.nonce, "AKAv1-MD5").c_str()});
    EXPECT_EQ(ecore_add_authentication_information(req.get(), answer.get()), -1);
    EXPECT_EQ(core_list_size(&req->authorization_list), 0);

    // Nonces up to 2047 characters are taken; a longer one is refused.
    const std::string longest(2047, 'A');
    const std::string too_long(2048, 'A');
    auto fits = make_answer(401, {aka_challenge_text(longest, "AKAv1-MD5").c_str()});
    auto req2 = request("REGISTER", "aka-longest");
    EXPECT_EQ(ecore_add_authentication_information(req2.get(), fits.get()), -1);  // its MAC does not match
    auto refused = make_answer(401, {aka_challenge_text(too_long, "AKAv1-MD5").c_str()});
    auto req3 = request("REGISTER", "aka-too-long");
    support::clear_log();
    EXPECT_EQ(ecore_add_authentication_information(req3.get(), refused.get()), -5);
    EXPECT_EQ(core_list_size(&req3->authorization_list), 0);
    EXPECT_TRUE(support::log_contains("www_authenticate header is not acceptable.\n"));

    // A short nonce gives the empty password.
    auto short_nonce = make_answer(401, {aka_challenge_text("c2hvcnQ=", "AKAv1-MD5").c_str()});
    auto req4 = request("REGISTER", "aka-short");
    // A whole challenge is 16 + 6 + 2 + 8 = 32 bytes before Base64, and eight Base64 characters
    // hold six at most. The call still succeeds, with a digest over the empty password, so the
    // header goes out and the server can decide.
    ASSERT_EQ(ecore_add_authentication_information(req4.get(), short_nonce.get()), 0);
    ecore_hashhex_t ha1, response;
    ecore_digest_calc_ha1("MD5", "alice", "ims.example.com", "", "c2hvcnQ=", nullptr, ha1);
    ecore_digest_calc_response(ha1, "c2hvcnQ=", nullptr, nullptr, nullptr, 0, "REGISTER", "sip:example.com", "",
                               response);
    EXPECT_EQ(field(authorization(req4)->response), "\"" + std::string(response) + "\"");
}

TEST_F(AuthTest, LogNeverShowsSecrets) {
    const char* password = "Circle Of Life";
    const char* key = "aka-secret-key";
    ASSERT_EQ(ecore_add_authentication_info("alice", "alice", password, nullptr, "md5realm"), 0);
    ASSERT_EQ(ecore_add_authentication_info("alice", "alice", key, nullptr, "ims.example.com"), 0);
    const auto aka = auth_test::make_aka_challenge(key, true);
    const auto forged = auth_test::make_aka_challenge(key, false);

    auto invite = request("INVITE", "secrets");
    // One answer brings a plain MD5 challenge, a good and a forged AKA challenge and one without
    // nonce, so that successes and refusals both write to the log. The results are ignored because
    // some of these calls are meant to fail.
    auto md5 = make_answer(401, {"Digest realm=\"md5realm\", nonce=\"n\", qop=\"auth\"",
                                 aka_challenge_text(aka.nonce, "AKAv2-MD5").c_str(),
                                 aka_challenge_text(forged.nonce, "AKAv1-MD5").c_str(), "Digest realm=\"none\""});
    ecore_add_authentication_information(invite.get(), md5.get());
    // Runs the cache path as well, which computes digests from the stored challenges.
    ecore_add_authentication_information(invite.get(), nullptr);
    auto bad = make_answer(401, {"Digest realm=\"nobody\", nonce=\"n\""});
    // No credential has this realm, which brings in the message about missing authentication.
    ecore_add_authentication_information(invite.get(), bad.get());

    ecore_hashhex_t ha1;
    ecore_digest_calc_ha1("MD5", "alice", "md5realm", password, "n", nullptr, ha1);
    // The H(A1) is as good as the password within its realm, so it is on the list too. The key is
    // searched for both as text and as the hex form of its 14 characters, because a dump of key
    // bytes would show the latter.
    const std::string secrets[] = {password, key, ha1, auth_test::to_hex(reinterpret_cast<const uint8_t*>(key), 14),
                                   auth_test::to_hex(aka.expected.res)};
    // With an empty log the loop below would pass without checking anything.
    ASSERT_FALSE(support::logged_lines().empty());
    for (const support::log_line& line : support::logged_lines())
        for (const std::string& secret : secrets) EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
}

}  // namespace

// A From URI without user part (a tel: URI) is answered with the credentials of the account's
// user.
TEST_F(AuthTest, FromWithoutUserTakesTheAccountsUserName) {
    // Both credentials have the realm of the challenge, so the realm alone cannot decide between
    // them; bob's is added last and is the one found when no user name is known.
    ASSERT_EQ(ecore_add_authentication_info("alice", "alice-id", "alice-pw", nullptr, "r"), 0);
    ASSERT_EQ(ecore_add_authentication_info("bob", "bob-id", "bob-pw", nullptr, "r"), 0);
    support::set_line_index(0);
    LineContext line{};
    std::snprintf(line.user_name, sizeof line.user_name, "%s", "alice");
    auto answer = make_answer(401, {"Digest realm=\"r\", nonce=\"n\""});
    for (const bool with_account : {true, false}) {
        SCOPED_TRACE(with_account);
        // With the line context set, its user name alice picks the credential. Without it the
        // search goes by realm and takes the newest match, bob's.
        ecore_context_get()->line_context = with_account ? &line : nullptr;
        auto req = request("REGISTER", "no-user", "<sip:example.com>", "<tel:+15551234>;tag=f1");
        ASSERT_EQ(ecore_add_authentication_information(req.get(), answer.get()), 0);
        ASSERT_NE(authorization(req), nullptr);
        EXPECT_EQ(field(authorization(req)->username), with_account ? "\"alice-id\"" : "\"bob-id\"");
    }
    // The context must not keep a pointer to the local line beyond this test.
    ecore_context_get()->line_context = nullptr;
}
