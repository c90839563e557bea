// The response object: the header block, body writes, URL encoding and the page template.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "container_fixture.h"

namespace webtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using ResponseTest = ContainerTest;

// Runs small page functions against a response object and compares the bytes sent, and often the
// log, with exact text. Header calls collect in memory; the first body write, or flush() when
// nothing was written, sends them as one block ended by a blank line. From then on header calls no
// longer reach the client. The template tests add a page file to the temporary root, hand its path
// and a variable list to setTemplate(), and let flush() render it behind whatever was printed
// before.
TEST_F(ResponseTest, HeaderBlockIsWrittenOnceInNameOrder) {
    const auto reply = serve(get(""), "", [](Exchange& x) {
        x.response.setStatus(404);
        x.response.setContextType("text/html");
        // Both cookies share one Set-Cookie line, "a=1 b=2", which ends in two spaces where the
        // other header lines end in one.
        x.response.addCookie("a", "1");
        x.response.addCookie("b", "2");
        // A redirect sets Location and leaves the status alone: the answer below still says 404.
        x.response.sendRedirect("/servlet?p=status&q=load");
        x.response.setHeader("X-Gone", "1");
        x.response.removeHeader("X-Gone");
        EXPECT_TRUE(x.response.containsHeader("Status"));
        EXPECT_FALSE(x.response.containsHeader("X-Gone"));
        EXPECT_FALSE(x.response.containsHeader(nullptr));
        EXPECT_FALSE(x.response.isHeaderCommited());
        // The return value counts the characters after formatting: "body 1" is 6. As the first
        // body output, this call also commits the headers.
        EXPECT_EQ(x.response.print("body %d", 1), 6);
        EXPECT_TRUE(x.response.isHeaderCommited());
        // The block is already sent, so neither X-Late nor the 500 shows up in the answer, while
        // the body can still grow by "!".
        x.response.setHeader("X-Late", "1");
        x.response.setStatus(500);
        x.response.print("!");
        x.response.flush();
    });
    EXPECT_TRUE(reply.ended);
    // Lines stand in the order of their names, not of the calls: Status was set first and comes
    // last.
    EXPECT_EQ(reply.out,
              "Content-Type: text/html \r\n"
              "Location: /servlet?p=status&q=load \r\n"
              "Set-Cookie: a=1 b=2  \r\n"
              "Status: 404 \r\n"
              "\r\n"
              "body 1!");
}

TEST_F(ResponseTest, RefusedHeadersAreLoggedAndLeftOut) {
    const auto reply = serve(get(""), "", [](Exchange& x) {
        // A null name or value drops just that header, with a warning; the page runs on and its
        // later headers still count.
        x.response.setHeader(nullptr, "v");
        x.response.setHeader("n", nullptr);
        x.response.addHeader(nullptr, "v");
        x.response.addCookie("a", nullptr);
        // A line break inside a value would start a second header at the client. The whole
        // Location is left out, not cut at the break, so no part of it appears in the answer.
        x.response.sendRedirect("/servlet?p=login\r\nSet-Cookie: JSESSIONID=evil");
        x.response.addHeader("X-Split\n", "v");
        x.response.setStatus(302);
        x.response.setStatus(200);  // one status per answer
        x.response.flush();
    });
    EXPECT_EQ(reply.out, "Status: 200 \r\n\r\n");
    const std::string text = log();
    EXPECT_THAT(text, HasSubstr("warn HttpResponseImpl::setHeader End1"));
    EXPECT_THAT(text, HasSubstr("warn HttpResponseImpl::addHeader End"));
    EXPECT_THAT(text, HasSubstr("warn HttpResponseImpl::setHeader() refused a line break in header Location"));
    // The name is checked like the value, and the log spells the newline out as \x0a, so a refused
    // name can't begin a log line of its own.
    EXPECT_THAT(text, HasSubstr("warn HttpResponseImpl::addHeader() refused a line break in header X-Split\\x0a"));
}

TEST_F(ResponseTest, WritesCommitTheHeadersAndCountItems) {
    const auto reply = serve(get(""), "", [](Exchange& x) {
        x.response.setContextType("application/octet-stream");
        // Null data is turned away before the headers are committed, so a page could still change
        // them afterwards.
        EXPECT_EQ(x.response.write(nullptr, 1, 1), 0);
        EXPECT_FALSE(x.response.isHeaderCommited());
        EXPECT_EQ(x.response.write("abcd", 0, 3), 0);
        // Counts items as fwrite() does, not bytes: 3 items of 4 bytes put 12 characters into the
        // body and return 3.
        EXPECT_EQ(x.response.write("abcdefghijkl", 4, 3), 3);
        EXPECT_EQ(x.response.write('!'), '!');
        // The page calls no flush(), yet the answer has its header block, because a body write
        // commits it.
        x.response.webPrintf("[%s]", "raw");
    });
    EXPECT_EQ(reply.out, "Content-Type: application/octet-stream \r\n\r\nabcdefghijkl![raw]");
    EXPECT_THAT(log(), HasSubstr("warn HttpResponseImpl::write() End. ptr == NULL"));
}

TEST_F(ResponseTest, EncodeUrlKeepsTheQuerySeparators) {
    serve(get(""), "", [](Exchange& x) {
        struct Case {
            const char* url;
            const char* expected;
        };
        // The characters / ? = & pass through, so a complete URL can be encoded in one go. A plus
        // sign becomes %2B and a percent sign %25, so text that is already encoded would be
        // encoded twice. The é is two bytes in UTF-8 and gives two escapes, %C3%A9.
        for (const Case& c : {Case{"/servlet?p=login&q=loginForm", "/servlet?p=login&q=loginForm"},
                              Case{"a b+c%d\"<>#é", "a%20b%2Bc%25d%22%3C%3E%23%C3%A9"},
                              Case{"-._~AZaz09", "-._~AZaz09"}, Case{"", ""}}) {
            // The caller owns the returned string and releases it with free(). For a null URL the
            // result is null and there is nothing to release.
            char* encoded = x.response.encodeURL(c.url);
            EXPECT_STREQ(encoded, c.expected);
            std::free(encoded);
        }
        EXPECT_EQ(x.response.encodeURL(nullptr), nullptr);
    });
}

// Puts a page with three variables into the root, divided by bars so that an unset one shows as an
// empty field. The tests set at most the title in the list; devtype and local are supplied by the
// response itself.
class TemplateTest : public ContainerTest {
protected:
    TemplateTest() {
        root.write("/phone/www/WEB-INFO/template/page.htm",
                   "<p><TMPL_VAR title>|<TMPL_VAR devtype>|<TMPL_VAR local></p>");
    }
    // Has to stay equal to the path written in the constructor, or the render finds no file.
    static constexpr const char* kPage = "/phone/www/WEB-INFO/template/page.htm";
};

TEST_F(TemplateTest, PrintedTextComesBeforeTheRenderedTemplate) {
    const auto reply = serve(get("", {{"HTTP_ACCEPT_LANGUAGE", "de-DE,de"}}), "", [](Exchange& x) {
        x.response.setContextType("text/html");
        x.response.setDevtype("T46");
        // A null list starts a new one, and the closing null ends the name and value pairs. The
        // list belongs to the response after setTemplate(), so the test doesn't free it.
        TMPL_varlist* vars = TMPL_add_var(nullptr, "title", "Status", nullptr);
        EXPECT_EQ(x.response.setTemplate(kPage, vars), vars);
        EXPECT_EQ(x.response.getMainVarList(), vars);
        // The template was set earlier but is rendered by flush(), so text printed in between
        // comes first.
        x.response.print("printed;");
        x.response.flush();
    });
    // The language is the first entry of "de-DE,de".
    EXPECT_EQ(reply.out, "Content-Type: text/html \r\n\r\nprinted;<p>Status|T46|de-DE</p>");
    EXPECT_THAT(log(), HasSubstr("info HttpResponseImpl::flush() m_TmplateFile=/phone/www/WEB-INFO/template/page.htm"));
}

TEST_F(TemplateTest, LocalIsTheOverrideOrEnglishAndDevtypeIsCut) {
    struct Case {
        const char* override_locale;
        std::string expected;
    };
    const std::string devtype(40, 'd');
    // Without an override or a language header the language is "en". In the second case the 40
    // letters of devtype are cut to 31.
    for (const Case& c : {Case{nullptr, "<p>||en</p>"}, Case{"fr", "<p>|" + devtype.substr(0, 31) + "|fr</p>"}}) {
        const auto reply = serve(get(""), "", [&](Exchange& x) {
            if (c.override_locale != nullptr) {
                x.request.setLocal(c.override_locale);
                x.response.setDevtype(devtype.c_str());
                // A null type is logged as an error and keeps the earlier value: the page still
                // shows the 31 letters.
                x.response.setDevtype(nullptr);
            }
            // A page that sets the template twice: the later list counts, both are freed.
            TMPL_varlist* first = x.response.setTemplate(kPage, nullptr);
            // This title goes into the list that the next setTemplate() replaces, so the title
            // field in the expected page is empty.
            TMPL_add_var(first, "title", "first", nullptr);
            x.response.setTemplate(kPage, nullptr);
            x.response.flush();
        });
        // With no header set, the header block is just its closing blank line.
        EXPECT_EQ(reply.out, "\r\n" + c.expected);
    }
    EXPECT_THAT(log(), HasSubstr("error HttpResponseImpl::setDevtype() para error."));
}

TEST_F(TemplateTest, FailingRenderIsLoggedAndWritesNoPage) {
    const auto reply = serve(get(""), "", [](Exchange& x) {
        x.response.setTemplate("/phone/www/WEB-INFO/template/missing.htm", TMPL_add_var(nullptr, "a", "1", nullptr));
        x.response.flush();
    });
    // The headers still go out when the render fails; the client gets the blank line and no page
    // text.
    EXPECT_EQ(reply.out, "\r\n");
    EXPECT_THAT(log(), HasSubstr("warn HttpResponseImpl::flush() TMPL_write error =1!"));
    EXPECT_THAT(log(), Not(HasSubstr("TMPL_write error =0")));
}

}  // namespace
}  // namespace webtest
