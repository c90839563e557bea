// The talk-logic manager's make-call requests of other programs (PHONE_MSG_MAKE_CALL): the
// request's text read within bounds, its flags, the account and the call.
#include <cstdint>
#include <cstring>
#include <string>

#include "Account.h"
#include "AccountManager.h"
#include "CallOutParam.h"
#include "CommonFunctions.h"
#include "TalkInterface.h"
#include "TalkLog.h"
#include "TalklogicManager.h"
#include "TextParts.h"
#include "knobstore.h"

using ORV_MsgQueueHelper::msgObject;

namespace {

// The longest target, local number and specified user a request may carry.
constexpr std::size_t kTextPartMax = 127;

// lParam: the forms of the text.
constexpr LPARAM kFormSpecifiedUser = 0;
// With lParam 2 the text is "target&local_number=number". Values other than 0 and 2 name no form,
// so the whole text is the target.
constexpr LPARAM kFormIntercom = 2;

// The request flags coded as offsets on the account id, tested in order on the 32-bit value.
constexpr uint32_t kFillInFirst = 9001;
constexpr uint32_t kFillInLast = 19999;
// Fill-in values 9001 to 19999 become -999 to 9999, which leaves room for a second code below:
// 10101 gives 101, still a named call.
constexpr uint32_t kFillInOffset = 10000;
constexpr uint32_t kNamedFirst = 91;
constexpr uint32_t kNamedLast = 999;
// Named values 91 to 999 become ids -9 to 899: 99 stands for -1 and 100 for account 0.
constexpr uint32_t kNamedOffset = 100;
constexpr uint32_t kWebNamedFirst = 1001;
constexpr uint32_t kWebNamedLast = 1999;
// Web values 1001 to 1999 become ids -99 to 899: 1099 stands for -1 and 1100 for account 0.
constexpr uint32_t kWebNamedOffset = 1100;

struct Flags {
    int accountId = -1;
    bool fillIn = false;     // fill the number in only (not supported)
    bool namedCall = false;  // the callee's name from "DisplayNameValue"
};

// Takes off the fill-in offset first, then one of the two named offsets, so the codes can be
// stacked: 10101 becomes 101 with fillIn set, then 1 with namedCall set. The order matters, since
// 10101 itself lies in neither named range. Values up to 90 pass unchanged as plain ids.
Flags DecodeWParam(WPARAM wParam) {
    Flags flags;
    // Unsigned 32-bit arithmetic makes a plain -1 the value 0xFFFFFFFF, which lies above the
    // ranges and so comes through undecoded.
    uint32_t value = static_cast<uint32_t>(wParam);
    if (value >= kFillInFirst && value <= kFillInLast) {
        value -= kFillInOffset;
        flags.fillIn = true;
    }
    if (value >= kNamedFirst && value <= kNamedLast) {
        value -= kNamedOffset;
        flags.namedCall = true;
    } else if (value >= kWebNamedFirst && value <= kWebNamedLast) {
        value -= kWebNamedOffset;
        flags.namedCall = true;
    }
    // Turns a wrapped difference back into a negative id: 99 - 100 is 0xFFFFFFFF, thus -1, which
    // asks ChooseAccount to pick.
    flags.accountId = static_cast<int32_t>(value);
    return flags;
}

// What the request's text says.
struct Request {
    std::string text;
    std::string target;
    std::string localNumber;
    std::string specifiedUser;
    std::string user;
    std::string host;
    bool uri = false;
};

// Reads the text by the form of lParam; the reason when it is refused, else null.
const char* ReadRequest(const msgObject& msg, Request& request) {
    const auto* data = static_cast<const char*>(msg.GetExtraData());
    const int size = msg.GetExtraSize();
    if (data == nullptr || size <= 0) return "no text";
    // The search stops at the message's size, so a text without its terminator is refused instead
    // of being read past its end. Bytes after the first terminator are ignored.
    const void* end = std::memchr(data, '\0', static_cast<std::size_t>(size));
    if (end == nullptr) return "text not terminated";
    request.text.assign(data, static_cast<const char*>(end));
    if (request.text.empty()) return "no text";
    const std::string& text = request.text;
    if (msg.lParam == kFormIntercom) {
        // The count of parts is not needed here: without the literal the target is what stands
        // before '&' and the local number stays empty.
        ScanTwoParts(text, '&', "&local_number=", request.target, request.localNumber);
        if (request.localNumber.size() > kTextPartMax) return "local number too long";
    } else if (msg.lParam == kFormSpecifiedUser &&
               ScanTwoParts(text, '&', "&specify_number=", request.target, request.specifiedUser) == 2) {
        if (request.specifiedUser.size() > kTextPartMax) return "specified user too long";
    } else {
        // Replaces what a partial scan left: for "101&x=2" the scan stored just "101", while here
        // the whole text becomes the target.
        request.target = text;
        request.specifiedUser.clear();
    }
    if (request.target.empty()) return "no target";
    if (request.target.size() > kTextPartMax) return "target too long";
    // "sip:200@pbx" and "200@pbx" both give user "200" and host "pbx". A target such as "200"
    // gives neither, so the user is taken from the target and the host stays empty.
    request.uri = ScanUserHost(request.target, true, request.user, request.host);
    if (!request.uri) {
        request.user = request.target;
    } else if (request.user.size() > kSipPartMax || request.host.size() > kSipPartMax) {
        return "URI part too long";
    }
    return nullptr;
}

// The account of the id; for -1 the phone's choice for the host and the specified user.
CAccount* ChooseAccount(int accountId, const Request& request) {
    CAccountManager* accounts = CAccountManager::GetInstance();
    // An explicit id is looked up as it is, without the usability test or the fallbacks below. The
    // result may be null, which the caller handles.
    if (accountId != -1) return accounts->GetAccountByAccountId(accountId);
    const char* host = request.host.c_str();
    CAccount* account = nullptr;
    if (!request.specifiedUser.empty()) {
        account = accounts->GetAccountByFullName((request.specifiedUser + "@" + request.host).c_str());
        // The specified user's account is kept if it is on the target's server and usable.
        // Otherwise the choice falls back to an account for the host, then to a usable one.
        if (account != nullptr && (account->GetServerName() != request.host || !account->IsAccountUsable())) {
            account = accounts->GetAccountBySIPName(host, nullptr);
            if (account == nullptr) account = accounts->GetUsableAccount(false);
        }
    }
    if (account == nullptr) {
        account = accounts->GetAccountBySIPName(host, nullptr);
        if (account == nullptr) account = accounts->GetUsableAccount(false);
    }
    // The lookup by host does not promise a usable account, so an unusable one is exchanged here
    // for whatever the manager gives for id -1.
    if (account != nullptr && !account->IsAccountUsable()) account = accounts->GetAccountByAccountId(-1);
    return account;
}

}  // namespace

int CTalklogicManager::ProcessMakeCallMessage(msgObject& msg) {
    Request request;
    // Refusal comes before ExitOtherModule, so a malformed request does not disturb other modules.
    // It is still answered.
    if (const char* refusal = ReadRequest(msg, request)) {
        TALK_LOG(LOGSINK_WARNING, "[TALK] PHONE_MSG_MAKE_CALL refused: %s\n", refusal);
        msg.ReplyMessage(1);
        return 1;
    }
    ExitOtherModule();
    CallOut_Param options;
    if (msg.lParam == kFormIntercom) {
        options.strLocalNumber = request.localNumber.c_str();
        options.bIntercom = true;
    }
    TALK_LOG(LOGSINK_NORMAL, "TalkLogic: PHONE_MSG_MAKE_CALL %s->Num:%s, LocalNum:%s  [%d][%d]\n",
             HidePSW(request.text).c_str(), HidePSW(request.target).c_str(), request.localNumber.c_str(),
             static_cast<int>(msg.wParam), static_cast<int>(msg.lParam));
    // A target with a host is already a full address, so the dial rules are switched off for it.
    if (request.uri) options.bApplyDialRules = false;

    const Flags flags = DecodeWParam(msg.wParam);
    int accountId = flags.accountId;
    CAccount* account = ChooseAccount(accountId, request);
    // The id of the account found replaces the requested one. Without an account the requested id,
    // possibly -1, goes on to the call.
    if (account != nullptr) accountId = account->GetAccountId();

    // The host is added back just when the account does not imply it: "200@pbx" is dialled as
    // "200" through an account on pbx, and as "200@pbx" through another or none.
    std::string number = request.user;
    if (request.uri && (account == nullptr || account->GetServerName() != request.host))
        number += "@" + request.host;
    const std::string name = flags.namedCall ? configParser_GetConfigString("DisplayNameValue") : std::string();
    TALK_LOG(LOGSINK_NORMAL, "PHONE_MSG_MAKE_CALL Num:%s, AccountID:%d\n", HidePSW(number).c_str(), accountId);

    if (flags.fillIn) {
        TALK_LOG(LOGSINK_WARNING, "Error!! not implement talklogic_FillCallNum.\n");
        msg.ReplyMessage(1);
        return 1;
    }
    if (talkLogic_CallOut(number, name, accountId, &options)) msg.ReplyMessage(1);
    return 1;
}
