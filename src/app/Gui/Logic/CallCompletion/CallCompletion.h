#pragma once
// Call completion: at most one subscription to a called party at a time. The subscription is
// offered when the call fails busy, waited on by the user, and becomes ready to call back when the
// party is free. Runs on the phone application's main thread.
#include <list>
#include <memory>

#include "CallCompletionInterface.h"

namespace NS_CC {

class CCallCompletion {
public:
    // One party as the SIP program's sipua_user_info_t lays it out: three texts of at most 99
    // characters, each NUL-terminated in its 100 bytes.
    struct Party {
        char szDisplayName[100];
        char szUserName[100];
        char szServerName[100];
    };
    enum Status {
        kRequested = 0,   // subscription requested
        kConfirmed = 1,   // confirmed by the SIP program
        kOffered = 2,     // the call failed busy: call completion is offered
        kWaiting = 3,     // the user waits for the party
        kFree = 4,        // the party is free: ready to call back
    };
    struct ItemData {
        ItemData() { Reset(); }
        void Reset();
        Party remote;  // the party that was called
        Party local;   // the phone's own account
        int iAccountId;
        int iCallId;
        int iStatus;
    };

    static CCallCompletion* GetInstance();
    // Drops every subscription, removes the handlers and deletes the instance.
    static void DeleteInstance();

    int Subscibe(int accountId, int callId, const char* displayName, const char* userName, const char* serverName);
    int UnsubscribeByCallId(int callId);
    int UnsubscribeByInfo(int accountId, const char* userName, const char* serverName);
    // Whether an unsubscribe request was posted.
    bool UnsubscribeAllByAccountId(int accountId);
    // Whether no subscription is left.
    bool UnsubscribeAll();
    int Wait(int callId);
    int CallOut(int callId);
    int GetSubscribeData(CallCompletionData* data) const;

    // The handlers of the SIP program's messages and of the broadcasts; see CallCompletion.cpp.
    int OnSipMessage(ORV_MsgQueueHelper::msgObject& msg);
    int OnBCMessage(ORV_MsgQueueHelper::msgObject& msg);

    // The server name without a port: up to its last ":", a ":" inside "[...]" excepted.
    static std::string ServerWithoutPort(const std::string& server);

private:
    using Item = std::unique_ptr<ItemData>;

    CCallCompletion();
    ~CCallCompletion();
    void MyInit();
    void MyFinal();

    // The subscribe request (with the server given, or the item's) and the unsubscribe request.
    int MySubscibe(const ItemData& item, const char* serverName);
    int MyUnsubscribe(const ItemData& item);
    // Takes the item out, posts its unsubscribe request and deletes it; whether it was posted.
    bool Remove(std::list<Item>::iterator at);

    ItemData* FindByCallId(int callId);
    std::list<Item>::iterator FindRemote(int accountId, const char* userName, const char* serverName);
    ItemData* FindLocal(int accountId, const char* userName, const char* serverName);

    void OnPartyStatus(ItemData& item, bool busy);
    static void Notify(WPARAM readyWhileIdle);

    static CCallCompletion* m_pInst;
    std::list<Item> m_listItem;
};

}  // namespace NS_CC
