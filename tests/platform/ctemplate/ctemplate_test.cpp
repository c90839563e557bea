// Page templates: tags, scopes, includes, failures and the written result.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ctemplate.h"
#include "support/phone_root.h"

namespace {

using ::testing::HasSubstr;

// What TMPL_write gives, with the result code and the error text.
struct Written {
    int result;
    std::string out;
    std::string err;
};

// Renders into two memory streams, so that output and error text can be checked separately. The
// template comes from the file or, when file is null, from text.
Written write_template(const char* file, const char* text, const TMPL_varlist* vars) {
    char* out_data = nullptr;
    char* err_data = nullptr;
    std::size_t out_size = 0;
    std::size_t err_size = 0;
    FILE* out = open_memstream(&out_data, &out_size);
    FILE* err = open_memstream(&err_data, &err_size);
    const int result = TMPL_write(file, text, nullptr, vars, out, err);
    // Closing flushes the stream and settles the pointer and size, so both must be closed before
    // the buffers are read. The buffers then belong to the caller and are released with free.
    std::fclose(out);
    std::fclose(err);
    Written written{result, std::string(out_data, out_size), std::string(err_data, err_size)};
    std::free(out_data);
    std::free(err_data);
    return written;
}

// A list of rows, each holding "n" = its text.
TMPL_loop* rows(const std::vector<const char*>& names) {
    // The first call turns the null loop into a new one. No names at all leave it null, which the
    // templates treat like an empty loop.
    TMPL_loop* loop = nullptr;
    for (const char* name : names) loop = TMPL_add_varlist(loop, TMPL_add_var(nullptr, "n", name, nullptr));
    return loop;
}

class TemplateRender : public ::testing::Test {
protected:
    TemplateRender() {
        // The arguments are pairs of name and value, and the closing null marks their end; without
        // it the call would read past its arguments.
        vars = TMPL_add_var(nullptr, "name", "Ann", "zero", "0", "empty", "", "html", "<b>&\"", nullptr);
        vars = TMPL_add_var(vars, "twice", "old", "twice", "new", nullptr);
        vars = TMPL_add_loop(vars, "rows", rows({"a", "b"}));
        vars = TMPL_add_loop(vars, "none", nullptr);
        // The first group has an inner loop but no name of its own. The second has its own name
        // and no inner loop, so the two rows show both the fallback to the outer scope and the
        // value that hides it.
        TMPL_varlist* outer_row = TMPL_add_var(nullptr, "g", "G1", nullptr);
        outer_row = TMPL_add_loop(outer_row, "inner", rows({"x", "y"}));
        TMPL_loop* groups = TMPL_add_varlist(nullptr, outer_row);
        groups = TMPL_add_varlist(groups, TMPL_add_var(nullptr, "g", "G2", "name", "Bob", nullptr));
        vars = TMPL_add_loop(vars, "groups", groups);
    }
    // Rows and loops were handed over when they were added, so freeing the outermost list is
    // enough, and freeing them separately would release them twice.
    ~TemplateRender() override { TMPL_free_varlist(vars); }

    TMPL_varlist* vars = nullptr;
};

TEST_F(TemplateRender, TagsGiveTheirTexts) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // A name is looked up from the innermost row outwards: group G1 has no name and prints Ann,
    // and its inner rows have no g and print G1, giving "G1:Ann{xG1yG1}". G2 prints its own Bob,
    // with nothing between the braces. "0", "", unknown names and empty loops count as false,
    // values are not escaped for HTML, and a variable used as a loop, or a loop used as a
    // variable, gives nothing.
    const std::vector<Case> cases = {
        {"Hi <TMPL_VAR name>!", "Hi Ann!"},
        {"[<TMPL_VAR \"name\">][<TMPL_VAR unknown>]", "[Ann][]"},
        {"<TMPL_VAR html>", "<b>&\""},
        {"<TMPL_VAR twice>", "new"},
        {"<TMPL_IF name>y<TMPL_ELSE>n</TMPL_IF>", "y"},
        {"<TMPL_IF zero>y<TMPL_ELSE>n</TMPL_IF><TMPL_IF empty>y<TMPL_ELSE>n</TMPL_IF>", "nn"},
        {"<TMPL_IF unknown>y</TMPL_IF>.", "."},
        {"<TMPL_IF rows>rows</TMPL_IF><TMPL_IF none>none<TMPL_ELSE>no rows</TMPL_IF>", "rowsno rows"},
        {"<TMPL_LOOP rows>(<TMPL_VAR n>)</TMPL_LOOP><TMPL_LOOP none>x</TMPL_LOOP><TMPL_LOOP name>x</TMPL_LOOP>", "(a)(b)"},
        {"<TMPL_LOOP groups><TMPL_VAR g>:<TMPL_VAR name>{<TMPL_LOOP inner><TMPL_VAR n><TMPL_VAR g></TMPL_LOOP>} </TMPL_LOOP>",
         "G1:Ann{xG1yG1} G2:Bob{} "},
        {"<TMPL_VAR rows>|<p>&lt;TMPL_VAR name&gt; <TMPL <TMPL_VAR name>", "|<p>&lt;TMPL_VAR name&gt; <TMPL Ann"},
    };
    for (const Case& c : cases) {
        const Written written = write_template(nullptr, c.text, vars);
        EXPECT_EQ(written.result, TMPL_OK) << c.text << "\n" << written.err;
        EXPECT_EQ(written.out, c.expected) << c.text;
    }
}

TEST_F(TemplateRender, BrokenTemplatesWriteNothing) {
    // Blocks left open, closed twice or closed by the wrong tag, a second else, an unknown tag, a
    // missing name and a tag without its end. Several have plain text before the error, which must
    // not reach the output either.
    const std::vector<const char*> cases = {
        "a<TMPL_LOOP rows>b",   "a</TMPL_IF>b",           "<TMPL_IF name>a<TMPL_ELSE>b<TMPL_ELSE>c</TMPL_IF>",
        "x\n<TMPL_BOGUS name>", "<TMPL_VAR>",             "<TMPL_VAR name",
        "<TMPL_LOOP rows>a</TMPL_IF>",
    };
    for (const char* text : cases) {
        const Written written = write_template(nullptr, text, vars);
        EXPECT_EQ(written.result, TMPL_ERR_SYNTAX) << text;
        EXPECT_EQ(written.out, "") << text;
        EXPECT_THAT(written.err, HasSubstr("template (text):")) << text;
    }
    EXPECT_THAT(write_template(nullptr, "x\n<TMPL_BOGUS name>", vars).err, HasSubstr(":2: unknown tag"));
    EXPECT_EQ(write_template(nullptr, nullptr, vars).result, TMPL_ERR_ARGS);
    // Without an output stream the arguments are refused before the text matters; here the
    // template itself is valid.
    EXPECT_EQ(TMPL_write(nullptr, "x", nullptr, vars, nullptr, nullptr), TMPL_ERR_ARGS);
}

TEST(TemplateFiles, IncludesAreReadRelativeToTheirFileOrFromTheRoot) {
    // A name without a leading slash is taken from the folder of the file that includes it, and
    // one with a slash from the phone's root. The included files see the same variables, so
    // foot.htm prints v as well.
    support::PhoneRoot root({
        {"/phone/www/WEB-INFO/template/page.htm", "<TMPL_INCLUDE parts/head.htm>body <TMPL_VAR v>\n"},
        {"/phone/www/WEB-INFO/template/parts/head.htm", "[head <TMPL_INCLUDE \"/phone/common/foot.htm\">]"},
        {"/phone/common/foot.htm", "foot <TMPL_VAR v>"},
        {"/phone/www/WEB-INFO/template/loop.htm", "<TMPL_INCLUDE loop.htm>"},
        {"/phone/www/WEB-INFO/template/broken.htm", "a<TMPL_INCLUDE missing.htm>b"},
    });
    TMPL_varlist* vars = TMPL_add_var(nullptr, "v", "1", nullptr);
    const Written page = write_template("/phone/www/WEB-INFO/template/page.htm", nullptr, vars);
    EXPECT_EQ(page.result, TMPL_OK) << page.err;
    EXPECT_EQ(page.out, "[head foot 1]body 1\n");

    const Written missing = write_template("/phone/www/WEB-INFO/template/none.htm", nullptr, vars);
    EXPECT_EQ(missing.result, TMPL_ERR_FILE);
    EXPECT_THAT(missing.err, HasSubstr("/phone/www/WEB-INFO/template/none.htm"));
    const Written broken = write_template("/phone/www/WEB-INFO/template/broken.htm", nullptr, vars);
    // A missing include counts as a file error like a missing page, and the "a" before it is not
    // written.
    EXPECT_EQ(broken.result, TMPL_ERR_FILE);
    EXPECT_EQ(broken.out, "");
    // The file includes itself. The nesting bound ends this, and it is reported as a syntax error,
    // since every file could be read.
    const Written looping = write_template("/phone/www/WEB-INFO/template/loop.htm", nullptr, vars);
    EXPECT_EQ(looping.result, TMPL_ERR_SYNTAX);
    EXPECT_THAT(looping.err, HasSubstr("includes nested too deep"));
    TMPL_free_varlist(vars);
}

TEST(TemplateLists, NullArgumentsAreHarmless) {
    EXPECT_EQ(TMPL_add_loop(nullptr, nullptr, rows({"a"})), nullptr);  // the loop is freed
    EXPECT_EQ(TMPL_add_varlist(nullptr, nullptr), nullptr);
    // The first null after the name is its value, the second ends the arguments. Such a variable
    // prints as empty text.
    TMPL_varlist* vars = TMPL_add_var(nullptr, "a", nullptr, nullptr);
    // A null in the place of the first name ends the arguments at once, and the list comes back
    // unchanged.
    EXPECT_EQ(TMPL_add_var(vars, nullptr), vars);
    EXPECT_EQ(write_template(nullptr, "[<TMPL_VAR a>]", vars).out, "[]");
    TMPL_free_varlist(vars);
    TMPL_free_varlist(nullptr);
}

}  // namespace
