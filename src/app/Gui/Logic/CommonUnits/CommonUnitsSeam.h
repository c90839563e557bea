#pragma once
// What the common units ask of the libraries above them. The call logic links the common units, so
// the common units do not link it: it exports one table of entries, found at run time among the
// program's libraries. While the call logic is not there no call session exists.
//   extern "C" const commonunitsx_talk_t* commonunitsx_talk(void);

struct commonunitsx_talk_t {
    // talkLogic_SessionExist(ignoreAutoRedial).
    bool (*session_exist)(bool ignoreAutoRedial);
};

constexpr char COMMONUNITSX_TALK[] = "commonunitsx_talk";

// The table, looked up until it is found; null while the program has no call logic.
const commonunitsx_talk_t* commonunits_talk();
