#pragma once
// The callback base of the requesters: finished asynchronous jobs come back to the thread that
// constructed the callback object, as message TM_TASK_ACTION_DONE (lParam the job), and reach
// OnTaskActionCallback there.
//
// A callback object may be destroyed while one of its jobs is queued or running; it must be
// destroyed on its calling thread. Its destructor detaches the jobs addressed to it, so that no
// worker hands them back any more, and gives back the references of hand-backs still queued to
// its thread, whose messages the base library then removes undelivered.
#include <unordered_set>

#include "ChObject.h"
#include "TaskAction.h"
#include "orv_thread.h"

namespace NS_TA {

class CTaskActionCallbackBase : public ORV_MsgQueueHelper::chMsgProcesser, public chObject {
public:
    // Starts the worker-thread manager on the first construction of the process, then takes the
    // calling thread's thread object as the place of delivery (null on a thread without a queue).
    CTaskActionCallbackBase();
    // TM_TASK_ACTION_DONE with a job handed back to this object: OnTaskActionCallback(job), then
    // the hand-back's reference goes; 1. Any other message: 0.
    int TryThreadMessage(ORV_MsgQueueHelper::msgObject& msg) override;
    ~CTaskActionCallbackBase() override;

    // The requester's handling of a finished job, on the calling thread.
    virtual void OnTaskActionCallback(CTaskAction* job) = 0;

    // Delivers to another thread object from now on; a null thread stops the program.
    void SetCallBackThread(void* thread);
    // Takes a reference on the job and queues it to the calling thread; nothing without one, and
    // the reference goes again when the thread refuses the message.
    void SendMessageToCallingThread(CTaskAction* job);

    // The worker's hand-back of a finished job: to its callback object when it still has one.
    static void HandBack(CTaskAction* job);

private:
    friend class CTaskAction;

    // Points the job at `callback` (null: at none), moving it between the objects' job sets.
    static void Link(CTaskAction* job, CTaskActionCallbackBase* callback);
    // Under the links' lock: queues the hand-back; the job whose reference is to be given back
    // (the message was refused), else null.
    CTaskAction* QueueHandBack(CTaskAction* job);

    ORV_MsgQueueHelper::chThreadLocal* m_pCallingThread = nullptr;
    // Under the links' lock: the jobs whose callback this is, and the hand-backs queued to the
    // calling thread with their references (a job run twice may be there twice).
    std::unordered_set<CTaskAction*> m_jobs;
    std::unordered_multiset<CTaskAction*> m_handedBack;
};

}  // namespace NS_TA
