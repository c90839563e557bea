// One set of forward settings (see FWDData.h).
#include "FWDData.h"

#include "ActionURInterface.h"
#include "FWD_DNDSeam.h"

namespace {

// Keeps one record of the three forward kinds and works out what has to be sent after a change.
// RemainFwdType takes the snapshot, SetForwardElem then applies changes and marks both the kind
// and the owed synchronisation, and SendSyncStatus picks the owed types and runs their senders.
// The senders differ in what they look at: feature sync goes by the changed kinds, codes by the
// present state of each kind, and action URLs by the difference from the snapshot. A snapshot
// taken between a change and its sending would therefore lose the first and the last of these.
constexpr int kKinds[] = {FWD_TYPE_ALWAYS, FWD_TYPE_BUSY, FWD_TYPE_NO_ANSWER};
constexpr int kSecondsPerRing = 6;
constexpr int kForwardSyncType = 5;

// The action-URL events of a kind: turned on, turned off.
int action_url_event(int kind, bool on) {
    switch (kind) {
        case FWD_TYPE_ALWAYS: return on ? AUOpenAlwaysForward : AUCloseAlwaysForward;
        case FWD_TYPE_BUSY: return on ? AUOpenBusyForward : AUCloseBusyForward;
        default: return on ? AUOpenNoAnswerForward : AUCloseNoAnswerForward;
    }
}

}  // namespace

int CFWDData::GetForwardType() const {
    return (m_always.bOn != 0 ? FWD_TYPE_ALWAYS : 0) | (m_busy.bOn != 0 ? FWD_TYPE_BUSY : 0) |
           (m_noAnswer.bOn != 0 ? FWD_TYPE_NO_ANSWER : 0);
}

FWDElem* CFWDData::GetForwardElem(int t) {
    // Matches exactly one kind; a combined mask ends in the default branch and gives null.
    switch (t) {
        case FWD_TYPE_ALWAYS: return &m_always;
        case FWD_TYPE_BUSY: return &m_busy;
        case FWD_TYPE_NO_ANSWER: return &m_noAnswer;
        default:
            FWD_DND_LOG(LOGSINK_WARNING, "Error!! Invalid Forward Type [%d] !\n", t);
            return nullptr;
    }
}

int CFWDData::RemainFwdType() {
    // Call this before a change, not after: the state at this moment is the "before" that
    // SendActionURL compares with.
    m_iRemainedType = GetForwardType();
    m_iChangedTypes = 0;
    return 1;
}

int CFWDData::SetForwardElem(int t, int bOn, const char* target, const Code_Info_s* codes, const int* ringCount) {
    if (IsValidFWDType(t) == 0) return 0;
    // The check above guarantees an element, so the pointer can be dereferenced without a test.
    FWDElem& elem = *GetForwardElem(t);
    int changed = 0;
    // Brought to 0 or 1 so that any nonzero argument compares equal to an element that is already
    // on.
    const unsigned on = bOn != 0 ? 1 : 0;
    if (on != elem.bOn) {
        // Either the new or the stored target will do. Without both the call ends here and the
        // whole element stays as it was, including the codes and ring count that came with the
        // call.
        if (on != 0 && (target == nullptr || target[0] == '\0') && elem.strTarget.empty()) {
            FWD_DND_LOG(LOGSINK_WARNING, "Warning! Try to enable no target forward !\n");
            return 0;
        }
        elem.bOn = on;
        elem.codes.SetSendFlag(static_cast<int>(on));
        changed = 1;
    }
    if (target != nullptr && elem.strTarget != target) {
        elem.strTarget = target;
        elem.codes.SetSendFlag(1);
        changed = 1;
    }
    if (codes != nullptr) {
        if (elem.codes.SetOnCode(codes->strOnCode.c_str())) changed = 1;
        if (elem.codes.SetOffCode(codes->strOffCode.c_str())) changed = 1;
    }
    // Other kinds ignore the ring count, so callers may pass one without checking the kind.
    if (t == FWD_TYPE_NO_ANSWER && ringCount != nullptr && *ringCount != elem.iRingCount) {
        elem.iRingCount = *ringCount;
        changed = 1;
    }
    if (changed != 0) {
        // One changed field is enough to owe all synchronisation types. The marks add up over
        // several calls until a snapshot clears the kinds and a send or an explicit removal clears
        // the types.
        m_iChangedTypes |= t;
        AddSyncSendTypes(SYNC_TYPE_ALL);
    }
    return changed;
}

int CFWDData::SendSyncStatus(int iSendTypes, int iLineId, int bForce, int bRemoveTypes) {
    FWD_DND_LOG(LOGSINK_NORMAL,
                "FWD: SendSyncStatus# iSendTypes[%d], iNeedSyncTypes[%d], iLineId[%d], bForce[%d] bRemoveTypes[%d]\n",
                iSendTypes, m_iSyncSendTypes, iLineId, bForce, bRemoveTypes);
    if (iSendTypes == 0) return 0;
    static constexpr struct {
        int type;
        int (CFWDData::*send)(int);
    } kOrder[] = {{SYNC_TYPE_FEATURE_SYNC, &CFWDData::SendFeatureSync},
                  {SYNC_TYPE_FEATURE_CODE, &CFWDData::SendFeatureCode},
                  {SYNC_TYPE_ACTION_URL, &CFWDData::SendActionURL}};
    for (const auto& kind : kOrder) {
        // A type must be requested, and also pending unless forced. With all types pending and
        // only the action URL requested, just that one is sent and the other two stay owed.
        if ((iSendTypes & kind.type) == 0 || ((m_iSyncSendTypes & kind.type) == 0 && bForce == 0)) continue;
        (this->*kind.send)(iLineId);
        if (bRemoveTypes != 0) RemoveSyncSendTypes(kind.type);
    }
    return 1;
}

int CFWDData::SendFeatureSync(int iLineId) {
    FWD_DND_LOG(LOGSINK_DETAIL, "Changed Type [%d] on Feature Sync.\n", m_iChangedTypes);
    for (int kind : kKinds) {
        // Holds for a forced send too: with no kind changed since the snapshot, nothing goes to
        // the server.
        if ((m_iChangedTypes & kind) == 0) continue;
        ForwardType type = static_cast<ForwardType>(kind);
        NS_FD_EI::SyncToServer(kForwardSyncType, iLineId, &type);
    }
    return 1;
}

int CFWDData::SendFeatureCode(int iLineId) {
    const divertquietx_units_t* units = divertquiet_units();
    if (units == nullptr) return 1;
    // Goes through all three kinds, changed or not, so a change to one kind also sends the codes
    // of the other two.
    for (int kind : kKinds) {
        FWDElem& elem = *GetForwardElem(kind);
        if (elem.bOn != 0)
            units->send_forward_on_code(iLineId, elem.codes, elem.strTarget);
        else
            units->send_off_code(iLineId, elem.codes);
    }
    return 1;
}

int CFWDData::SendActionURL(int iLineId) {
    FWD_DND_LOG(LOGSINK_NORMAL, "FWD: Send ActionURL for Type [%d] -> [%d])\n", m_iRemainedType, GetForwardType());
    ActionUrlData data;
    std::string user, server;
    const divertquietx_accounts_t* accounts = divertquiet_accounts();
    // Without an address the SIP fields stay unset, but the events are still sent.
    if (accounts != nullptr && accounts->address(iLineId, user, server)) {
        data.strActiveUrl = "sip:" + user + "@" + server;
        data.strActiveUser = user;
        data.strActiveHost = server;
    }
    data.strExtra1 = std::to_string(iLineId);
    for (int kind : kKinds) {
        const FWDElem& elem = *GetForwardElem(kind);
        const bool on = elem.bOn != 0;
        // Only a switch of state counts. A kind that was on and is still on with a new target
        // raises no event.
        if (on == ((m_iRemainedType & kind) != 0)) continue;
        data.strExtra2 = elem.strTarget;
        // Five rings are reported as 30 seconds. The data object is reused in the loop, and no
        // answer comes last in kKinds, so this value does not reach the events of the other kinds.
        if (kind == FWD_TYPE_NO_ANSWER) data.strExtra3 = std::to_string(elem.iRingCount * kSecondsPerRing);
        ActionUR_SendUrlAndData(action_url_event(kind, on), data);
    }
    return 1;
}
