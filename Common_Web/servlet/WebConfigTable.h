#pragma once
// Configuration-key tables: one name is the configuration key, the template variable that
// shows its value and the request parameter that carries a new value. Values reach a page
// cut to 1023 characters and HTML-escaped.
#include <cstddef>
#include <string>

#include "HttpRequest.h"
#include "ctemplate.h"

// Phone-wide keys, or per-account keys stored under configParser_GetAccountConfigName(key,
// account) while the variable and the parameter keep the plain name.
enum FILETYPE { FILETYPE_PHONE = 0, FILETYPE_ACCOUNT = 1 };
// showString: SHOWTYPE_END ends the text with "$".
enum SHOWTYPE { SHOWTYPE_PLAIN = 0, SHOWTYPE_END = 1 };

// Size of a buffer that holds any value for a page (readConfigOperate's buffer form).
constexpr std::size_t kConfigValueSize = 1024;

// Adds key = value for each non-null key of the table; the list (null for a null table, the
// list unchanged for a count below 1).
TMPL_varlist* readConfigOperate(FILETYPE type, const char* const* keys, int count, TMPL_varlist* list, int account);
// Copies the value into `out` (kConfigValueSize bytes), cut before an entity that would not fit.
void readConfigOperate(FILETYPE type, const char* key, char* out, int account);
// Adds key = value; the list, or null for a null key.
TMPL_varlist* readConfigOperate(FILETYPE type, const char* key, TMPL_varlist* list, int account);
// The same; the character is not used.
TMPL_varlist* readConfigOperate(FILETYPE type, const char* key, TMPL_varlist* list, char quote, int account);

// Stores the parameter of each non-null key that the request has. 1 when a store changed a
// value, else 0; -1 for a null table or request. A value holding CR or LF is not stored.
int writeConfigOperate(FILETYPE type, const char* const* keys, int count, HttpRequest* request, int account);
// Stores one value; the store's result (nonzero for a change), -1 for a null argument or a
// value holding CR or LF.
int writeConfigOperate(FILETYPE type, const char* key, const char* value, int account);
// Stores the request parameter of that name; the store's result, -1 when it is missing.
int writeConfigOperate(FILETYPE type, const char* key, HttpRequest* request, int account);

// Appends "key=value" of each non-null phone-wide key, joined by "&", values cut to 15
// characters; the last key's pair ends in "$" for SHOWTYPE_END.
void showString(SHOWTYPE type, const char* const* keys, int count, std::string& out);
