// Template rendering and the write functions onto a file or a FastCGI stream.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "ctemplate_internal.h"

namespace ctemplate {

namespace {

// The lists a name is looked up in, innermost first.
struct Scope {
    // May be null for a page without variables; lookup then passes on to the outer scope.
    const TMPL_varlist* vars;
    const Scope* outer;
};

// The nearest list holding the name decides, whatever kind of variable it finds: a loop in the row
// hides a text of the same name outside. The result points into the list and is valid only while
// that list stays unchanged.
const TMPL_varlist::Var* lookup(const Scope* scope, const std::string& name) {
    for (; scope != nullptr; scope = scope->outer) {
        if (scope->vars == nullptr) continue;
        const auto& vars = scope->vars->vars;
        // Going backwards lets the later of two equal names win: a=1 followed by a=2 gives 2.
        for (auto var = vars.rbegin(); var != vars.rend(); ++var) {
            if (var->name == name) return &*var;
        }
    }
    return nullptr;
}

// Only the exact text "0" is false besides the empty one; "00" or a single blank is true.
bool is_true(const TMPL_varlist::Var* var) {
    if (var == nullptr) return false;
    if (var->is_loop) return var->loop != nullptr && !var->loop->rows.empty();
    return !var->value.empty() && var->value != "0";
}

// Walks the tree recursively and appends to out. Wrong kinds and unknown names produce no output
// rather than an error.
void render_nodes(const std::vector<Node>& nodes, const Scope* scope, std::string& out) {
    for (const Node& node : nodes) {
        switch (node.kind) {
            case Node::Text:
                out += node.text;
                break;
            case Node::Var: {
                const TMPL_varlist::Var* var = lookup(scope, node.text);
                if (var != nullptr && !var->is_loop) out += var->value;
                break;
            }
            case Node::If:
                // A condition opens no scope, so its branches see the same names as the text
                // around it. Without TMPL_ELSE the false branch is an empty list.
                render_nodes(is_true(lookup(scope, node.text)) ? node.body : node.otherwise, scope, out);
                break;
            case Node::Loop: {
                const TMPL_varlist::Var* var = lookup(scope, node.text);
                if (var == nullptr || !var->is_loop || var->loop == nullptr) break;
                for (const TMPL_varlist* row : var->loop->rows) {
                    // Each row gets a scope of its own linked to the surrounding one; it lives on
                    // the stack just as long as the body is rendered for that row.
                    const Scope inner{row, scope};
                    render_nodes(node.body, &inner, out);
                }
                break;
            }
        }
    }
}

// Parses and renders the template, then hands the page to put, which says whether it was
// written; TMPL_OK or an error code.
template <class Put>
int write_page(const char* filename, const char* tmplstr, const TMPL_varlist* varlist, FILE* errout, Put put) {
    std::vector<Node> nodes;
    // Parsing comes first and completely, includes too, so a template error is known before put
    // has written a byte.
    const int result = parse(filename, tmplstr, nodes, errout);
    if (result != TMPL_OK) return result;
    std::string page;
    render(nodes, varlist, page);
    return put(page) ? TMPL_OK : TMPL_ERR_WRITE;
}

}  // namespace

// Appends to out without clearing it.
void render(const std::vector<Node>& nodes, const TMPL_varlist* vars, std::string& out) {
    const Scope top{vars, nullptr};
    render_nodes(nodes, &top, out);
}

}  // namespace ctemplate

extern "C" {

int TMPL_write(const char* filename, const char* tmplstr, const TMPL_fmtlist* fmtlist,
               const TMPL_varlist* varlist, FILE* out, FILE* errout) {
    if (out == nullptr) return TMPL_ERR_ARGS;
    return ctemplate::write_page(filename, tmplstr, varlist, errout, [out](const std::string& page) {
        // fwrite may only fill the stream's buffer; the flush brings a failure of the actual write
        // to light while it can still be returned.
        return std::fwrite(page.data(), 1, page.size(), out) == page.size() && std::fflush(out) == 0;
    });
}

int TMPL_web_write(const char* filename, const char* tmplstr, const TMPL_fmtlist* fmtlist,
                   const TMPL_varlist* varlist, FCGX_Stream* out, FILE* errout) {
    if (out == nullptr) return TMPL_ERR_ARGS;
    return ctemplate::write_page(filename, tmplstr, varlist, errout, [out](const std::string& page) {
        for (std::size_t at = 0; at < page.size();) {
            // FCGX_PutStr takes its length as an int, so larger pages go in pieces: 3,000,000,000
            // bytes become 2,147,483,647 and then 852,516,353. An empty page skips the loop and
            // succeeds.
            const int piece = static_cast<int>(std::min<std::size_t>(page.size() - at, INT_MAX));
            if (FCGX_PutStr(page.data() + at, piece, out) != piece) return false;
            at += static_cast<std::size_t>(piece);
        }
        return true;
    });
}

}  // extern "C"
