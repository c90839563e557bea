#pragma once
// What call completion asks of the call logic. The call logic links call completion, so call
// completion does not link it: the call logic exports one table, found at run time among the
// program's libraries. While the call logic is not there no call is placed, no session exists and
// no call's remote party is known.
//   extern "C" const busyretryx_talk_t* busyretryx_talk(void);
#include <string>

struct CallOut_Param;

struct busyretryx_talk_t {
    // talkLogic_CallOut(number, name, account, param).
    bool (*call_out)(const std::string& number, const std::string& name, int account, CallOut_Param* param);
    // talkLogic_SessionExist(ignoreAutoRedial).
    bool (*session_exist)(bool ignoreAutoRedial);
    // talkLogic_GetRemoteInfoByCallID: the remote party's number and host of the local call.
    bool (*remote_info_by_call_id)(int callId, std::string& number, std::string& host);
};

constexpr char BUSYRETRYX_TALK[] = "busyretryx_talk";
typedef const busyretryx_talk_t* (*busyretryx_talk_fn)();

// The call logic's table, looked up until it is found; null while the program has no call logic.
const busyretryx_talk_t* callcompletion_talk();
