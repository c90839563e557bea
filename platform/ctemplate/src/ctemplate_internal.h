#pragma once
// Inner types of ctemplate: variable lists, loops and the parsed template.
#include <cstdio>
#include <string>
#include <vector>

#include "ctemplate.h"

struct TMPL_varlist {
    struct Var {
        std::string name;
        std::string value;
        TMPL_loop* loop = nullptr;  // owned; a loop variable when is_loop
        bool is_loop = false;
    };
    std::vector<Var> vars;
    ~TMPL_varlist();
};

struct TMPL_loop {
    std::vector<TMPL_varlist*> rows;  // owned
    ~TMPL_loop();
};

namespace ctemplate {

struct Node {
    enum Kind { Text, Var, Loop, If };
    Kind kind = Text;
    std::string text;             // the text, or the variable's name
    std::vector<Node> body;       // loop body, or the branch taken when true
    std::vector<Node> otherwise;  // the branch taken when false
};

// Parses the file (when filename is set) or the text into nodes; TMPL_OK or an error code,
// described on errout when it is not null.
int parse(const char* filename, const char* text, std::vector<Node>& nodes, FILE* errout);

// Renders nodes with the variables into out.
void render(const std::vector<Node>& nodes, const TMPL_varlist* vars, std::string& out);

}  // namespace ctemplate
