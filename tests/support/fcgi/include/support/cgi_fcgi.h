#pragma once

#include <string>

#include "support/fcgi_client.h"

namespace support {

// The cgi-fcgi program found at configure time; empty when it is not installed.
std::string cgi_fcgi_program();

// Runs "cgi-fcgi -bind -connect <address>" as a CGI program would run: `environment` is its
// whole environment, which it sends as the request's params, and `body` its standard input.
// Its output (the application's answer) is returned; `work_dir` holds the files of the run.
// Throws when it cannot run or does not end within 10 s.
std::string cgi_fcgi_request(const std::string& address, const FcgiParams& environment, const std::string& body,
                             const std::string& work_dir);

}  // namespace support
