// HTTP against lighttpd: downloads to a file (statuses, logins, redirects, size limit, stalls),
// uploads and deletes with their header text and body, and transfers read in pieces.
#include <memory>
#include <string>

#include "fetchkit_fixture.h"
#include "support/env.h"
#include "support/files.h"
#include "support/lighttpd.h"
#include "support/phone_root.h"
#include "support/ports.h"

namespace fetchkit_test {
namespace {

const char* const kTarget = "/config/data/download.txt";
const char* const kOldContent = "the file that was there\n";
// Largest body, in bytes, that the tests expect to be accepted: 1024 * 1024. exact.bin has this
// size and over.bin one byte more. kBigScript spells out 1048577 itself, so it has to change
// together with this value.
const size_t kLimit = 1048576;

// Records the request (method, the headers the tests send, body) under the test root and answers
// by the path that follows the script's name.
const char* const kRecordScript = R"(d="@RECORD@"
printf '%s' "$REQUEST_METHOD" > "$d/method"
printf 'Content-Type=%s\nContent-Length=%s\nUser-Agent=%s\nX-Test=%s\n' "${CONTENT_TYPE-none}" \
  "${CONTENT_LENGTH-none}" "${HTTP_USER_AGENT-none}" "${HTTP_X_TEST-none}" > "$d/headers"
cat > "$d/body"
case "$PATH_INFO" in
  /created) printf 'Status: 201 Created\r\n' ;;
  /forbidden) printf 'Status: 403 Forbidden\r\n' ;;
esac
printf 'Content-Type: text/plain\r\n\r\nrecorded\n'
)";

// Sends the start of a body and then nothing.
const char* const kStallScript = R"(printf 'Content-Type: application/octet-stream\r\nContent-Length: 100000\r\n\r\n'
printf '%01000d' 0
sleep 30
)";

// A body one byte above the limit, without a length (chunked).
const char* const kBigScript = R"(printf 'Content-Type: application/octet-stream\r\n\r\n'
yes x | head -c 1048577
)";

// Builds one lighttpd url.redirect list. /hop/N points to /hop/N-1, and /hop/0 has no rule because
// it is a real file, so a fetch of /hop/N needs exactly N redirects to reach content.
std::string redirect_rules() {
    std::string rules = "url.redirect = ( \"^/moved$\" => \"/files/small.txt\"";
    // Six hops are one more than the five that are followed while the redirect option is left
    // alone.
    for (int hop = 1; hop <= 6; ++hop)
        rules += ", \"^/hop/" + std::to_string(hop) + "$\" => \"/hop/" + std::to_string(hop - 1) + "\"";
    return rules + " )\n";
}

// Makes a text whose letters depend on the position: index 0 gives 'a', 1 gives 'h', and 4096
// gives 28673 % 26 = 21, 'v'. Neighbouring pieces of 4096 bytes therefore differ, and a lost,
// doubled or swapped piece shows up in a comparison. It holds no zero byte, so c_str() carries it
// whole.
std::string pattern(size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    return text;
}

// The suite shares one lighttpd, whose CGI scripts and rules play the different server behaviours.
// Tests send requests through the library and then look at three places: the returned status, the
// target file under the phone root, and the record that record.cgi leaves of what arrived.
class HttpTest : public FetchkitTest {
protected:
    static void SetUpTestSuite() {
        // Leaves root_ and server_ null, which SetUp checks before it touches either of them.
        if (!support::Lighttpd::available(kModules)) return;
        root_ = std::make_unique<support::PhoneRoot>();
        const std::string users = root_->path("/tmp/www/users");
        // The plain backend of mod_authn_file reads one "user:password" pair per line.
        support::write_file(users, std::string(kUser) + ":" + kPassword + "\n");
        support::Lighttpd::Options options;
        options.modules = kModules;
        // The value 2 makes lighttpd pass a CGI body on as it is produced. If it were collected
        // first, the start of the stall.cgi body would not go out before the script ends, and
        // big.cgi could be sent with a length instead of chunked.
        options.config = "server.stream-response-body = 2\n"
                         "cgi.assign = ( \".cgi\" => \"/bin/sh\" )\n"
                         "auth.backend = \"plain\"\n"
                         "auth.backend.plain.userfile = \"" + users + "\"\n"
                         "auth.require = ( \"/private/\" => ( \"method\" => \"basic\", \"realm\" => \"fetch test\","
                         " \"require\" => \"valid-user\" ) )\n" +
                         redirect_rules();
        // The server has to exist before the files are written, because it supplies the document
        // root.
        server_ = std::make_unique<support::Lighttpd>(*root_, options);
        const std::string docs = server_->document_root();
        std::string record = kRecordScript;
        // 8 is the length of "@RECORD@". The script runs on the host and needs the host path,
        // while recorded() reads the same folder by its logical path.
        record.replace(record.find("@RECORD@"), 8, root_->path("/tmp/www"));
        support::write_file(docs + "/record.cgi", record);
        support::write_file(docs + "/stall.cgi", kStallScript);
        support::write_file(docs + "/big.cgi", kBigScript);
        support::write_file(docs + "/files/small.txt", "small file\n");
        support::write_file(docs + "/files/exact.bin", pattern(kLimit));
        support::write_file(docs + "/files/over.bin", pattern(kLimit + 1));
        support::write_file(docs + "/files/stream.bin", pattern(300000));
        support::write_file(docs + "/private/secret.txt", "behind the login\n");
        // Ends the redirect chain with a file that can be stored.
        support::write_file(docs + "/hop/0", "end of the chain\n");
    }
    static void TearDownTestSuite() {
        server_.reset();
        root_.reset();
    }

    void SetUp() override {
        // Stands first because root_ is null as well when lighttpd is not available, and the write
        // below would dereference it.
        SUPPORT_REQUIRE(server_ != nullptr, "lighttpd with mod_cgi and mod_auth is not installed");
        FetchkitTest::SetUp();
        root_->write(kTarget, kOldContent);
    }

    static std::string url(const std::string& path) { return server_->url(path); }
    static std::string target() { return root_->read(kTarget); }
    // The target's folder holds the target alone: no temporary file was left.
    static void expect_no_temporary() {
        EXPECT_EQ(folder_entries(root_->path("/config/data")), std::vector<std::string>{"download.txt"});
    }
    // The script overwrites its files on each request, so this gives the latest request only.
    static std::string recorded(const std::string& name) { return root_->read("/tmp/www/" + name); }

    static const std::vector<std::string> kModules;
    static std::unique_ptr<support::PhoneRoot> root_;
    static std::unique_ptr<support::Lighttpd> server_;
};

// Used both for the availability check and for the server's configuration, so the two cannot drift
// apart.
const std::vector<std::string> HttpTest::kModules = {"mod_auth", "mod_authn_file", "mod_redirect", "mod_cgi"};
std::unique_ptr<support::PhoneRoot> HttpTest::root_;
std::unique_ptr<support::Lighttpd> HttpTest::server_;

struct GetCase {
    const char* name;
    const char* path;
    const char* user;
    const char* password;
    int code;
    const char* stored;    // the target's content afterwards; null: unchanged
    const char* redirect;  // the redirect buffer afterwards: a path on the server, or "" for empty
};

TEST_F(HttpTest, GetStoresOnlyWhatArrivedWholeWithinTheLimit) {
    // Kept in a named string because the table stores only its c_str(), which must stay valid
    // until the last case has run.
    const std::string exact = pattern(kLimit);
    const GetCase cases[] = {
        {"ok", "/files/small.txt", nullptr, nullptr, 0, "small file\n", ""},
        {"missing", "/missing.txt", nullptr, nullptr, 404, nullptr, ""},
        {"no login", "/private/secret.txt", nullptr, nullptr, DL_ERR_HTTP_LOGIN, nullptr, ""},
        {"wrong password", "/private/secret.txt", kUser, "wrong", DL_ERR_HTTP_LOGIN, nullptr, ""},
        {"login", "/private/secret.txt", kUser, kPassword, 0, "behind the login\n", ""},
        {"five redirects", "/hop/5", nullptr, nullptr, 0, "end of the chain\n", "/hop/0"},
        {"six redirects", "/hop/6", nullptr, nullptr, DL_ERR_REDIRECT, nullptr, "/hop/1"},
        {"at the limit", "/files/exact.bin", nullptr, nullptr, 0, exact.c_str(), ""},
        {"above the limit", "/files/over.bin", nullptr, nullptr, DL_ERR_TOO_LARGE, nullptr, ""},
        {"above the limit, chunked", "/big.cgi", nullptr, nullptr, DL_ERR_TOO_LARGE, nullptr, ""},
    };
    for (const GetCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the old content. Otherwise a failed case could not be told from
        // one that left the result of an earlier success.
        root_->write(kTarget, kOldContent);
        const Fetched fetched = fetch(url(c.path), kTarget, c.user, c.password);
        EXPECT_EQ(fetched.code, c.code);
        EXPECT_EQ(fetched.status.code, c.code);
        // The status text must be filled in on success as well as on failure.
        EXPECT_NE(fetched.status.text[0], '\0');
        EXPECT_EQ(target(), c.stored ? c.stored : kOldContent);
        // The buffer holds the last address that was followed, in full form. /hop/5 reaches /hop/0
        // with its fifth redirect. /hop/6 has used five on arriving at /hop/1, so the sixth, to
        // /hop/0, is refused and /hop/1 stays in the buffer.
        EXPECT_EQ(fetched.redirect, *c.redirect ? url(c.redirect) : "");
        expect_no_temporary();
    }
}

TEST_F(HttpTest, StatusTextNamesTheAnswer) {
    const Fetched fetched = fetch(url("/missing.txt"), kTarget);
    EXPECT_STREQ(fetched.status.text, "404 Not Found");
}

TEST_F(HttpTest, RedirectLimitIsTheOption) {
    // With a limit of 1, /hop/2 would need a second redirect and fails, while /hop/1 reaches the
    // file /hop/0 with its only one.
    ASSERT_EQ(set_number(DL_OPTIONS_MAX_REDIRECT, 1), 0);
    EXPECT_EQ(fetch(url("/hop/2"), kTarget).code, DL_ERR_REDIRECT);
    EXPECT_EQ(fetch(url("/hop/1"), kTarget).code, 0);
}

TEST_F(HttpTest, ServerThatStopsSendingFailsAfterTheTimeout) {
    // The script promises 100000 bytes, sends 1000 and then sleeps for 30 seconds, so only a short
    // timeout ends the fetch early. The 1000 bytes that did arrive must not reach the target.
    ASSERT_EQ(set_number(DL_OPTIONS_TIMEOUT, 1), 0);
    const Fetched fetched = fetch(url("/stall.cgi"), kTarget);
    EXPECT_EQ(fetched.code, DL_ERR_TIMEOUT) << fetched.status.text;
    EXPECT_EQ(target(), kOldContent);
    expect_no_temporary();
}

TEST_F(HttpTest, ClosedPortAndUnusableArgumentsFail) {
    const int closed = support::pick_free_port("127.0.0.1");
    // Nothing is expected to listen on a port just picked as free, so the connection itself fails.
    EXPECT_EQ(fetch("http://127.0.0.1:" + std::to_string(closed) + "/x", kTarget).code, DL_ERR_CONNECT);
    EXPECT_EQ(fetch("gopher://127.0.0.1/x", kTarget).code, DL_ERR_PROTOCOL);
    // The source is good here and only the local folder is missing, which must be reported as a
    // local error and not as one of the server.
    EXPECT_EQ(fetch(url("/files/small.txt"), "/config/no-such-folder/x").code, DL_ERR_LOCAL_FILE);
    dl_status status{};
    // A null request must be refused with the status still filled in, and the redirect buffer may
    // be null.
    EXPECT_EQ(dl_http_recv_to_file(nullptr, kTarget, nullptr, &status), DL_ERR_ARGUMENT);
    EXPECT_EQ(status.code, DL_ERR_ARGUMENT);
    EXPECT_EQ(target(), kOldContent);
    expect_no_temporary();
}

// One upload and what record.cgi must have seen of it. headers_seen covers only the first two
// recorded lines; the test appends the User-Agent and X-Test lines itself.
struct UploadCase {
    const char* name;
    int method;
    const char* path;
    const char* header;
    const char* body;
    int code;
    const char* method_seen;
    const char* headers_seen;
    const char* body_seen;
};

TEST_F(HttpTest, UploadsReachTheServerAsGiven) {
    ASSERT_EQ(dl_set_option(DL_OPTIONS_USER_AGENT, "Deskphone 1.2.3 0015651234ab"), 0);
    // Content-Length in the header text decides how much of the body is sent: the created case
    // gives 4 with "abcdef", and the server must receive "abcd". A length of 0 goes with a null
    // body. An answer of 201 counts as success and gives 0, while 403 is returned as it is.
    const UploadCase cases[] = {
        {"post", DL_METHOD_POST, "/record.cgi/ok",
         "Content-Type:application/xml;charset=UTF-8\r\nContent-Length:11\r\n", "<a>body</a>", 0, "POST",
         "Content-Type=application/xml;charset=UTF-8\nContent-Length=11\n", "<a>body</a>"},
        {"put, created", DL_METHOD_PUT, "/record.cgi/created",
         "Content-Type:application/xml;charset=ISO-8859-1\r\nContent-Length:4\r\nX-Test:yes\r\n", "abcdef", 0, "PUT",
         "Content-Type=application/xml;charset=ISO-8859-1\nContent-Length=4\n", "abcd"},
        {"put, empty body", DL_METHOD_PUT, "/record.cgi/ok", "Content-Type:application/xml;charset=UTF-8\r\nContent-Length:0\r\n",
         nullptr, 0, "PUT", "Content-Type=application/xml;charset=UTF-8\nContent-Length=0\n", ""},
        {"delete, forbidden", DL_METHOD_DELETE, "/record.cgi/forbidden",
         "Content-Type:application/xml;charset=UTF-8\r\nContent-Length:0\r\n", nullptr, 403, "DELETE",
         "Content-Type=application/xml;charset=UTF-8\nContent-Length=0\n", ""},
    };
    for (const UploadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Needs a name of its own: the request keeps only the c_str() pointer, which would dangle
        // after the next statement if url() were passed directly.
        const std::string address = url(c.path);
        url_info info = request(c.method, address);
        info.header = c.header;
        info.body = c.body;
        dl_http_handle* handle = nullptr;
        char buffer[DL_REDIRECT_BUFFER_SIZE];
        dl_status status{};
        EXPECT_EQ(dl_http_open(&handle, &info, buffer, &status), c.code) << status.text;
        EXPECT_EQ(status.code, c.code);
        // A handle is handed out only on success.
        EXPECT_EQ(handle != nullptr, c.code == 0);
        // Also reached with a null handle in the forbidden case, so closing null has to be
        // harmless.
        dl_http_close(handle);
        // The script writes all three files before it prints its answer, so the record is complete
        // once the open has returned the server's status.
        EXPECT_EQ(recorded("method"), c.method_seen);
        // The script writes "none" for a header that did not arrive, so cases without X-Test also
        // prove that none was added.
        const std::string x_test = std::string(c.header).find("X-Test") != std::string::npos ? "yes" : "none";
        EXPECT_EQ(recorded("headers"),
                  std::string(c.headers_seen) + "User-Agent=Deskphone 1.2.3 0015651234ab\nX-Test=" + x_test + "\n");
        EXPECT_EQ(recorded("body"), c.body_seen);
    }
}

TEST_F(HttpTest, UploadWithUnusableHeaderTextIsRefused) {
    const std::string address = url("/record.cgi/ok");
    url_info info = request(DL_METHOD_POST, address);
    dl_http_handle* handle = nullptr;
    dl_status status{};
    // In turn: a length that is not a number, a line without a colon, and a length of 5 with no
    // body to take the bytes from.
    for (const char* header : {"Content-Length:abc\r\n", "no colon\r\n", "Content-Length:5\r\n"}) {
        SCOPED_TRACE(header);
        info.header = header;
        info.body = nullptr;
        EXPECT_EQ(dl_http_open(&handle, &info, nullptr, &status), DL_ERR_ARGUMENT);
        EXPECT_EQ(handle, nullptr);
    }
    info.method = 7;
    EXPECT_EQ(dl_http_open(&handle, &info, nullptr, &status), DL_ERR_ARGUMENT);
}

TEST_F(HttpTest, OpenedTransferIsReadInPieces) {
    const std::string address = url("/files/stream.bin");
    const url_info info = request(DL_METHOD_GET, address);
    dl_http_handle* handle = nullptr;
    char buffer[DL_REDIRECT_BUFFER_SIZE];
    dl_status status{};
    ASSERT_EQ(dl_http_open(&handle, &info, buffer, &status), 0) << status.text;
    ASSERT_NE(handle, nullptr);
    // The buffer was not initialised, so the open itself must have made it an empty string when no
    // redirect took place.
    EXPECT_STREQ(buffer, "");
    std::string body;
    char chunk[4096];
    int got;
    // A positive result is a byte count, 0 is the end and anything below is an error, so the check
    // after the loop tells a full transfer from a broken one. 300000 bytes need at least 74 reads
    // of up to 4096.
    while ((got = dl_http_read(handle, chunk, sizeof chunk, &status)) > 0) {
        EXPECT_LE(got, 4096);
        body.append(chunk, static_cast<size_t>(got));
    }
    EXPECT_EQ(got, 0);
    // Reading again after the end must keep returning 0.
    EXPECT_EQ(dl_http_read(handle, chunk, sizeof chunk, &status), 0);
    dl_http_close(handle);
    EXPECT_EQ(body, pattern(300000));
}

TEST_F(HttpTest, OpenReportsARedirectWithItsAddress) {
    const std::string address = url("/moved");
    const url_info info = request(DL_METHOD_GET, address);
    dl_http_handle* handle = nullptr;
    char buffer[DL_REDIRECT_BUFFER_SIZE];
    dl_status status{};
    // Unlike dl_http_recv_to_file, an open does not follow the redirect: it fails with a code of
    // its own and leaves the next step to the caller.
    EXPECT_EQ(dl_http_open(&handle, &info, buffer, &status), DL_ERR_HTTP_REDIRECT);
    EXPECT_EQ(status.code, DL_ERR_HTTP_REDIRECT);
    EXPECT_EQ(handle, nullptr);
    // The rule names only a path, so the buffer must hold the address completed with scheme, host
    // and port.
    EXPECT_EQ(std::string(buffer), url("/files/small.txt"));
}

TEST_F(HttpTest, OpenReportsRefusalsAndAnOversizedBody) {
    const struct {
        const char* path;
        const char* user;
        int code;
    } cases[] = {{"/missing.txt", nullptr, 404}, {"/private/secret.txt", nullptr, DL_ERR_HTTP_LOGIN}};
    for (const auto& c : cases) {
        const std::string address = url(c.path);
        const url_info info = request(DL_METHOD_GET, address, c.user, nullptr);
        dl_http_handle* handle = nullptr;
        dl_status status{};
        EXPECT_EQ(dl_http_open(&handle, &info, nullptr, &status), c.code) << c.path;
        EXPECT_EQ(handle, nullptr);
    }
    // A length above the limit is refused at once; a chunked body when it passes the limit.
    const std::string over = url("/files/over.bin");
    const url_info info = request(DL_METHOD_GET, over);
    dl_http_handle* handle = nullptr;
    dl_status status{};
    // A static file is sent with its length, so one byte too many is known before any body is
    // read.
    EXPECT_EQ(dl_http_open(&handle, &info, nullptr, &status), DL_ERR_TOO_LARGE);
    const std::string big = url("/big.cgi");
    const url_info chunked = request(DL_METHOD_GET, big);
    // Without a length the open cannot know the size and succeeds. The ASSERT matters because the
    // reads below need a valid handle.
    ASSERT_EQ(dl_http_open(&handle, &chunked, nullptr, &status), 0);
    char chunk[4096];
    int got;
    long long total = 0;
    while ((got = dl_http_read(handle, chunk, sizeof chunk, &status)) > 0) total += got;
    dl_http_close(handle);
    // The error arrives as the result of a read, and it ends the loop because it is not positive.
    EXPECT_EQ(got, DL_ERR_TOO_LARGE);
    EXPECT_EQ(status.code, DL_ERR_TOO_LARGE);
    // Bytes given out before the error must not exceed the limit.
    EXPECT_LE(total, static_cast<long long>(kLimit));
}

}  // namespace
}  // namespace fetchkit_test
