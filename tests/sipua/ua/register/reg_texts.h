#pragma once
// A REGISTER of account 1 to its server 127.0.0.2 and the server's answers to it.
#include <string>

namespace regtest {

// A REGISTER to 127.0.0.2 with that Expires header value (none when empty).
std::string register_text(const std::string& expires = "3600", const std::string& extra = "");
// An answer to it.
std::string answer_text(int status, const std::string& reason, const std::string& extra = "");

}  // namespace regtest
