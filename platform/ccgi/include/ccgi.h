#pragma once
/*
 * CGI variable lists and request bodies of the web container, over the FastCGI kit's streams.
 *
 * A variable list maps names to one or more texts in the order they were added. Texts handed
 * out stay valid until the list is freed; the value arrays of CGI_lookup_all until the list
 * changes. Every function accepts a null list where it reads one (and finds nothing); the
 * adding functions create the list when given null and return it. A list holds at most
 * CGI_MAX_VALUES values; further ones are dropped.
 *
 * The body of a request is read through a CGI_input over the request's input stream, never
 * beyond the declared content length:
 * - CGI_get_post parses an application/x-www-form-urlencoded body of at most
 *   CGI_MAX_FORM_BODY bytes and keeps its bytes, which a later CGI_readblock replays first.
 *   Other bodies, and larger ones, stay unread in the stream. A body that ends before its
 *   declared length adds no values.
 * - CGI_fileupload and CGI_fileupload_data read a multipart/form-data body (RFC 7578) as a
 *   stream, so a large file is never held in memory.
 * - CGI_readblock hands out raw body bytes.
 */

#include <fcgiapp.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CGI_varlist CGI_varlist;
typedef struct CGI_input CGI_input;

#define CGI_MAX_VALUES 4096
#define CGI_MAX_FORM_BODY (1024 * 1024)
/* A multipart form field longer than this is dropped. */
#define CGI_MAX_FIELD_SIZE (64 * 1024)
/* File parts of one body stored at most; later ones are skipped. */
#define CGI_MAX_UPLOAD_FILES 16

/* A reader of the request body on `in` of `content_length` bytes (negative counts as 0). */
CGI_input *CGI_input_new(FCGX_Stream *in, long content_length);
void CGI_input_free(CGI_input *input);

/* Adds one value under name (null name: nothing; null value: the empty text). */
CGI_varlist *CGI_add_var(CGI_varlist *v, const char *name, const char *value);

/* Adds the pairs of a query text "a=1&b=x+y%21": '+' is a blank, %XX a byte (a malformed
 * escape stays as it is), a piece without '=' has the empty value, empty pieces are skipped. */
CGI_varlist *CGI_decode_query(CGI_varlist *v, const char *query);

/* Adds the cookies of a Cookie header text "a=1; b=2": names and values trimmed of blanks,
 * a value in double quotes without them, not percent-decoded; a piece without '=' is skipped. */
CGI_varlist *CGI_get_cookie(CGI_varlist *v, const char *cookies);

/* Adds the pairs of an urlencoded body (see above); any other body is left unread. */
CGI_varlist *CGI_get_post(CGI_varlist *v, CGI_input *input, const char *content_type);

/* The first value of name, or null. */
const char *CGI_lookup(const CGI_varlist *v, const char *name);

/* All values of name in order, ending in a null pointer; null when name has none. */
const char **CGI_lookup_all(const CGI_varlist *v, const char *name);

/* The number of values in the list. */
int CGI_count_values(const CGI_varlist *v);

void CGI_free_varlist(CGI_varlist *v);

/*
 * Reads a multipart/form-data body. Each file part is written to a new file made with
 * mkstemp from `pattern`, a logical path ending in "XXXXXX" (through the path root); its field
 * gets two values: the logical path of that file, then the file name the browser sent, which
 * serves only as a value and never builds a path. A file field without a file name (no file
 * chosen) is skipped. Other parts become fields with their content as the value. A part that
 * cannot be stored whole (file not created or not written, the body ends inside it) leaves no
 * file and no value; an ended body stops the reading. Returns a new list of what was stored,
 * or null when the content type is not multipart/form-data with a boundary. The caller owns
 * the stored files.
 */
CGI_varlist *CGI_fileupload(CGI_input *input, const char *content_type, const char *pattern);

/*
 * As CGI_fileupload, but the file parts are stored one after the other into buf (size bytes)
 * and each file field gets one value, the browser's file name; a file part that does not fit
 * whole into the rest of buf is dropped. *count receives the number of bytes stored.
 */
CGI_varlist *CGI_fileupload_data(CGI_input *input, const char *content_type, char *buf,
                                 unsigned long size, unsigned long *count);

/* Reads up to size raw body bytes into buf, the bytes kept by CGI_get_post first; waits for
 * them as fread does. The number read, 0 at the end of the body, -1 on a null argument. */
long CGI_readblock(CGI_input *input, char *buf, unsigned long size);

#ifdef __cplusplus
}
#endif
