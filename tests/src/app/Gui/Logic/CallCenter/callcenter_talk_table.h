#pragma once
// The call logic's table of the call centre as the test program exports it: every call-out it was
// asked for, in order.
#include <string>
#include <vector>

namespace callcenter_test {

struct CallOut {
    std::string number;
    std::string name;
    int account;
    bool with_options;
    std::string code;  // the options' code text
};

std::vector<CallOut> call_outs();
void clear_call_outs();

}  // namespace callcenter_test
