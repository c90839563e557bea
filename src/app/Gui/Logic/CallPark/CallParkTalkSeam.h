#pragma once
// What call park asks of the call logic. The call logic links call park, so call park does not
// link it: the call logic exports one table, found at run time among the program's libraries.
//   extern "C" const parklotx_talk_t* parklotx_talk(void);
#include <string>

struct parklotx_talk_t {
    // talkLogic_GetRemoteInfoByCallID: the remote party's number and host of the local call.
    bool (*remote_info_by_call_id)(int callId, std::string& number, std::string& host);
};

constexpr char PARKLOTX_TALK[] = "parklotx_talk";
typedef const parklotx_talk_t* (*parklotx_talk_fn)();

// The call logic's table, looked up once found; null while the program has no call logic.
const parklotx_talk_t* callpark_talk();
