#pragma once
// Helpers every page uses: the call-in-progress check, the variables each template gets, the
// web roles and the HTML escaping of texts that reach a page.
#include <cstddef>
#include <string>

#include "HttpResponse.h"
#include "ctemplate.h"

// Asks the phone application whether a call is in progress. If one is, the response shows the
// notice "setTimeout$notice$Talking, Please wait..." and the caller writes nothing more.
bool IsInTalking(HttpResponse* response);

// Adds "devtypeInfo", the configured login note (127 characters at most); the list.
TMPL_varlist* AddDevType(TMPL_varlist* list);
// Adds "supportTR069" = "true"; the list.
TMPL_varlist* GetTR069Supported(TMPL_varlist* list);

// Role words of the web users and the size of the buffers that hold a role or a user name.
constexpr const char* kRoleAdmin = "admin";
constexpr const char* kRoleVar = "var";
constexpr const char* kRoleUser = "user";
constexpr std::size_t kUserNameSize = 64;

// The rank of a role word: "user" 0, "var" 1, "admin" 2. Anything else, a missing role
// included, ranks as "user".
int RoleRank(const char* role);

// What a role may do with a page or item whose level text is `level`: its first digit is the
// lowest rank that sees it, its second the number of ranks from there that may only read it
// (each digit taken as at most 2, a missing one or one after a non-digit as 0). The admin may
// always write.
enum class ItemAccess { Hidden, ReadOnly, Writable };
ItemAccess AccessByLevel(const std::string& level, int rank);

// Writes the role ("admin", "var" or "user") whose configured user name equals `name`, the
// first in that order; leaves `identity` (kUserNameSize bytes) as it is when none does.
void GetIdentityByName(const char* name, char* identity);
// Writes the configured user name of a role, escaped for a page and cut to fit `name`
// (kUserNameSize bytes); any other identity leaves `name` as it is.
void GetNameByIdentity(char* name, const char* identity);
// The configured user name of a role as it is stored (63 characters at most); "" for any other
// identity.
std::string UserNameOfIdentity(const char* identity);

// Escapes for HTML: "&" first, then "<", ">" and the double quote; the text grows as needed.
void ReplaceSpecailStrs(std::string& text);

// Copies an escaped text into a buffer of `size` bytes, cut before an entity that would not
// fit whole; the buffer always ends in a null character.
void CopyEscapedText(const std::string& text, char* out, std::size_t size);
