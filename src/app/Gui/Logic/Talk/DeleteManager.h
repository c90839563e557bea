#pragma once
// Deferred deletion: an object handed over stays alive until the main thread's next TM_TIMER of
// the deletion timer, so that the handler that retired it can go on using it. Main thread only.
#include <list>

#include "TalkTypes.h"

class CBaseDeleteLater {
public:
    virtual ~CBaseDeleteLater() = default;
    // Hands the object to CDeleteManager::deleteLater.
    void deleteLater();
};

class CDeleteManager {
public:
    // Queues the object and (re)starts the 1 ms deletion timer; null does nothing, an object queued
    // already is refused with "[deleteLater:Error] target already exist!!!\n".
    static void deleteLater(CBaseDeleteLater* object);
    // For the deletion timer's id: stops the timer, deletes every queued object in order and gives
    // true; any other id: false.
    static bool OnTimer(TIMER_ID id);
    // Deletes every queued object in order.
    static void DeleteTraget();
    // The deletion timer's id.
    static TIMER_ID TimerId();

private:
    static std::list<CBaseDeleteLater*>& Pending();
    static int m_iDeleteTimer;
};
