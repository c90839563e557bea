#pragma once
// What the idle screen's keys ask of the call logic. The call logic links the common units, so the
// common units do not link it: it exports one table of entries, found at run time among the
// program's libraries, and the keys place no call and open no dialling screen while it is not there.
//   extern "C" const commonunitsx_talk_t* commonunitsx_talk(void);
#include <string>

struct CallOut_Param;

struct commonunitsx_talk_t {
    // talkLogic_CallOut(number, name, account, param), talkLogic_CallReturn() and
    // talkLogic_EnterDialUI(number, account, type).
    bool (*call_out)(const std::string& number, const std::string& name, int account, CallOut_Param* param);
    void (*call_return)();
    void (*enter_dial_ui)(const std::string& number, int account, int type);
};

constexpr char COMMONUNITSX_TALK[] = "commonunitsx_talk";
typedef const commonunitsx_talk_t* (*commonunitsx_talk_fn)();

// The call logic's table, looked up once; null while the program has no call logic.
const commonunitsx_talk_t* commonunits_talk();
