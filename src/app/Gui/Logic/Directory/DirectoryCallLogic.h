#pragma once
// The call logic's functions that the contacts directory uses. The call logic links the
// directory, so the directory finds them at run time, among the libraries of the program, through
// one exported C function of the call logic:
//   extern "C" const directory_call_logic_t* directory_call_logic(void);
// Without it (a program without the call logic) no call is in progress and none can be placed.
// Main thread only.
#include <string>

struct directory_call_logic_t {
    bool (*session_exist)(bool ignoreAutoRedial);
    // Places a call without options; whether it was started.
    bool (*call_out)(const std::string& number, const std::string& name, int account);
};
constexpr char DIRECTORY_CALL_LOGIC[] = "directory_call_logic";
typedef const directory_call_logic_t* (*directory_call_logic_fn)(void);

namespace NS_DIRECTORY {

// A call session exists.
bool CallSessionExist();
// Places a call to the number, shown with the name, on the account (-1: the call logic chooses).
bool CallOutNumber(const std::string& number, const std::string& name, int account);

}  // namespace NS_DIRECTORY
