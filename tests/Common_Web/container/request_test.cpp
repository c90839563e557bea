// The request object: parameters, CGI variables, locale and the body, over real exchanges.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "container_fixture.h"
#include "support/cgi_fcgi.h"
#include "support/env.h"
#include "support/files.h"
#include "support/http_capture.h"

namespace webtest {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Sends requests with chosen variables and bodies through the FastCGI socket and examines the
// request object inside the handler, while the exchange is alive. Values needed after it are
// copied into strings, because pointers from the request object don't outlast it. Null results
// become the text "<null>", so a missing value and an empty one stay apart in comparisons. Later
// tests cover uploads, which replace the parameter list, and raw reading of a body that was
// already parsed as a form.
std::string text(const char* value) { return value != nullptr ? value : "<null>"; }

// Copies a list that ends with a null pointer; a null list gives an empty vector, so a caller that
// must tell the two apart checks the pointer itself.
std::vector<std::string> values_of(const char** values) {
    std::vector<std::string> out;
    for (; values != nullptr && *values != nullptr; ++values) out.push_back(*values);
    return out;
}

using RequestTest = ContainerTest;

TEST_F(RequestTest, BodyParametersComeBeforeTheQueryString) {
    // Shared by both clients below, so the two exchanges are held to the same expectations.
    const auto check = [](Exchange& x) {
        EXPECT_EQ(text(x.request.getParameter("a")), "1");
        // The body gives 1 and 3, the query adds 2 behind them, and getParameter() returns the
        // first of the three.
        EXPECT_EQ(values_of(x.request.getParameterValues("a")), (std::vector<std::string>{"1", "3", "2"}));
        EXPECT_EQ(text(x.request.getParameter("q")), "load");
        EXPECT_EQ(text(x.request.getParameter("none")), "<null>");
        EXPECT_EQ(x.request.getParameterValues("none"), nullptr);
    };
    const std::string body = "a=1&a=3";
    serve(post("a=2&q=load", "application/x-www-form-urlencoded", body.size()), body, check);
    // Three values of a and one of q.
    EXPECT_THAT(log(), HasSubstr("HttpRequestImpl::init() End.num of value is 4"));

    // The same through cgi-fcgi, a second client.
    SUPPORT_REQUIRE(!support::cgi_fcgi_program().empty(), "cgi-fcgi (libfcgi-bin) is not installed");
    const std::string address = listener.address();
    const std::string work = root.path("/tmp");
    const std::string answer = support::serve_one(
        listener,
        [&] {
            return support::cgi_fcgi_request(
                address, post("a=2&q=load", "application/x-www-form-urlencoded", body.size()), body, work);
        },
        [&](FCGX_Request& fcgx) {
            // serve() is tied to the built-in client, so the exchange is made by hand here.
            Exchange x(fcgx, sessions);
            check(x);
            x.response.print("checked");
        });
    // No header was set, so the answer is the empty line that ends the headers, followed by the
    // printed text.
    EXPECT_EQ(answer, "\r\nchecked");
}

TEST_F(RequestTest, WithoutRequestMethodThereAreNoCookiesAndNoParameters) {
    // The variables are passed without get(), which would add REQUEST_METHOD. Query and cookie are
    // both present and still give no parameter and no session id, while the raw query string
    // remains readable.
    serve({{"QUERY_STRING", "a=1"}, {"HTTP_COOKIE", "JSESSIONID=0123456789abcdef0123456789"}}, "", [](Exchange& x) {
        EXPECT_EQ(x.request.getParameter("a"), nullptr);
        EXPECT_EQ(x.request.getSessionId(), nullptr);
        EXPECT_EQ(text(x.request.getQueryString()), "a=1");
    });
    EXPECT_THAT(log(), HasSubstr("warn HttpRequestImpl::init() End1"));
}

TEST_F(RequestTest, VariablesComeFromTheirCgiNames) {
    struct Case {
        support::FcgiParams vars;
        std::function<std::string(HttpRequestImpl&)> get;
        std::string expected;
    };
    // Turns a getter into a function that returns a string, so getters of different result types
    // fit into one table.
    const auto str = [](const char* (HttpRequestImpl::*getter)()) {
        return [getter](HttpRequestImpl& r) { return text((r.*getter)()); };
    };
    const auto num = [](int (HttpRequestImpl::*getter)()) {
        return [getter](HttpRequestImpl& r) { return std::to_string((r.*getter)()); };
    };
    const std::string id63(63, 'a');
    // An IPv4 address in IPv6 form loses its ::ffff: prefix, while another IPv6 address stays
    // whole. An empty REMOTE_ADDR takes away the default that get() supplies. Negative and
    // non-numeric lengths read as 0. The referrer and the user agent come from REFFERER and
    // USER_AGENT, and the usual HTTP_ names are not consulted. A session id may have 63
    // characters; with 64 it is dropped, not cut, and an empty or blank one counts as none.
    const std::vector<Case> cases = {
        {{{"REMOTE_ADDR", "::ffff:192.168.1.5"}}, str(&HttpRequestImpl::getRemoteAddr), "192.168.1.5"},
        {{{"REMOTE_ADDR", "fe80::1"}}, str(&HttpRequestImpl::getRemoteAddr), "fe80::1"},
        {{{"REMOTE_ADDR", ""}}, str(&HttpRequestImpl::getRemoteAddr), "<null>"},
        {{}, num(&HttpRequestImpl::getServerPort), "0"},
        {{{"SERVER_PORT", "8080"}}, num(&HttpRequestImpl::getServerPort), "8080"},
        {{}, num(&HttpRequestImpl::getContentLength), "0"},
        {{{"CONTENT_LENGTH", "-5"}}, num(&HttpRequestImpl::getContentLength), "0"},
        {{{"CONTENT_LENGTH", "x"}}, num(&HttpRequestImpl::getContentLength), "0"},
        {{{"HTTP_REFERER", "std"}}, str(&HttpRequestImpl::getRefferer), "<null>"},
        {{{"REFFERER", "own"}}, str(&HttpRequestImpl::getRefferer), "own"},
        {{{"HTTP_USER_AGENT", "std"}}, str(&HttpRequestImpl::getUserAgent), "<null>"},
        {{{"USER_AGENT", "own"}}, str(&HttpRequestImpl::getUserAgent), "own"},
        {{{"SCRIPT_NAME", "/servlet"}}, str(&HttpRequestImpl::getServletPath), "/servlet"},
        {{{"SERVER_PROTOCOL", "HTTP/1.1"}}, str(&HttpRequestImpl::getProtocal), "HTTP/1.1"},
        {{{"CONTENT_TYPE", "text/xml"}}, str(&HttpRequestImpl::getContextType), "text/xml"},
        {{{"FCGI_ROLE", "RESPONDER"}}, str(&HttpRequestImpl::getRole), "RESPONDER"},
        {{{"HTTP_ACCEPT_CHARSET", "utf-8"}}, str(&HttpRequestImpl::getAcceptCharset), "utf-8"},
        {{{"HTTP_COOKIE", "JSESSIONID="}}, str(&HttpRequestImpl::getSessionId), "<null>"},
        {{{"HTTP_COOKIE", "JSESSIONID=\" \""}}, str(&HttpRequestImpl::getSessionId), "<null>"},
        {{{"HTTP_COOKIE", "x=1; JSESSIONID=" + id63}}, str(&HttpRequestImpl::getSessionId), id63},
        {{{"HTTP_COOKIE", "JSESSIONID=" + id63 + "b"}}, str(&HttpRequestImpl::getSessionId), "<null>"},
        {{}, [](HttpRequestImpl& r) { return std::to_string(r.isSecure()); }, "0"},
        {{{"HTTPS", "on"}}, [](HttpRequestImpl& r) { return std::to_string(r.isSecure()); }, "1"},
    };
    for (const Case& c : cases) {
        // Filled inside the handler and compared after it, when the request object is gone.
        std::string got;
        serve(get("", c.vars), "", [&](Exchange& x) { got = c.get(x.request); });
        EXPECT_EQ(got, c.expected) << (c.vars.empty() ? "(none)" : c.vars[0].first + "=" + c.vars[0].second);
    }
}

TEST_F(RequestTest, LocaleIsTheOverrideTheFirstLanguageOrEnglish) {
    struct Case {
        const char* header;  // null: none sent
        int size;
        const char* override_locale;
        const char* expected;
    };
    const std::string long_language(130, 'x');
    // The size counts the terminator: "en" needs 3 and "zh-CN" needs 6, so 2 and 5 give null. The
    // 130 letters don't fit into 128, and "<script>" is refused although it would fit. The
    // override is returned even with size 0, so it doesn't depend on the buffer.
    const std::vector<Case> cases = {
        {"zh-CN,en;q=0.8", 128, nullptr, "zh-CN"},
        {"de", 128, nullptr, "de"},
        {nullptr, 3, nullptr, "en"},
        {nullptr, 2, nullptr, "<null>"},
        {"zh-CN,en", 5, nullptr, "<null>"},
        {"zh-CN,en", 6, nullptr, "zh-CN"},
        {long_language.c_str(), 128, nullptr, "<null>"},
        {"<script>", 128, nullptr, "<null>"},
        {"zh-CN,en", 128, "fr", "fr"},
        {nullptr, 0, "fr", "fr"},
    };
    for (const Case& c : cases) {
        support::FcgiParams vars;
        if (c.header != nullptr) vars.emplace_back("HTTP_ACCEPT_LANGUAGE", c.header);
        std::string got;
        serve(get("", vars), "", [&](Exchange& x) {
            if (c.override_locale != nullptr) x.request.setLocal(c.override_locale);
            // A null locale must leave an override in place, which the two "fr" rows show; in the
            // other rows it must not set one.
            x.request.setLocal(nullptr);
            // Has to be at least as large as the biggest size in the table, since getLocale() is
            // told that size and not the real one.
            char buf[128] = "unchanged";
            got = text(x.request.getLocale(buf, c.size));
        });
        EXPECT_EQ(got, c.expected) << (c.header != nullptr ? c.header : "(none)") << " size " << c.size;
    }
}

TEST_F(RequestTest, UploadReplacesTheParametersAndKeepsEarlierValuesAlive) {
    // Puts the target directory in place before the upload creates its files there.
    root.write("/config/dot1x/.keep", "");
    const support::HttpCapture capture = support::read_http_capture("two_files.http");
    serve(post(capture.query, capture.content_type, capture.body.size()), capture.body, [&](Exchange& x) {
        // This pointer is taken from the list built from the query and is used again after the
        // upload has replaced that list.
        const char* page = x.request.getParameter("p");
        ASSERT_EQ(text(page), "upload");
        // The six X are a pattern that each stored file fills with its own letters and digits.
        CGI_varlist* list = x.request.receiveUploadFile("/config/dot1x/fileupload_XXXXXX");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(text(page), "upload");  // the replaced list lives on with the request
        // The new list comes from the upload body alone, so the query's p is no longer found.
        EXPECT_EQ(x.request.getParameter("p"), nullptr);
        EXPECT_EQ(text(x.request.getParameter("note")), "hello world");
        const auto first = values_of(x.request.getParameterValues("first"));
        // The two elements are read by index below, so a wrong count has to leave the handler
        // here.
        ASSERT_EQ(first.size(), 2u);
        EXPECT_THAT(first[0], MatchesRegex("/config/dot1x/fileupload_[A-Za-z0-9]{6}"));
        // A stored file gives two values under its field name: the path on disk first, then the
        // name the client sent.
        EXPECT_EQ(first[1], "a.txt");
        EXPECT_EQ(root.read(first[0]), support::read_file(support::fcgi_fixture_path("a.txt")).value());
    });
}

TEST_F(RequestTest, UploadDataFillsTheBuffer) {
    const support::HttpCapture capture = support::read_http_capture("two_files.http");
    serve(post("", capture.content_type, capture.body.size()), capture.body, [&](Exchange& x) {
        std::vector<char> buf(4096);
        const unsigned long count = x.request.receiveUploadData(buf.data(), buf.size());
        const std::string a = support::read_file(support::fcgi_fixture_path("a.txt")).value();
        const std::string b = support::read_file(support::fcgi_fixture_path("b.bin")).value();
        // The contents of both files lie one behind the other in body order. The string is built
        // with the returned count, so zero bytes in the data don't end it early.
        EXPECT_EQ(std::string(buf.data(), count), a + b);
        // Nothing is stored on disk this time, so the field has just the client's file name and no
        // path before it.
        EXPECT_EQ(values_of(x.request.getParameterValues("second")), std::vector<std::string>{"photo.jpg"});
    });
}

TEST_F(RequestTest, PushedXmlFormBodyCanStillBeReadRaw) {
    const std::string body = "xml=<?xml version=\"1.0\"?><Text>a+b %26 c</Text>";
    serve(post("", "application/x-www-form-urlencoded", body.size()), body, [&](Exchange& x) {
        // Form decoding turns the plus into a space and %26 into an ampersand, so the parameter
        // differs from what was sent.
        EXPECT_EQ(text(x.request.getParameter("xml")), "<?xml version=\"1.0\"?><Text>a b & c</Text>");
        // The extra byte leaves room for a terminator and is kept out of the size passed to the
        // read.
        std::string raw(static_cast<std::size_t>(x.request.getContentLength()) + 1, '\0');
        const long got = x.request.receiveBlockData(raw.data(), raw.size() - 1);
        // Equality with the undecoded body, plus sign and %26 included, shows that parsing the
        // form didn't use the body up.
        EXPECT_EQ(raw.substr(0, static_cast<std::size_t>(got)), body);
    });
}

}  // namespace
}  // namespace webtest
