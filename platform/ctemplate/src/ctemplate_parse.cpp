// Template parsing: tags into a node tree, includes read in place.
#include <cstring>
#include <string>

#include "ctemplate_internal.h"
#include "rootfs.h"

namespace ctemplate {

namespace {

// Turns template text into a node tree by recursive descent. A cursor moves through one source,
// where block gathers text and tags until something ends it, nested calls block again for loop and
// condition bodies, and include runs the whole parser on another file. Included nodes land in the
// same vector, so rendering never sees that a page came from several files. Every source must
// balance its own tags, since a block opened in one file cannot be closed in another. The first
// failure stops the parse, and nodes gathered up to then may remain in the caller's vector, so
// they count only after TMPL_OK.
constexpr int kMaxIncludeDepth = 16;

// An empty file succeeds with empty content; false means that the open or a read failed.
bool read_file(const std::string& logical, std::string& content) {
    FILE* file = rootfs_fopen(logical.c_str(), "rb");
    if (file == nullptr) return false;
    char chunk[8192];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) content.append(chunk, got);
    // fread returns 0 both at the end and on an error, so only ferror tells a complete file from a
    // cut one. It has to be asked before fclose.
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

// Keeps the trailing slash so that a file name can be appended directly: "/a/b/page" gives
// "/a/b/", and a path without a slash gives "".
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Blanks outside the quotes go and those inside stay, so a quoted name may begin or end with a
// space.
std::string unquoted(std::string text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.erase(0, 1);
    while (!text.empty() && blank(text.back())) text.pop_back();
    // The length check keeps a single quote character from counting as both the opening and the
    // closing one.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    return text;
}

// What ended a block.
enum class End { Text, EndLoop, EndIf, Else, Error };

class Parser {
public:
    explicit Parser(FILE* errout) : errout_(errout) {}

    // The content lives in this call's frame, which is enough because nodes receive copies of the
    // text.
    int file(const std::string& logical, int depth, std::vector<Node>& nodes) {
        std::string content;
        if (!read_file(logical, content)) {
            report(logical, 0, "cannot read the template");
            return TMPL_ERR_FILE;
        }
        return text(content, logical, depth, nodes);
    }

    // At the outermost level only the end of the text may end the block; a closing tag or
    // TMPL_ELSE arriving here belongs to no open tag.
    int text(const std::string& content, const std::string& source, int depth, std::vector<Node>& nodes) {
        Source src{content, source, depth, 0};
        const End end = block(src, nodes);
        if (end == End::Error) return result_;
        if (end != End::Text) return fail(src, "closing tag without its opening tag");
        return TMPL_OK;
    }

private:
    // The reading position in one text. It refers to the content and name without owning them, so
    // both must outlive the parse of that text.
    struct Source {
        const std::string& content;
        const std::string& name;
        int depth;
        std::size_t at;
    };

    // Appends nodes until the text ends or a tag closes the block, and leaves it to the caller to
    // judge whether that ending fits. On Error the report is already made and the code is in
    // result_.
    End block(Source& src, std::vector<Node>& nodes) {
        for (;;) {
            const std::size_t tag = next_tag(src.content, src.at);
            const std::size_t text_end = tag == std::string::npos ? src.content.size() : tag;
            if (text_end > src.at) {
                nodes.push_back(Node{Node::Text, src.content.substr(src.at, text_end - src.at), {}, {}});
            }
            if (tag == std::string::npos) return End::Text;
            const std::size_t close = src.content.find('>', tag);
            if (close == std::string::npos) {
                src.at = tag;
                fail(src, "tag without '>'");
                return End::Error;
            }
            // For <TMPL_VAR "a"> this is TMPL_VAR "a": the keyword runs to the first blank and the
            // rest, unquoted, is the name a.
            const std::string inside = src.content.substr(tag + 1, close - tag - 1);
            const std::size_t space = inside.find_first_of(" \t\r\n");
            const std::string keyword = inside.substr(0, space);
            const std::string argument = space == std::string::npos ? "" : unquoted(inside.substr(space));
            // fail counts lines up to the cursor, so it rests on the tag while the tag is being
            // checked.
            src.at = tag;
            const std::size_t after = close + 1;

            if (keyword == "/TMPL_LOOP" || keyword == "/TMPL_IF" || keyword == "TMPL_ELSE") {
                // The cursor moves past the ending tag because the caller goes on reading from
                // there, be it the else branch or the text after the block.
                src.at = after;
                return keyword == "/TMPL_LOOP" ? End::EndLoop : keyword == "/TMPL_IF" ? End::EndIf : End::Else;
            }
            if (keyword != "TMPL_VAR" && keyword != "TMPL_LOOP" && keyword != "TMPL_IF" &&
                keyword != "TMPL_INCLUDE") {
                fail(src, "unknown tag");
                return End::Error;
            }
            if (argument.empty()) {
                fail(src, "tag without a name");
                return End::Error;
            }
            const std::size_t tag_at = src.at;
            src.at = after;
            if (keyword == "TMPL_VAR") {
                nodes.push_back(Node{Node::Var, argument, {}, {}});
            } else if (keyword == "TMPL_INCLUDE") {
                if (!include(src, tag_at, argument, nodes)) return End::Error;
            } else if (!nested(src, tag_at, keyword, argument, nodes)) {
                return End::Error;
            }
        }
    }

    // Reads the body up to its ending tag and adds the finished node to the list around it.
    bool nested(Source& src, std::size_t tag_at, const std::string& keyword, const std::string& name,
                std::vector<Node>& nodes) {
        Node node{keyword == "TMPL_LOOP" ? Node::Loop : Node::If, name, {}, {}};
        End end = block(src, node.body);
        // Only a condition takes an else branch. TMPL_ELSE in a loop, or a second one in a
        // condition, stays in end and fails the check below.
        if (end == End::Else && node.kind == Node::If) end = block(src, node.otherwise);
        if (end == End::Error) return false;
        if (end != (node.kind == Node::Loop ? End::EndLoop : End::EndIf)) {
            // The cursor is far beyond the opening tag by now; going back makes the message name
            // the line where the unclosed block began.
            src.at = tag_at;
            fail(src, node.kind == Node::Loop ? "TMPL_LOOP not closed" : "TMPL_IF not closed");
            return false;
        }
        nodes.push_back(std::move(node));
        return true;
    }

    bool include(Source& src, std::size_t tag_at, const std::string& file, std::vector<Node>& nodes) {
        // The page itself has depth 0, so a file at depth 16 is still read and an include inside
        // it is refused. This also ends a template that includes itself.
        if (src.depth + 1 > kMaxIncludeDepth) {
            src.at = tag_at;
            fail(src, "includes nested too deep");
            return false;
        }
        // A template given as text has an empty name and thus no folder, so its relative includes
        // are used as written.
        const std::string path = file.front() == '/' ? file : folder_of(src.name) + file;
        const int result = this->file(path, src.depth + 1, nodes);
        if (result != TMPL_OK) {
            // An unreadable file returns its code without setting result_. Without this line the
            // outer text call would return TMPL_OK for a failed include.
            result_ = result;
            return false;
        }
        return true;
    }

    // Position of the next "<TMPL_" or "</TMPL_" from at, or npos.
    static std::size_t next_tag(const std::string& content, std::size_t at) {
        // Other markup stays plain text, as a '<' counts only with the exact upper-case prefix
        // after it. Near the end of the content compare sees a shorter piece, which simply does
        // not match.
        for (std::size_t lt = content.find('<', at); lt != std::string::npos; lt = content.find('<', lt + 1)) {
            if (content.compare(lt, 6, "<TMPL_") == 0 || content.compare(lt, 7, "</TMPL_") == 0) return lt;
        }
        return std::string::npos;
    }

    int fail(const Source& src, const char* what) {
        std::size_t line = 1;
        for (std::size_t i = 0; i < src.at && i < src.content.size(); ++i) line += src.content[i] == '\n';
        report(src.name, line, what);
        result_ = TMPL_ERR_SYNTAX;
        return result_;
    }

    void report(const std::string& name, std::size_t line, const char* what) const {
        if (errout_ == nullptr) return;
        std::fprintf(errout_, "template %s:%zu: %s\n", name.empty() ? "(text)" : name.c_str(), line, what);
    }

    FILE* errout_;
    // Code of the latest failure, kept here because End::Error carries none.
    int result_ = TMPL_OK;
};

}  // namespace

// The file wins when both are given. The strings built from the arguments last until the call
// returns, as the parser's references need.
int parse(const char* filename, const char* text, std::vector<Node>& nodes, FILE* errout) {
    Parser parser(errout);
    if (filename != nullptr) return parser.file(filename, 0, nodes);
    if (text != nullptr) return parser.text(text, "", 0, nodes);
    return TMPL_ERR_ARGS;
}

}  // namespace ctemplate
