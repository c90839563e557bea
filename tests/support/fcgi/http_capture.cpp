// Captured HTTP requests of real clients, split into the parts a FastCGI request carries.
#include "support/http_capture.h"

#include <cctype>
#include <stdexcept>

#include "support/files.h"

namespace support {

// Splits a stored HTTP request into method, target, query, content type and body by plain text
// searches. read_http_capture loads the file through fcgi_fixture_path, cuts it at the first empty
// line, then takes the request line and scans the headers for the content type. A missing file or
// a missing empty line throws.
std::string fcgi_fixture_path(const std::string& name) { return std::string(PHONE_FCGI_FIXTURES) + "/" + name; }

HttpCapture read_http_capture(const std::string& name) {
    const auto text = read_file(fcgi_fixture_path(name));
    if (!text) throw std::runtime_error("no fixture " + name);
    const std::size_t head_end = text->find("\r\n\r\n");
    if (head_end == std::string::npos) throw std::runtime_error("fixture without header end: " + name);
    HttpCapture capture;
    capture.body = text->substr(head_end + 4);
    // Keeps the CRLF of the last header, so that the request line and each header line end in one
    // for the searches below.
    const std::string head = text->substr(0, head_end + 2);
    const std::size_t line_end = head.find("\r\n");
    const std::string request_line = head.substr(0, line_end);
    const std::size_t space = request_line.find(' ');
    capture.method = request_line.substr(0, space);
    // In "POST /servlet?p=upload HTTP/1.1" the spaces are at 4 and 22, so the target is 22 - 4 - 1
    // = 17 characters long.
    capture.target = request_line.substr(space + 1, request_line.rfind(' ') - space - 1);
    const std::size_t question = capture.target.find('?');
    if (question != std::string::npos) capture.query = capture.target.substr(question + 1);
    for (std::size_t at = line_end + 2; at < head.size();) {
        const std::size_t end = head.find("\r\n", at);
        const std::string line = head.substr(at, end - at);
        const std::string prefix = "content-type:";
        std::string lower = line.substr(0, prefix.size());
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == prefix) {
            capture.content_type = line.substr(line.find_first_not_of(' ', prefix.size()));
        }
        at = end + 2;
    }
    return capture;
}

}  // namespace support
