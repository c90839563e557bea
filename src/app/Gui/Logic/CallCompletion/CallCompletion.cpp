// Call completion's subscription, its states and the messages that move them (see CallCompletion.h).
#include "CallCompletion.h"

#include <cstring>
#include <string>

#include "Account.h"
#include "AccountInterface.h"
#include "AccountManager.h"
#include "CallCompletionLog.h"
#include "CallCompletionTalkSeam.h"
#include "VoiceChannelInterface.h"
#include "boardctl.h"
#include "knobstore.h"
#include "orvmsghandler_extra.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_records.h"
#include "uistub_window.h"

namespace NS_CC {

namespace {

// Parties are copied to and from messages as raw bytes. The assertion guards the total size only,
// so the field order must be kept in step by hand.
static_assert(sizeof(CCallCompletion::Party) == sizeof(sipua_user_info_t), "a party is a sipua_user_info_t");

// Both requests use the same message id, SIP_MSG_CALL_COMPLETION_START_SUBSCRIBE; this value in
// lParam tells them apart.
constexpr int kSubscribe = 1;
constexpr int kUnsubscribe = 0;
// The subscribe request's extra data: the party and one byte that carries nothing.
constexpr int kRequestSize = static_cast<int>(sizeof(sipua_user_info_t)) + 1;
// SIP's "Busy Here" response code, which PHONE_MSG_CALL_FAIL carries in lParam.
constexpr LPARAM kBusy = 486;
constexpr LPARAM kLineRegistered = 2;
constexpr int kToneMs = 1000;
constexpr int kToneStrategy = 1;

bool SwitchOn() { return configParser_GetConfigInt("CallCompletionSwitch") == 1; }

// A text into a 100-byte field, cut to 99 characters.
template <std::size_t N>
void Put(char (&field)[N], const char* text) {
    // Clearing the whole field first guarantees the final NUL, since strncpy adds none when the
    // text fills its limit. A null text leaves the field empty.
    std::memset(field, 0, N);
    if (text != nullptr) std::strncpy(field, text, N - 1);
}

// A text of a 100-byte field, read within the field.
template <std::size_t N>
std::string Text(const char (&field)[N]) {
    // The bound matters for records that arrive in messages, where a full field might hold no NUL.
    return std::string(field, strnlen(field, N));
}

CAccount* AccountOf(int accountId) { return CAccountManager::GetInstance()->GetAccountByAccountId(accountId); }

int OnSipMessageEntry(ORV_MsgQueueHelper::msgObject& msg) { return CCallCompletion::GetInstance()->OnSipMessage(msg); }
int OnBCMessageEntry(ORV_MsgQueueHelper::msgObject& msg) { return CCallCompletion::GetInstance()->OnBCMessage(msg); }

struct Handler {
    MSGID id;
    OrvMsgHandleFunc handler;
};
// The constructor registers from this table and the destructor unregisters from it. A message
// added here also needs a case in OnSipMessage or OnBCMessage, or it falls to their default
// branch.
constexpr Handler kHandlers[] = {
    {PHONE_MSG_CALL_ESTABLISHED, OnSipMessageEntry},
    {PHONE_MSG_CALL_FAIL, OnSipMessageEntry},
    {PHONE_MSG_CALL_COMPLETION_SUBSCRIBE_RESULT, OnSipMessageEntry},
    {PHONE_MSG_CALL_COMPLETION_STATUS_UPDATE, OnSipMessageEntry},
    {BROAD_MSG_CONFIG_CHANGE, OnBCMessageEntry},
    {BROAD_MSG_LINE_STATE_CHANGE, OnBCMessageEntry},
    {SYS_MSG_CABLE_DISCONNECTED, OnBCMessageEntry},
};

// The SIP program's party record of a message; false when the extra data is shorter than one.
bool PartyOf(const ORV_MsgQueueHelper::msgObject& msg, CCallCompletion::Party& party) {
    // The callers pass an uninitialised party, so they must not read it after false.
    return orvx_msg_extra_record(msg, &party, sizeof party) == sizeof party;
}

}  // namespace

CCallCompletion* CCallCompletion::m_pInst = nullptr;

void CCallCompletion::ItemData::Reset() {
    std::memset(&remote, 0, sizeof remote);
    std::memset(&local, 0, sizeof local);
    iAccountId = 0;
    iCallId = 0;
    // -1 lies outside Status, so an item that has only been reset passes none of the state tests.
    iStatus = -1;
}

CCallCompletion* CCallCompletion::GetInstance() {
    if (m_pInst == nullptr) m_pInst = new CCallCompletion;
    return m_pInst;
}

void CCallCompletion::DeleteInstance() {
    if (m_pInst == nullptr) return;
    // The requests must go out before the delete, because the destructor only removes the handlers
    // and would drop the items without telling the SIP program.
    m_pInst->UnsubscribeAll();
    delete m_pInst;
    m_pInst = nullptr;
}

CCallCompletion::CCallCompletion() { MyInit(); }
CCallCompletion::~CCallCompletion() { MyFinal(); }

void CCallCompletion::MyInit() {
    for (const Handler& entry : kHandlers) OrvMsgHandler_RegisterMsgHandle(entry.id, entry.id, entry.handler);
}

void CCallCompletion::MyFinal() {
    // The handlers reach the object through GetInstance, so one left registered would create a new
    // instance on the next message.
    for (const Handler& entry : kHandlers) OrvMsgHandler_UnregisterMsgHandle(entry.id, entry.id, entry.handler);
}

std::string CCallCompletion::ServerWithoutPort(const std::string& server) {
    // A bracketed host contains colons of its own, so only a colon right after the bracket starts
    // a port: "[a:b]:5060" has its bracket at index 4 and gives "[a:b]", while "[a:b]" is returned
    // whole.
    if (!server.empty() && server[0] == '[') {
        const std::size_t close = server.find(']');
        if (close != std::string::npos && close + 1 < server.size() && server[close + 1] == ':')
            return server.substr(0, close + 1);
        return server;
    }
    // "host:5060" gives "host", and a name without a colon comes back unchanged.
    const std::size_t colon = server.rfind(':');
    return colon == std::string::npos ? server : server.substr(0, colon);
}

// ---- Subscriptions ----

int CCallCompletion::Subscibe(int accountId, int callId, const char* displayName, const char* userName,
                              const char* serverName) {
    const int on = configParser_GetConfigInt("CallCompletionSwitch");
    if (on != 1) {
        CC_LOG("CCallCompletion::Subscibe: the switch[%d] is off!\n", on);
        return 0;
    }
    // An existing subscription wins whatever its state: the new request is refused and does not
    // replace it. This keeps the list at one item at most.
    if (!m_listItem.empty()) {
        const ItemData& first = *m_listItem.front();
        CC_LOG("exist item, user_name = %s, server_name = %s\n", first.remote.szUserName, first.remote.szServerName);
        return 0;
    }
    CAccount* account = AccountOf(accountId);
    if (account == nullptr) return 0;
    auto item = std::make_unique<ItemData>();
    item->iStatus = kRequested;
    item->iAccountId = accountId;
    item->iCallId = callId;
    Put(item->remote.szDisplayName, displayName);
    Put(item->remote.szUserName, userName);
    // Kept without the port because FindRemote compares names exactly and the established-call
    // handler strips its host in the same way. The name with its port still goes into the request
    // through MySubscibe.
    Put(item->remote.szServerName, ServerWithoutPort(serverName != nullptr ? serverName : "").c_str());
    Put(item->local.szDisplayName, account->GetDisplayName().c_str());
    // A direct IP account identifies itself by the WAN address, which therefore stands as both
    // user and server. FindLocal later matches status updates against these two fields.
    if (account->IsDirectIPAccount()) {
        std::string wan;
        netGetWanIP(wan);
        Put(item->local.szUserName, wan.c_str());
        Put(item->local.szServerName, wan.c_str());
    } else {
        Put(item->local.szUserName, account->GetUserName().c_str());
        Put(item->local.szServerName, account->GetServerName().c_str());
    }
    m_listItem.push_back(std::move(item));
    // The local pointer is empty after the move, so the request is built from the element now
    // owned by the list.
    return MySubscibe(*m_listItem.back(), serverName);
}

int CCallCompletion::MySubscibe(const ItemData& item, const char* serverName) {
    CAccount* account = AccountOf(item.iAccountId);
    if (account == nullptr || !account->IsAccountUsable()) {
        CC_LOG("CCallCompletion::MySubscibe: The account[%d] is unusable!\n", item.iAccountId);
        return 0;
    }
    // Zeroed so that the byte after the 300-byte party has a defined value.
    char request[kRequestSize] = {};
    Party party = item.remote;
    // The full server name goes into a copy only; writing it to the item would put the port back
    // and break later matches.
    Put(party.szServerName, serverName);
    std::memcpy(request, &party, sizeof party);
    account->PostSIPClientThreadMsgEx(SIP_MSG_CALL_COMPLETION_START_SUBSCRIBE, static_cast<unsigned>(item.iCallId),
                                      kSubscribe, kRequestSize, request);
    CC_LOG("CCallCompletion::MySubscibe: Subscribe CallId[%d] DName[%s] Uname[%s] Server[%s]\n", item.iCallId,
           party.szDisplayName, party.szUserName, party.szServerName);
    return 1;
}

int CCallCompletion::MyUnsubscribe(const ItemData& item) {
    CAccount* account = AccountOf(item.iAccountId);
    // Unlike subscribing, this asks only that the account exists, not that it is usable, so a
    // subscription can still be withdrawn after the line has lost its registration.
    if (account == nullptr) return 0;
    char request[kRequestSize] = {};
    std::memcpy(request, &item.remote, sizeof item.remote);
    account->PostSIPClientThreadMsgEx(SIP_MSG_CALL_COMPLETION_START_SUBSCRIBE, static_cast<unsigned>(item.iCallId),
                                      kUnsubscribe, kRequestSize, request);
    CC_LOG("CCallCompletion::MyUnsubscribe: Unsubscribe CallId[%d] DName[%s] Uname[%s] Server[%s]\n", item.iCallId,
           item.remote.szDisplayName, item.remote.szUserName, item.remote.szServerName);
    return 1;
}

bool CCallCompletion::Remove(std::list<Item>::iterator at) {
    // Ownership moves to a local first, so the data outlives the erase and can still fill the
    // request. The item is gone even when nothing could be posted, and the iterator passed in is
    // invalid afterwards.
    Item item = std::move(*at);
    m_listItem.erase(at);
    return MyUnsubscribe(*item) == 1;
}

CCallCompletion::ItemData* CCallCompletion::FindByCallId(int callId) {
    // The pointer returned still belongs to the list and dangles once the item is removed.
    for (Item& item : m_listItem)
        if (item->iCallId == callId) return item.get();
    return nullptr;
}

std::list<CCallCompletion::Item>::iterator CCallCompletion::FindRemote(int accountId, const char* userName,
                                                                      const char* serverName) {
    for (auto at = m_listItem.begin(); at != m_listItem.end(); ++at) {
        const ItemData& item = **at;
        CC_LOG("CCallCompletion::FindItem user_name[%s]/[%s] server_name[%s]/[%s]\n", item.remote.szUserName, userName,
               item.remote.szServerName, serverName);
        // All three must match exactly, including letter case. The iterator is returned so that
        // the caller can pass it to Remove.
        if (item.iAccountId == accountId && Text(item.remote.szUserName) == userName &&
            Text(item.remote.szServerName) == serverName)
            return at;
    }
    return m_listItem.end();
}

CCallCompletion::ItemData* CCallCompletion::FindLocal(int accountId, const char* userName, const char* serverName) {
    for (Item& item : m_listItem) {
        CC_LOG("CCallCompletion::FindItem user_name[%s]/[%s] server_name[%s]/[%s]\n", item->local.szUserName, userName,
               item->local.szServerName, serverName);
        // Compares the phone's own identity, not the called party's, because status updates are
        // looked up by the local side.
        if (item->iAccountId == accountId && Text(item->local.szUserName) == userName &&
            Text(item->local.szServerName) == serverName)
            return item.get();
    }
    return nullptr;
}

int CCallCompletion::UnsubscribeByCallId(int callId) {
    for (auto at = m_listItem.begin(); at != m_listItem.end(); ++at) {
        if ((*at)->iCallId == callId) {
            // The loop must end here, since the iterator is no longer valid. The answer 1 means an
            // item was found, not that its request was posted.
            Remove(at);
            return 1;
        }
    }
    CC_LOG("Unsubscribe failed\n");
    return 0;
}

int CCallCompletion::UnsubscribeByInfo(int accountId, const char* userName, const char* serverName) {
    // Comparing a std::string with a null pointer is undefined, so null names are turned away
    // before the search.
    if (userName == nullptr || serverName == nullptr) return 0;
    int removed = 0;
    // Each removal invalidates the iterator, so the search starts again from the front until
    // nothing matches.
    for (auto at = FindRemote(accountId, userName, serverName); at != m_listItem.end();
         at = FindRemote(accountId, userName, serverName)) {
        Remove(at);
        removed = 1;
    }
    return removed;
}

bool CCallCompletion::UnsubscribeAllByAccountId(int accountId) {
    bool posted = false;
    for (auto at = m_listItem.begin(); at != m_listItem.end();) {
        // The successor is taken before Remove erases the current node; other list iterators stay
        // valid.
        auto next = std::next(at);
        // Remove stands on the left of the "or" so that it runs for each match; the other way
        // round, the first posted request would stop further removals.
        if ((*at)->iAccountId == accountId) posted = Remove(at) || posted;
        at = next;
    }
    return posted;
}

bool CCallCompletion::UnsubscribeAll() {
    while (!m_listItem.empty()) Remove(m_listItem.begin());
    // The loop ends because Remove erases its item even when the account no longer exists.
    return m_listItem.empty();
}

// ---- The user's choices ----

int CCallCompletion::Wait(int callId) {
    ItemData* item = FindByCallId(callId);
    // Waiting can be chosen only from kOffered, so a second call for the same item answers 0 and
    // changes nothing.
    if (item == nullptr || item->iStatus != kOffered) return 0;
    CC_LOG("CCallCompletion::Wait Old[%d]->New[%d]\n", item->iStatus, kWaiting);
    item->iStatus = kWaiting;
    return 1;
}

int CCallCompletion::CallOut(int callId) {
    auto at = m_listItem.begin();
    while (at != m_listItem.end() && (*at)->iCallId != callId) ++at;
    // Calling back is allowed only while the party is reported free; an item in another state
    // stays in the list.
    if (at == m_listItem.end() || (*at)->iStatus != kFree) return 0;
    Item item = std::move(*at);
    // The subscription is used up before dialling, so it does not come back if the call cannot be
    // placed. The item itself lives on locally to supply the number, name and account.
    m_listItem.erase(at);
    MyUnsubscribe(*item);
    CC_LOG("CCallCompletion::CallOut callout DName[%s] UName[%s] Account[%d]\n", item->remote.szDisplayName,
           item->remote.szUserName, item->iAccountId);
    const busyretryx_talk_t* talk = callcompletion_talk();
    if (talk == nullptr) return 0;
    return talk->call_out(Text(item->remote.szUserName), Text(item->remote.szDisplayName), item->iAccountId, nullptr)
               ? 1
               : 0;
}

int CCallCompletion::GetSubscribeData(CallCompletionData* data) const {
    // On an answer of 0 the caller's record is left untouched, so it may still hold earlier
    // values.
    if (data == nullptr || !SwitchOn()) return 0;
    if (m_listItem.empty()) {
        CC_LOG("CCallCompletion::GetSubscribeData FAILED!\n");
        return 0;
    }
    const ItemData& item = *m_listItem.front();
    data->iStatus = item.iStatus;
    data->iCallId = item.iCallId;
    data->strDisplayName = Text(item.remote.szDisplayName);
    data->strUserName = Text(item.remote.szUserName);
    data->strServerName = Text(item.remote.szServerName);
    CC_LOG("CCallCompletion::GetSubscribeData Status[%d] CallId[%d] DName[%s] UName[%s] Server[%s]\n", data->iStatus,
           data->iCallId, data->strDisplayName.c_str(), data->strUserName.c_str(), data->strServerName.c_str());
    return 1;
}

// ---- Messages ----

void CCallCompletion::Notify(WPARAM readyWhileIdle) {
    OrvMsgHandler_NotifyApp(false, CALLCOMPLETION_STATE_CHANGED, readyWhileIdle, 0);
}

int CCallCompletion::OnSipMessage(ORV_MsgQueueHelper::msgObject& msg) {
    // With the switch off no state moves here; OnBCMessage drops the subscription when the switch
    // changes.
    if (!SwitchOn()) return 0;
    switch (msg.message) {
        case PHONE_MSG_CALL_ESTABLISHED: {
            CC_LOG("CCallCompletion::OnSipMessage PHONE_MSG_CALL_ESTABLISHED CallId[%d] Account[%d]\n",
                   static_cast<int>(msg.wParam), static_cast<int>(msg.lParam));
            const busyretryx_talk_t* talk = callcompletion_talk();
            std::string number, host;
            // Matched by account and remote party rather than by call id, so any established call
            // with that party ends the subscription, not just the one that was busy.
            if (talk != nullptr && talk->remote_info_by_call_id(static_cast<int>(msg.wParam), number, host))
                UnsubscribeByInfo(static_cast<int>(msg.lParam), number.c_str(), ServerWithoutPort(host).c_str());
            break;
        }
        case PHONE_MSG_CALL_FAIL: {
            CC_LOG("CCallCompletion::OnSipMessage PHONE_MSG_CALL_FAIL LPARAM[%d]\n", static_cast<int>(msg.lParam));
            const int callId = static_cast<int>(msg.wParam);
            // A failure other than busy leaves nothing to wait for, so the item is dropped. With
            // 486 a confirmed item moves from 1 to 2 and is offered to the user; in other states
            // it stays as it is.
            if (msg.lParam != kBusy) {
                UnsubscribeByCallId(callId);
            } else if (ItemData* item = FindByCallId(callId); item != nullptr && item->iStatus == kConfirmed) {
                item->iStatus = kOffered;
            }
            break;
        }
        case PHONE_MSG_CALL_COMPLETION_SUBSCRIBE_RESULT: {
            Party party;
            if (!PartyOf(msg, party)) break;
            const std::string user = Text(party.szUserName), server = Text(party.szServerName);
            CC_LOG("CCallCompletion::OnSipMessage SUBSCRIBE_RESULT[%d] user_name[%s] server_name[%s]\n",
                   static_cast<int>(msg.lParam), user.c_str(), server.c_str());
            const int accountId = static_cast<int>(msg.wParam);
            if (msg.lParam == 1) {
                auto at = FindRemote(accountId, user.c_str(), server.c_str());
                // Only a requested item is confirmed, so a repeated confirmation cannot set an
                // offered or waiting item back to 1.
                if (at != m_listItem.end() && (*at)->iStatus == kRequested) (*at)->iStatus = kConfirmed;
            } else if (msg.lParam == 0) {
                // A refused subscription is removed, which makes room for a new one. Results other
                // than 0 and 1 change nothing.
                UnsubscribeByInfo(accountId, user.c_str(), server.c_str());
            }
            break;
        }
        case PHONE_MSG_CALL_COMPLETION_STATUS_UPDATE: {
            Party party;
            if (!PartyOf(msg, party)) break;
            ItemData* item =
                FindLocal(static_cast<int>(msg.wParam), Text(party.szUserName).c_str(), Text(party.szServerName).c_str());
            if (item == nullptr) break;
            CC_LOG("CCallCompletion::PHONE_MSG_CALL_COMPLETION_STATUS_UPDATE, account id[%d], remote status[%d], current "
                   "status[%d]\n",
                   static_cast<int>(msg.wParam), static_cast<int>(msg.lParam), item->iStatus);
            OnPartyStatus(*item, msg.lParam != 0);
            break;
        }
        default: break;
    }
    return 1;
}

// Moves an item between waiting and free. For example, an offered item (2) becomes free (4) on a
// free report and sounds the tone; a busy report then takes it to waiting (3), and the next free
// report sounds the tone again. Repeated reports of the same kind have no effect.
void CCallCompletion::OnPartyStatus(ItemData& item, bool busy) {
    if (busy) {
        if (item.iStatus != kFree) return;
        item.iStatus = kWaiting;
        Notify(0);
        return;
    }
    if (item.iStatus != kOffered && item.iStatus != kWaiting) return;
    // Set before the notification, so that a receiver calling GetSubscribeData reads the new
    // state.
    item.iStatus = kFree;
    if (UIManager_IsInIdle()) {
        voice_PlayTone(TONE_CALL_COMPLETION, kToneMs, CHANNEL_HANDFREE, kToneStrategy);
        CC_LOG("CCallCompletion:: call completion active\n");
        Notify(1);
        return;
    }
    CC_LOG("CCallCompletion:: call completion active, only play tone\n");
    const busyretryx_talk_t* talk = callcompletion_talk();
    // Away from the idle screen the application is not notified. The tone is also held back when
    // the call logic reports a session; without its table the tone is played.
    if (talk == nullptr || !talk->session_exist(false))
        voice_PlayTone(TONE_CALL_COMPLETION, kToneMs, CHANNEL_HANDFREE, kToneStrategy);
}

int CCallCompletion::OnBCMessage(ORV_MsgQueueHelper::msgObject& msg) {
    CC_LOG("CallCompletion: Received message[0x%x]\n", static_cast<unsigned>(msg.message));
    switch (msg.message) {
        case BROAD_MSG_LINE_STATE_CHANGE:
            // Any line state other than registered counts as lost and drops the account's
            // subscriptions.
            if (msg.lParam == kLineRegistered) break;
            CC_LOG("CCallCompletion::OnBCMessage BROAD_MSG_LINE_STATE_CHANGE LPARAM[%d], wParam[%d]\n",
                   static_cast<int>(msg.lParam), static_cast<int>(msg.wParam));
            // The application is told only when a request was really posted, so a state change on
            // an account without a subscription stays silent.
            if (UnsubscribeAllByAccountId(static_cast<int>(msg.wParam))) Notify(0);
            break;
        case BROAD_MSG_CONFIG_CHANGE:
            if (msg.wParam != ST_CALLCOMPLETION) break;
            CC_LOG("CCallCompletion::OnBCMessage ST_CALLCOMPLETION\n");
            if (!SwitchOn()) {
                // Must happen at the change itself, because OnSipMessage ignores its messages once
                // the switch is off and the item would otherwise stay in the list.
                UnsubscribeAll();
                Notify(0);
            }
            break;
        case SYS_MSG_CABLE_DISCONNECTED:
            // Without the network no account can be served, so the subscriptions of all accounts
            // go. The application is notified even when the list was already empty.
            UnsubscribeAll();
            Notify(0);
            break;
        default: break;
    }
    return 1;
}

}  // namespace NS_CC
