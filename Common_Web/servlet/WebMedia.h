#pragma once
// Media choices of the pages (ring tones, wallpapers, contact pictures) as template loops,
// picture formats and the scaling of an uploaded contact picture.
//
// A loop row: "selValue" (what the choice posts back and the settings store: group ":" name,
// or the bare name without groups), "selName" (the text shown) and, where a current value is
// given, "selected" ("selected" or ""). Names and values are escaped for the page.
#include <list>
#include <string>

#include "ctemplate.h"

// The ring list a page asks for.
enum RING_OPERATOR_TYPE {
    RING_OPERATOR_ACCOUNT = 1,      // "Common" first: the account uses the phone's ring
    RING_OPERATOR_CONTACT = 2,      // "Auto" and the default ring first
    RING_OPERATOR_PHONE_NUMBER = 3, // the default ring first; the current value is a ring number
    RING_OPERATOR_PHONE_NAME = 4,   // the default ring first; the current value is a name (any other kind too)
};

// Appends a row per non-empty name: selValue group ":" name (the name alone without a group,
// 255 characters at most), selName the name, and with a current value "selected" when selValue
// equals it.
void AddPrefixLoop(TMPL_loop*& loop, std::list<std::string>& files, const char* group, char* current);
// Appends a row per non-empty name: "selected" when the name equals current, selValue group
// ":" name (the name alone without a group and for "Common" and "Auto"), selName the name
// ("Default.wav" for the default ring).
void AddRingToneLoop(TMPL_loop*& loop, std::list<std::string>& files, const char* current, const char* group);

// The wallpapers in the groups "Default", "Resource" (system) and "Config" (user), the last
// two sorted; null for a null current value.
TMPL_loop* GetWallpaperLoop(char* current);
// The contact pictures in the groups "Default", "Resource" and "Config", in folder order.
TMPL_loop* GetPhotoLoop();
// The ring tones of the kind's list, the system and the user rings (each sorted), in the groups
// "Default", "Resource" and "Config" with `withGroups`; the row whose name is that of current
// (after its last "/" or ":") is selected.
TMPL_loop* GetRingToneLoop(const char* current, RING_OPERATOR_TYPE kind, bool withGroups);

// The rings in the order their numbers count them (kind RING_OPERATOR_PHONE_NUMBER): the default
// ring (0), then the system rings and the user rings, each sorted (1 onwards).
std::list<std::string> GetNumberedRingTones();

// Sorts by bytes, ascending or descending; a null list is left alone.
void sortStringListByName(std::list<std::string>* list, bool ascending);

// The picture type of a file's first 8 bytes: 1 BMP, 2 JPEG, 3 PNG, 0 anything else.
int GetImageTypeByData(const unsigned char* data);

// Scales the uploaded picture `source` to 126 x 126 into the user's contact pictures as
// `name` (a plain file name; one naming a folder is refused) with /phone/scripts/imageScale.sh,
// removes `source`, and returns the script's result: 1 done, 2 too many pixels, 0 when it left
// no result, anything else a failure.
int ProcessUserPhoto(std::string& source, std::string& name);
