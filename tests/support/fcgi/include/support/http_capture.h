#pragma once

#include <string>

namespace support {

// An HTTP request captured from a real client (tests/support/fcgi/fixtures).
struct HttpCapture {
    std::string method;
    std::string target;  // "/servlet?p=upload"
    std::string query;   // the target after '?'
    std::string content_type;
    std::string body;
};

// Host path of a file in the fixtures folder.
std::string fcgi_fixture_path(const std::string& name);

// Reads a captured request from the fixtures folder; throws when it is not one.
HttpCapture read_http_capture(const std::string& name);

}  // namespace support
