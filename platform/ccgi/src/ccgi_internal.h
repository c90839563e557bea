#pragma once
// Inner types of ccgi: the variable list, the body reader and the multipart reader.
#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "ccgi.h"

struct CGI_varlist {
    struct Entry {
        std::deque<std::string> values;  // a deque keeps the texts in place as it grows
        std::vector<const char*> array;  // the values' texts, then a null pointer
    };
    std::map<std::string, Entry> entries;
    int count = 0;
};

struct CGI_input {
    FCGX_Stream* stream = nullptr;
    long remaining = 0;     // bytes of the declared length not yet taken from the stream
    bool ended = false;     // the stream ended before the declared length
    std::string kept;       // bytes read for the form parser, replayed first
    std::size_t kept_at = 0;
};

namespace ccgi {

// Adds a value when the list has room; false when it is full (or name is null).
bool add_value(CGI_varlist& list, const char* name, const std::string& value);
bool has_room(const CGI_varlist& list, int values);
// Adds the pairs of length bytes of urlencoded text (see CGI_decode_query).
void decode_pairs(CGI_varlist& list, const char* text, std::size_t length);

// Reads up to size bytes from the stream part of the body (not the kept bytes).
std::size_t read_stream(CGI_input& input, char* buf, std::size_t size);
// Reads up to size body bytes, the kept ones first.
std::size_t read_body(CGI_input& input, char* buf, std::size_t size);

// The media type of a Content-Type text, lower case, without parameters and blanks.
std::string media_type(const char* content_type);
// The value of a parameter of a header value ("multipart/form-data; boundary=x"), unquoted;
// found tells whether it was there.
std::string header_parameter(const std::string& value, const std::string& name, bool* found);

// What a multipart part says about itself.
struct PartInfo {
    std::string name;
    std::string filename;
    bool has_filename = false;
};

// Receives the parts of a multipart body in order.
class PartHandler {
public:
    virtual ~PartHandler() = default;
    virtual void begin(const PartInfo& part) = 0;
    virtual void data(const char* bytes, std::size_t size) = 0;
    // whole: the part ended at its closing delimiter.
    virtual void finish(bool whole) = 0;
};

// Streams the parts of a multipart/form-data body to handler; false when content_type is
// not multipart/form-data with a usable boundary (nothing is read then).
bool read_multipart(CGI_input& input, const char* content_type, PartHandler& handler);

}  // namespace ccgi
