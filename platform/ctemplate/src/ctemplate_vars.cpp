// Template variable lists and loops: building and freeing.
#include <cstdarg>
#include <new>

#include "ctemplate_internal.h"

// Builds and frees the tree of lists and loops behind a page. Freeing a list deletes its loops,
// each loop deletes its rows, and so on down. A loop or list may therefore be added in one place
// only, or it would be deleted twice.
TMPL_varlist::~TMPL_varlist() {
    for (Var& var : vars) delete var.loop;
}

TMPL_loop::~TMPL_loop() {
    for (TMPL_varlist* row : rows) delete row;
}

extern "C" {

TMPL_varlist* TMPL_add_var(TMPL_varlist* list, ...) {
    if (list == nullptr) list = new (std::nothrow) TMPL_varlist;
    if (list == nullptr) return nullptr;
    va_list args;
    va_start(args, list);
    for (;;) {
        const char* name = va_arg(args, const char*);
        // The name is checked before a value is fetched, as nothing follows the closing null.
        if (name == nullptr) break;
        const char* value = va_arg(args, const char*);
        TMPL_varlist::Var var;
        var.name = name;
        // A std::string cannot be built from a null pointer.
        var.value = value != nullptr ? value : "";
        list->vars.push_back(std::move(var));
    }
    va_end(args);
    return list;
}

TMPL_varlist* TMPL_add_loop(TMPL_varlist* list, const char* name, TMPL_loop* loop) {
    if (name == nullptr) {
        // The loop is taken over even when it cannot be added, so the caller must not use or free
        // it after any outcome.
        delete loop;
        return list;
    }
    if (list == nullptr) list = new (std::nothrow) TMPL_varlist;
    if (list == nullptr) {
        delete loop;
        return nullptr;
    }
    TMPL_varlist::Var var;
    var.name = name;
    var.loop = loop;
    var.is_loop = true;
    list->vars.push_back(std::move(var));
    return list;
}

TMPL_loop* TMPL_add_varlist(TMPL_loop* loop, TMPL_varlist* list) {
    // No row is added, and a null loop stays null.
    if (list == nullptr) return loop;
    if (loop == nullptr) loop = new (std::nothrow) TMPL_loop;
    if (loop == nullptr) {
        // The row was handed over with the call, so it is freed here when no loop can hold it.
        delete list;
        return nullptr;
    }
    loop->rows.push_back(list);
    return loop;
}

void TMPL_free_varlist(TMPL_varlist* list) { delete list; }

}  // extern "C"
