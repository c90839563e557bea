#pragma once
// Flat functions of forwarding and do-not-disturb for the other libraries.
#include <string>

// The kinds of forward rule. The same bits form a forward type: the mask of the kinds that are on
// (0 none, 7 all); 0 also asks about any kind.
enum ForwardType : int {
    FWD_TYPE_ALWAYS = 1,
    FWD_TYPE_BUSY = 2,
    FWD_TYPE_NO_ANSWER = 4,
};

// The data of one forward rule.
struct ForwardElemData {
    bool bOn = false;
    std::string strTarget;
    int iDelayTime = 0;  // the no-answer rule's delay value
};

// Forgets the server's do-not-disturb report for the account; 1.
int dnd_ResetSyncStatus(int iLineId);
// Forgets the server's forward reports of all three kinds for the account.
int fwd_ResetSyncStatus(int iLineId);

// Forwarding is available on the phone at all.
bool fwd_IsForwadActive();
// The rule of the kind is on for the account (-1: the default account).
bool fwd_IsForwardOn(int accountId, int forwardType);
// False when the rule is off or kept by the server (target untouched); else fills the target and
// answers whether it is allowed and not empty.
bool fwd_GetCallForwardTarget(int accountId, int forwardType, std::string& target);
// The rule's data, or null.
const ForwardElemData* fwd_GetFWDElemData(int accountId, ForwardType forwardType);
// The target may receive forwarded calls.
bool fwd_BeAllowForwardTo(const char* target);
// Forwarding of the kind is synchronised with the server for the account (false out of range).
bool fwd_IsForwardSync(int accountId, ForwardType forwardType);
// Forwarding is set per account ("ForwardMode" 1) rather than phone-wide.
bool fwd_IsCustomMode();
// Forwarding to several targets is enabled.
bool fwd_IsMultiFWDOn();
// While forwarding is active, hands the forward key's absolute index and value to the forwarding
// to several targets; otherwise nothing (0).
int fwd_UpdateMultiFWD(int keyIndex, const char* value);

// Do-not-disturb is available on the phone at all.
bool dnd_IsDNDActive();
// Do-not-disturb is on for the account (-1: the default account).
bool dnd_IsDNDOn(int accountId);
// Do-not-disturb is synchronised with the server for the account.
bool dnd_IsDNDSync(int accountId);
// Do-not-disturb is set per account ("DndMode" 1) rather than phone-wide.
bool dnd_IsCustomMode();

// The server's do-not-disturb state for the account (while do-not-disturb is available), marked
// as synchronised.
bool dnd_SyncDNDData(int accountId, bool on);
// The server's forward rule of the kind for the account.
bool fwd_SyncForwardData(int accountId, ForwardType forwardType, bool on, const std::string& target, int ringCount);

// Starts forwarding, then do-not-disturb: each loads its settings and registers its handlers; 1.
// Once, by the common units' start.
int fwd_dnd_Init();
// The forward and do-not-disturb keys of a key without key index (the idle screen's keys): toggle
// the phone-wide setting or open the per-account page; 0, doing nothing, while the feature is not
// available.
int fwd_OnProgrammableKeyPress();
int dnd_OnProgrammableKeyPress();
