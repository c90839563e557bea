#pragma once
/*
 * Page templates: a template text with tags, filled from a variable list.
 *
 * Tags (names bare or in double quotes):
 *   <TMPL_VAR name>                 the variable's text; an unknown variable gives nothing
 *   <TMPL_LOOP name> ... </TMPL_LOOP>  the body once per row of the loop variable
 *   <TMPL_IF name> ... [<TMPL_ELSE> ...] </TMPL_IF>
 *                                   true for a text other than "" and "0", or a loop with rows
 *   <TMPL_INCLUDE file>             another template, a path relative to the including file's
 *                                   folder or a logical absolute path (16 levels at most)
 * Inside a loop a name is looked up in the row first, then in the lists around it. When a
 * list holds a name twice, the later entry counts. Texts are written as they are: escaping
 * is the caller's work.
 *
 * A list owns the loops added to it and a loop the lists added to it; TMPL_free_varlist frees
 * a list with everything below it. The adding functions create the list or loop when given
 * null and return it.
 */

#include <fcgiapp.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TMPL_varlist TMPL_varlist;
typedef struct TMPL_loop TMPL_loop;
/* Output filters; none are defined, so a format list is always null. */
typedef struct TMPL_fmtlist TMPL_fmtlist;

/* Results of the write functions. */
#define TMPL_OK 0
#define TMPL_ERR_FILE 1   /* the template or an included file cannot be read */
#define TMPL_ERR_SYNTAX 2 /* unknown or unbalanced tag, too deep includes */
#define TMPL_ERR_WRITE 3  /* the output could not be written */
#define TMPL_ERR_ARGS 4   /* neither file nor text, or no output */

/* Adds name/value pairs: TMPL_add_var(list, "a", "1", "b", "2", NULL). The argument list ends
 * in a null name (pass NULL or nullptr, never a plain 0); a null value is the empty text. */
TMPL_varlist *TMPL_add_var(TMPL_varlist *list, ...) __attribute__((sentinel));

/* Adds a loop variable; the list takes the loop over (a null loop has no rows). */
TMPL_varlist *TMPL_add_loop(TMPL_varlist *list, const char *name, TMPL_loop *loop);

/* Appends a row to a loop, which takes the list over. */
TMPL_loop *TMPL_add_varlist(TMPL_loop *loop, TMPL_varlist *list);

void TMPL_free_varlist(TMPL_varlist *list);

/* Renders the template file (a logical path) or, when filename is null, the text tmplstr,
 * and writes the result to out in one piece; nothing is written when the template fails.
 * Errors are described on errout when it is not null. TMPL_OK or a TMPL_ERR_ code. */
int TMPL_write(const char *filename, const char *tmplstr, const TMPL_fmtlist *fmtlist,
               const TMPL_varlist *varlist, FILE *out, FILE *errout);

/* As TMPL_write, onto a FastCGI output stream. */
int TMPL_web_write(const char *filename, const char *tmplstr, const TMPL_fmtlist *fmtlist,
                   const TMPL_varlist *varlist, FCGX_Stream *out, FILE *errout);

#ifdef __cplusplus
}
#endif
