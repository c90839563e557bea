// Request bodies over real FastCGI exchanges: form bodies, raw reads and multipart uploads.
#include <signal.h>
#include <sys/resource.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ccgi.h"
#include "support/fcgi_client.h"
#include "support/fcgi_responder.h"
#include "support/files.h"
#include "support/http_capture.h"
#include "support/phone_root.h"

namespace {

namespace fs = std::filesystem;
using ::testing::MatchesRegex;

// The fixture creates this folder through its .keep file, and stored_files lists it to count what
// an upload left behind.
constexpr const char* kUploadDir = "/config/dot1x";
// An upload turns the six X characters into letters and digits, so the tests match a stored path
// by pattern and never by an exact name.
constexpr const char* kPattern = "/config/dot1x/fileupload_XXXXXX";

// Copies the null-terminated array into strings, so the result stays usable after
// CGI_free_varlist. A name without values, or a null list, gives an empty vector.
std::vector<std::string> values_of(const CGI_varlist* list, const char* name) {
    const char** values = CGI_lookup_all(list, name);
    if (values == nullptr) return {};
    std::vector<std::string> out;
    for (; *values != nullptr; ++values) out.push_back(*values);
    return out;
}

std::string fixture(const std::string& name) { return support::read_file(support::fcgi_fixture_path(name)).value(); }

// One part of a hand-made multipart body.
struct Part {
    std::string name;
    std::string content;
    // Null and "" differ: null leaves the filename attribute out and makes a plain field, while ""
    // still writes filename="" and the content type.
    const char* filename = nullptr;  // a file part when set
};

// Every part opens with "--" and the boundary, an empty line ends its headers, and the closing
// boundary carries two more dashes. The CRLF after the content belongs to the next delimiter and
// not to the value, so a content of "x" must come back as "x".
std::string multipart_body(const std::string& boundary, const std::vector<Part>& parts) {
    std::string body;
    for (const Part& part : parts) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
        if (part.filename != nullptr) body += std::string("; filename=\"") + part.filename + "\"\r\nContent-Type: application/octet-stream";
        body += "\r\n\r\n" + part.content + "\r\n";
    }
    return body + "--" + boundary + "--\r\n";
}

class CcgiBody : public ::testing::Test {
protected:
    // Writing .keep makes the folder exist before the first upload; the tests store into it and
    // never create it themselves.
    CcgiBody() { root.write(std::string(kUploadDir) + "/.keep", ""); }

    // Sends one POST whose body the application reads through a CGI_input; `declared` is the
    // CONTENT_LENGTH (the body's size when negative).
    void post(const std::string& content_type, const std::string& body,
              const std::function<void(CGI_input*, const char*)>& read, long declared = -1) {
        // A declared length other than the body's size imitates a client that stops early (30
        // declared, 7 sent) or sends too much (4 declared, 10 sent).
        const std::string length = std::to_string(declared < 0 ? static_cast<long>(body.size()) : declared);
        const support::FcgiParams params = {
            {"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", content_type}, {"CONTENT_LENGTH", length}};
        const std::string address = listener.address();
        // The first callback is the client and the second the application. The CGI_input lives
        // only while read runs, so a test may carry lists and copied values out of the callback,
        // but not the input.
        support::serve_one(
            listener, [&] { return support::fcgi_request(address, params, body); },
            [&](FCGX_Request& request) {
                CGI_input* input = CGI_input_new(request.in, std::stol(length));
                read(input, FCGX_GetParam("CONTENT_TYPE", request.envp));
                CGI_input_free(input);
            });
    }

    // Uploads a captured curl request (cut to `cut` body bytes when not negative) with pattern.
    CGI_varlist* upload(const std::string& capture_name, const char* pattern, long cut = -1) {
        const support::HttpCapture capture = support::read_http_capture(capture_name);
        // substr keeps the first cut bytes; a cut of 0 would send an empty body, and only negative
        // values mean the whole capture.
        const std::string body = cut < 0 ? capture.body : capture.body.substr(0, static_cast<std::size_t>(cut));
        CGI_varlist* list = nullptr;
        // The declared length stays that of the full capture even when the body is cut, so the
        // parser sees a stream that ends too early rather than a shorter, complete request.
        post(capture.content_type, body,
             [&](CGI_input* input, const char* type) { list = CGI_fileupload(input, type, pattern); },
             static_cast<long>(capture.body.size()));
        // The list belongs to the caller, who passes it to CGI_free_varlist. It stays null when
        // the upload was refused.
        return list;
    }

    // Gives bare file names in no particular order, so the tests look only at their number or
    // prefix each one with the folder again.
    std::vector<std::string> stored_files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root.path(kUploadDir))) {
            if (entry.path().filename() != ".keep") names.push_back(entry.path().filename());
        }
        return names;
    }

    // Everything read through readblock in pieces of `piece` bytes.
    static std::string read_all(CGI_input* input, std::size_t piece) {
        // The loop ends on 0 and on -1 alike, so a read error shows up as a text that is too
        // short.
        std::string all;
        std::vector<char> buf(piece);
        long got;
        while ((got = CGI_readblock(input, buf.data(), buf.size())) > 0) all.append(buf.data(), static_cast<std::size_t>(got));
        return all;
    }

    // The root has to stay declared before the listener: members are initialised in this order,
    // and the listener's socket path is taken from the root.
    support::PhoneRoot root;
    support::FcgiListener listener{root.path("/run/ccgi.sock")};
};

TEST_F(CcgiBody, FormBodyIsParsedAndStillReadableRaw) {
    const std::string body = "a=1&b=two+words&xml=%3Cx%2F%3E";
    post("application/x-www-form-urlencoded; charset=UTF-8", body, [&](CGI_input* input, const char* type) {
        CGI_varlist* list = CGI_get_post(nullptr, input, type);
        EXPECT_STREQ(CGI_lookup(list, "a"), "1");
        EXPECT_STREQ(CGI_lookup(list, "b"), "two words");
        EXPECT_STREQ(CGI_lookup(list, "xml"), "<x/>");
        EXPECT_EQ(CGI_get_post(list, input, type), list);  // a second parse reads nothing more
        EXPECT_EQ(CGI_count_values(list), 3);
        // Parsing does not use the body up. The 30 bytes come back in four pieces of 7 and one of
        // 2, still encoded as they were sent.
        EXPECT_EQ(read_all(input, 7), body);
        CGI_free_varlist(list);
    });
}

TEST_F(CcgiBody, CutFormBodyAddsNoValues) {
    // Seven bytes arrive where 30 are declared. Although a=1 looks complete, no value is taken
    // from a body that was cut, yet the bytes that did arrive can still be read raw.
    post("application/x-www-form-urlencoded", "a=1&b=2", [](CGI_input* input, const char* type) {
        CGI_varlist* list = CGI_get_post(nullptr, input, type);
        EXPECT_EQ(CGI_lookup(list, "a"), nullptr);
        EXPECT_EQ(read_all(input, 100), "a=1&b=2");
        CGI_free_varlist(list);
    }, 30);
}

TEST_F(CcgiBody, OtherAndOversizedBodiesStayInTheStream) {
    struct Case {
        const char* type;
        std::string body;
    };
    // Each case misses one condition for parsing: a type that is no form, a form body of
    // CGI_MAX_FORM_BODY + 1 bytes ("a=" plus the limit less one), and a multipart type, which
    // CGI_get_post leaves alone.
    const std::vector<Case> cases = {
        {"text/xml", "<x>a=1&b=2</x>"},
        {"application/x-www-form-urlencoded", "a=" + std::string(CGI_MAX_FORM_BODY - 1, 'x')},
        {"multipart/form-data; boundary=zz", "--zz--\r\n"},
    };
    for (const Case& c : cases) {
        post(c.type, c.body, [&](CGI_input* input, const char* type) {
            CGI_varlist* list = CGI_get_post(nullptr, input, type);
            // The count is 0 for a null list as well as for an empty one, so the check does not
            // depend on which of them comes back.
            EXPECT_EQ(CGI_count_values(list), 0) << c.type;
            EXPECT_EQ(read_all(input, 4096), c.body) << c.type;
            CGI_free_varlist(list);
        });
    }
}

TEST_F(CcgiBody, ReadblockNeverPassesTheDeclaredLength) {
    post("application/octet-stream", "0123456789", [](CGI_input* input, const char*) {
        // Zeroed, so that the four bytes read are followed by a terminator for the string
        // comparison.
        char buf[16] = {};
        EXPECT_EQ(CGI_readblock(input, buf, sizeof buf), 4);
        EXPECT_STREQ(buf, "0123");
        // The end of the declared length gives 0, while a null input or buffer gives -1. The six
        // bytes sent beyond the length are never handed out.
        EXPECT_EQ(CGI_readblock(input, buf, sizeof buf), 0);
        EXPECT_EQ(CGI_readblock(nullptr, buf, sizeof buf), -1);
        EXPECT_EQ(CGI_readblock(input, nullptr, 1), -1);
    }, 4);
}

TEST_F(CcgiBody, CurlUploadOfTwoFilesAndAField) {
    CGI_varlist* list = upload("two_files.http", kPattern);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(values_of(list, "note"), std::vector<std::string>{"hello world"});
    // A file part adds two values under its field name: first the path of the stored file, then
    // the name the browser sent.
    const auto first = values_of(list, "first");
    const auto second = values_of(list, "second");
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_THAT(first[0], MatchesRegex("/config/dot1x/fileupload_[A-Za-z0-9]{6}"));
    EXPECT_THAT(second[0], MatchesRegex("/config/dot1x/fileupload_[A-Za-z0-9]{6}"));
    EXPECT_NE(first[0], second[0]);
    EXPECT_EQ(first[1], "a.txt");
    EXPECT_EQ(second[1], "photo.jpg");
    // The value is a path as the phone sees it, without the test's root in front, so it is read
    // back through the root.
    EXPECT_EQ(root.read(first[0]), fixture("a.txt"));
    EXPECT_EQ(root.read(second[0]), fixture("b.bin"));
    EXPECT_EQ(stored_files().size(), 2u);
    CGI_free_varlist(list);
}

TEST_F(CcgiBody, BrowserFileNameIsOnlyAValue) {
    CGI_varlist* list = upload("dotdot_name.http", kPattern);
    const auto cert = values_of(list, "cert");
    ASSERT_EQ(cert.size(), 2u);
    EXPECT_THAT(cert[0], MatchesRegex("/config/dot1x/fileupload_[A-Za-z0-9]{6}"));
    EXPECT_EQ(cert[1], "../../x");
    EXPECT_EQ(root.read(cert[0]), fixture("x.pem"));
    // From /config/dot1x the sent name would lead to x at the top of the root. The whole tree is
    // searched, so a file of that name in any folder would be found.
    for (const auto& entry : fs::recursive_directory_iterator(root.dir())) {
        EXPECT_NE(entry.path().filename(), "x") << entry.path();
    }
    CGI_free_varlist(list);
}

TEST_F(CcgiBody, PartsThatCannotBeStoredWholeLeaveNoFileAndNoField) {
    const support::HttpCapture two = support::read_http_capture("two_files.http");
    // The cut lies 200 bytes behind the start of the second file's name, past the part's headers
    // and inside its content.
    const long in_second_file = static_cast<long>(two.body.find("photo.jpg") + 200);
    // The body ends just before this text of the certificate, so the only file has begun but never
    // reaches its closing boundary.
    const long in_only_file = static_cast<long>(support::read_http_capture("dotdot_name.http").body.find("MIIB"));
    struct Case {
        const char* what;
        const char* capture;
        const char* pattern;
        long cut;
        std::vector<std::string> present;
        std::vector<std::string> absent;
        std::size_t files;
    };
    // A cut loses the part it falls into but keeps the parts completed before it. A folder or
    // pattern that cannot be used loses the files only, and the plain field "note" is still
    // returned.
    const std::vector<Case> cases = {
        {"body cut inside the only file", "dotdot_name.http", kPattern, in_only_file, {}, {"cert"}, 0},
        {"body cut inside the second file", "two_files.http", kPattern, in_second_file, {"note", "first"}, {"second"}, 1},
        {"folder missing", "two_files.http", "/config/missing/up_XXXXXX", -1, {"note"}, {"first", "second"}, 0},
        {"pattern without XXXXXX", "two_files.http", "/config/dot1x/upload", -1, {"note"}, {"first", "second"}, 0},
    };
    for (const Case& c : cases) {
        CGI_varlist* list = upload(c.capture, c.pattern, c.cut);
        for (const std::string& name : c.present) EXPECT_FALSE(values_of(list, name.c_str()).empty()) << c.what << ": " << name;
        for (const std::string& name : c.absent) EXPECT_TRUE(values_of(list, name.c_str()).empty()) << c.what << ": " << name;
        EXPECT_EQ(stored_files().size(), c.files) << c.what;
        // All cases share one root, so the files of this case are removed before the next one
        // counts.
        for (const std::string& name : stored_files()) fs::remove(root.path(std::string(kUploadDir) + "/" + name));
        CGI_free_varlist(list);
    }
}

TEST_F(CcgiBody, FileThatDoesNotFitOnTheDiskLeavesNoFile) {
    // A file size limit makes the writes fail as a full disk would.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Passing the size limit raises SIGXFSZ, whose default action ends the process. Once it is
    // ignored, the write fails with an error that the upload can handle.
    const auto previous = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered; the hard limit stays, so the old value can be set again
    // without privileges.
    small.rlim_cur = 100;  // a.txt fits, b.bin does not
    CGI_varlist* list = nullptr;
    {
        const support::HttpCapture capture = support::read_http_capture("two_files.http");
        post(capture.content_type, capture.body, [&](CGI_input* input, const char* type) {
            // The limit holds for the whole process, so it is in force only around the upload
            // itself.
            setrlimit(RLIMIT_FSIZE, &small);
            list = CGI_fileupload(input, type, kPattern);
            setrlimit(RLIMIT_FSIZE, &old);
        });
    }
    signal(SIGXFSZ, previous);
    // The file stored before the failure keeps both of its values, and the parts are still read to
    // the end: one file remains, and the failed one leaves neither value nor file.
    EXPECT_EQ(values_of(list, "first").size(), 2u);
    EXPECT_TRUE(values_of(list, "second").empty());
    EXPECT_EQ(values_of(list, "note"), std::vector<std::string>{"hello world"});
    EXPECT_EQ(stored_files().size(), 1u);
    CGI_free_varlist(list);
}

TEST_F(CcgiBody, SkipsEmptyFileFieldsOversizedFieldsAndFilesBeyondTheLimit) {
    // "big" is one byte over the field limit. "small" holds a line break and two dashes, which
    // look like the start of a delimiter but must stay part of the value. "nofile" is what a
    // browser sends for a file input left empty.
    std::vector<Part> parts = {
        {"big", std::string(CGI_MAX_FIELD_SIZE + 1, 'b')},
        {"small", "x\r\n--almost"},
        {"nofile", "", ""},
    };
    // Four files more than the limit, all under one field name; the surplus must be dropped
    // without failing the upload.
    for (int i = 0; i < CGI_MAX_UPLOAD_FILES + 4; ++i) parts.push_back({"f", "file " + std::to_string(i), "n.bin"});
    const std::string body = multipart_body("b0undary", parts);
    CGI_varlist* list = nullptr;
    // The boundary is quoted in the header but stands without quotes in the body.
    post("multipart/form-data; boundary=\"b0undary\"", body,
         [&](CGI_input* input, const char* type) { list = CGI_fileupload(input, type, kPattern); });
    EXPECT_TRUE(values_of(list, "big").empty());
    EXPECT_EQ(values_of(list, "small"), std::vector<std::string>{"x\r\n--almost"});
    EXPECT_TRUE(values_of(list, "nofile").empty());
    // Two values for each file, path and browser name, hence twice the limit here but only once in
    // the folder.
    EXPECT_EQ(values_of(list, "f").size(), 2u * CGI_MAX_UPLOAD_FILES);
    EXPECT_EQ(stored_files().size(), static_cast<std::size_t>(CGI_MAX_UPLOAD_FILES));
    CGI_free_varlist(list);
}

TEST_F(CcgiBody, UploadNeedsAMultipartBodyWithABoundary) {
    for (const char* type : {"application/x-www-form-urlencoded", "multipart/form-data", "multipart/form-data; boundary="}) {
        post(type, "a=1", [&](CGI_input* input, const char* content_type) {
            EXPECT_EQ(CGI_fileupload(input, content_type, kPattern), nullptr) << type;
            // A refused upload has taken nothing from the stream, so the caller can still read the
            // body in another way.
            EXPECT_EQ(read_all(input, 10), "a=1") << type;
        });
    }
}

TEST_F(CcgiBody, DataUploadStoresFilesThatFitIntoTheBuffer) {
    const support::HttpCapture capture = support::read_http_capture("two_files.http");
    const std::string a = fixture("a.txt");
    const std::string b = fixture("b.bin");
    struct Case {
        std::size_t size;
        std::string stored;
        bool second;
    };
    // With 1000 bytes both files lie one after the other in the buffer. With 100 only a.txt fits,
    // and the second is dropped whole instead of being cut off.
    for (const Case& c : {Case{1000, a + b, true}, Case{100, a, false}}) {
        std::vector<char> buf(c.size);
        // Starts at a wrong number, so a count that is never set would be noticed.
        unsigned long count = 99;
        CGI_varlist* list = nullptr;
        post(capture.content_type, capture.body, [&](CGI_input* input, const char* type) {
            list = CGI_fileupload_data(input, type, buf.data(), buf.size(), &count);
        });
        EXPECT_EQ(std::string(buf.data(), count), c.stored) << c.size;
        // Without a stored file there is no path to report, so a file has one value here, the
        // browser's name, and not two.
        EXPECT_EQ(values_of(list, "first"), std::vector<std::string>{"a.txt"});
        EXPECT_EQ(values_of(list, "second").size(), c.second ? 1u : 0u);
        EXPECT_EQ(values_of(list, "note"), std::vector<std::string>{"hello world"});
        EXPECT_TRUE(stored_files().empty());
        CGI_free_varlist(list);
    }
}

}  // namespace
