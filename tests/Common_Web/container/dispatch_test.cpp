// Dispatch: legacy addresses, remote-control words, the page id, the status word and ReplaceStr.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ReplaceStr.h"
#include "ServletController.h"
#include "web_fixture.h"

namespace webtest {
namespace {

using ::testing::HasSubstr;

// Checks how a request address turns into an answer: a redirect, a status word, the output of a
// page or a 404. The table tests send their rows in order to one running server and compare whole
// answers, headers included, while counts in the log show which listeners ran. The status word
// outlives a request, so its steps depend on those before them. Two further tests call the
// controller and ReplaceStr() directly, without a server, to reach null arguments and buffer
// limits.
constexpr const char* kNotFound = "Status: 404 \r\nContent-Type: text/html \r\n\r\n<h1>404 - Not Found</h1>";
constexpr const char* kLoginRedirect = "Location: /servlet?p=login&q=loginForm&jumpto=status \r\n\r\n";

// Fits queries without q and a, since both are expected empty; a row that sends one of them spells
// its answer out.
std::string echo(const std::string& query, const std::string& p = "echo") {
    return "Content-Type: text/plain \r\n\r\np=" + p + " q= a= query=" + query;
}

using DispatchTest = WebServerTest;

TEST_F(DispatchTest, AnswerByAddress) {
    struct Case {
        std::string uri;
        std::string answer;
        bool listeners;  // whether the listeners ran
        support::FcgiParams more = {};
    };
    // The query has 511 characters, so even the short form with "/servlet?" in front would take
    // 520. Its row expects the page to run with the query whole instead of a redirect with a cut
    // one.
    const std::string longQuery = "p=echo&pad=" + std::string(500, 'x');
    // Among the old addresses, Id=1, Id=7, Status.htm and Phone-Upgrade.htm lead to the login
    // form, while Id=2 and Account.htm keep their query and just get the path /servlet. The row
    // with u= shows that an old path inside the query is left alone. The last row has an empty
    // REQUEST_URI, and its answer shows the text of QUERY_STRING instead of the address.
    const Case cases[] = {
        {"/cgi-bin/ConfigApp.cgi?Id=1&x=y", kLoginRedirect, false},
        {"/cgi-bin/ConfigApp.cgi?Id=7", kLoginRedirect, false},
        {"/cgi-bin/cgiServer.cgi?page=Status.htm", kLoginRedirect, false},
        {"/cgi-bin/cgiServer.cgi?page=Phone-Upgrade.htm&x=1", kLoginRedirect, false},
        {"/cgi-bin/ConfigApp.cgi?Id=2", "Location: /servlet?Id=2 \r\n\r\n", false},
        {"/cgi-bin/cgiServer.cgi?page=Account.htm", "Location: /servlet?page=Account.htm \r\n\r\n", false},
        {"/cgi-bin/cgiServer.cgi?u=/cgi-bin/ConfigApp.cgi", "Location: /servlet?u=/cgi-bin/ConfigApp.cgi \r\n\r\n",
         false},
        // A rewrite that would send the browser to another server, or lose the URI's end, is
        // none: the request is dispatched as it stands.
        {"//elsewhere.example/cgi-bin/cgiServer.cgi?p=echo", echo("p=echo"), true},
        {"/cgi-bin/cgiServer.cgi?" + longQuery, echo(longQuery), true},
        {"/servlet?foo=1", kNotFound, false},
        {"/servlet?key=OK", "\r\n", true},
        {"/servlet?number=123", "\r\n", true},
        {"/servlet?push=1&p=echo", "\r\n", true},
        {"/servlet?keyboard=1", kNotFound, false},  // the word matches, but there is no "key"
        {"/servlet?p=echo&key=OK", echo("p=echo&key=OK"), true},  // a word counts only at the start
        {"/servlet?p=nosuch", kNotFound, true},  // the error page alone
        {"/servlet?p=echo&a=1", "Content-Type: text/plain \r\n\r\np=echo q= a=1 query=p=echo&a=1", true},
        {"/servlet?p=echo", echo("p=echo&more"), true, {{"REQUEST_URI", ""}, {"QUERY_STRING", "p=echo&more"}}},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        // The log keeps growing over the rows, so the listener's run is measured as the difference
        // around one request.
        const int before = logCount("test plugin: stop listener");
        EXPECT_EQ(request(c.uri, c.more), c.answer);
        EXPECT_EQ(logCount("test plugin: stop listener") - before, c.listeners ? 1 : 0);
    }
    EXPECT_THAT(log(), HasSubstr("warn ServletContext::doService() End. p parameter not found!"));
    EXPECT_THAT(log(), HasSubstr("warn ServletController::doService() legacy address //elsewhere.example/servlet?p=echo"
                                 " is no path of this server"));
}

// The rows form one sequence and can't be reordered. A reset request sets the word even though its
// page is answered 404, an ordinary page sets it back to idle, and reboot=true wins over now=true
// when both are given. Once now=true has been seen, a plain notice query reaches the notice
// servlet too, until another page changes the status.
TEST_F(DispatchTest, NoticeAnswersTheStatusWord) {
    struct Step {
        const char* uri;
        std::string answer;
    };
    const auto word = [](const char* text) { return std::string("Content-Type: text/html \r\n\r\n") + text; };
    const Step steps[] = {
        {"/servlet?p=notice", word("idle")},
        {"/servlet?p=settings-upgrade&q=reset", kNotFound},
        {"/servlet?p=notice", word("reset")},
        {"/servlet?p=notice&x=1", word("reset")},  // a notice query keeps the status
        {"/servlet?p=echo", echo("p=echo")},
        {"/servlet?p=notice", word("idle")},
        {"/servlet?p=echo&reboot=true", echo("p=echo&reboot=true")},
        {"/servlet?p=notice", word("reboot")},
        {"/servlet?p=notice&now=true", echo("p=notice&now=true", "notice")},  // autoprovision: the notice servlet
        {"/servlet?p=notice", echo("p=notice", "notice")},
        {"/servlet?p=echo&reboot=true&now=true", echo("p=echo&reboot=true&now=true")},
        {"/servlet?p=notice", word("reboot")},
    };
    start();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.uri);
        EXPECT_EQ(request(step.uri), step.answer);
    }
}

TEST_F(DispatchTest, StatusArgumentsMustNotBeNull) {
    ServletController controller;
    controller.init();
    controller.setStatus(nullptr);
    controller.getStatus(nullptr);
    // Both null calls log the text that names setStatus, so one search finds two lines.
    EXPECT_EQ(logCount("error ServletController::setStatus para error"), 2);
    char word[ServletController::kStatusWordSize];
    controller.getStatus(word);
    EXPECT_STREQ(word, "idle");
    // The page name plays no part here: x is no known page, yet now=true alone selects the word.
    controller.setStatus("p=x&now=true");
    controller.getStatus(word);
    EXPECT_STREQ(word, "autoprovision");
}

TEST(ReplaceStrTest, ReplacesEveryOccurrenceWithoutOverlap) {
    struct Case {
        std::string text;
        const char* pattern;
        const char* replacement;
        int result;
        std::string after;
    };
    // "aaa" with "aa" gives "ba" because the search goes on behind the replaced text and the last
    // a has no partner. An empty or null pattern, a null replacement and a pattern that isn't
    // found all give -1 and leave the text alone. At the limit, 255 letters doubled plus the b
    // make 511 characters and fit, while 256 doubled make 512 and are refused before the buffer
    // changes.
    const Case cases[] = {
        {"/cgi-bin/ConfigApp.cgi?Id=2", "cgi-bin/ConfigApp.cgi", "servlet", 0, "/servlet?Id=2"},
        {"aaa", "aa", "b", 0, "ba"},
        {"abab", "ab", "x", 0, "xx"},
        {"ab", "ab", "", 0, ""},
        {"abc", "zz", "y", -1, "abc"},
        {"abc", "", "y", -1, "abc"},
        {"abc", nullptr, "y", -1, "abc"},
        {"abc", "b", nullptr, -1, "abc"},
        {std::string(256, 'a'), "a", "xx", -1, std::string(256, 'a')},  // 512 characters do not fit
        {std::string(255, 'a') + "b", "a", "xx", 0, std::string(510, 'x') + "b"},
        {std::string(510, 'a') + "b", "b", "c", 0, std::string(510, 'a') + "c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + (c.pattern != nullptr ? c.pattern : "(null)"));
        char buf[kReplaceStrSize];
        // The longest row has 511 characters, so the buffer needs 512 bytes with the terminator.
        std::strcpy(buf, c.text.c_str());
        EXPECT_EQ(ReplaceStr(buf, c.pattern, c.replacement), c.result);
        EXPECT_EQ(std::string(buf), c.after);
    }
    EXPECT_EQ(ReplaceStr(nullptr, "a", "b"), -1);
}

}  // namespace
}  // namespace webtest
