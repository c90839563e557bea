// Deferred deletion of retired call-logic objects (see DeleteManager.h).
#include "DeleteManager.h"

#include <algorithm>

#include "CommonFunctions.h"
#include "TalkLog.h"

namespace {

constexpr int kDeleteInterval = 1;

}  // namespace

int CDeleteManager::m_iDeleteTimer = -1;

void CBaseDeleteLater::deleteLater() { CDeleteManager::deleteLater(this); }

std::list<CBaseDeleteLater*>& CDeleteManager::Pending() {
    // A local static is built on first use, so the queue exists even if an object is retired while
    // other statics are still being set up.
    static std::list<CBaseDeleteLater*> pending;
    return pending;
}

void CDeleteManager::deleteLater(CBaseDeleteLater* object) {
    if (object == nullptr) return;
    std::list<CBaseDeleteLater*>& pending = Pending();
    // An object queued twice would be deleted twice. A refused object leaves the timer as it is.
    if (std::find(pending.begin(), pending.end(), object) != pending.end()) {
        TALK_LOG(LOGSINK_WARNING, "[deleteLater:Error] target already exist!!!\n");
        return;
    }
    pending.push_back(object);
    m_iDeleteTimer = kDeleteInterval;
    SetTimer(m_iDeleteTimer);
}

bool CDeleteManager::OnTimer(TIMER_ID id) {
    if (id != TimerId()) return false;
    // The timer is stopped before the deletions. A destructor that retires another object starts
    // it again, and stopping it afterwards would leave that object waiting.
    CancelTimer(m_iDeleteTimer);
    DeleteTraget();
    return true;
}

void CDeleteManager::DeleteTraget() {
    // Deleting may retire further objects; they wait for the next pass.
    std::list<CBaseDeleteLater*> due;
    due.swap(Pending());
    for (CBaseDeleteLater* object : due) delete object;
}

TIMER_ID CDeleteManager::TimerId() { return ::TimerId(m_iDeleteTimer); }
