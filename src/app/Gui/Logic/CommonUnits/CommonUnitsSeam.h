#pragma once
// What the common units ask of the libraries above them. The call logic and the contacts directory
// link the common units, so the common units do not link them: each exports one table of entries,
// found at run time among the program's libraries. While the call logic is not there the idle
// screen's keys place no call and open no dialling screen and no call session exists; while the directory is not there no
// contact has a name and no LDAP directory is configured.
//   extern "C" const commonunitsx_talk_t* commonunitsx_talk(void);
//   extern "C" const commonunitsx_directory_t* commonunitsx_directory(void);
#include <string>

struct CallOut_Param;

struct commonunitsx_talk_t {
    // talkLogic_CallOut(number, name, account, param), talkLogic_CallReturn() and
    // talkLogic_EnterDialUI(number, account, type).
    bool (*call_out)(const std::string& number, const std::string& name, int account, CallOut_Param* param);
    void (*call_return)();
    void (*enter_dial_ui)(const std::string& number, int account, int type);
    // talkLogic_SessionExist(ignoreAutoRedial).
    bool (*session_exist)(bool ignoreAutoRedial);
};

struct commonunitsx_directory_t {
    // Directory_GetContactNameByNumber(number) and Directory_IsLdapContactConfigured().
    std::string (*contact_name_by_number)(const char* number);
    bool (*ldap_contact_configured)();
};

constexpr char COMMONUNITSX_TALK[] = "commonunitsx_talk";
constexpr char COMMONUNITSX_DIRECTORY[] = "commonunitsx_directory";

// The tables, each looked up until it is found; null while the program has no such library.
const commonunitsx_talk_t* commonunits_talk();
const commonunitsx_directory_t* commonunits_directory();
