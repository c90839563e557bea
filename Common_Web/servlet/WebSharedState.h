#pragma once
// State the pages share with other processes: the contact-update mark, an ini file in /tmp,
// and short texts in named objects (the upgrade page's progress).
#include "ORVLib/_chString.h"

// Sets the contact-update mark's type to 0, when the mark file exists.
void SetDefalutUpdate();
// The mark's type into `type`; true when it is above 0. False (type untouched) without the file.
bool IsContactNeedUpdate(int& type);

// Puts text into the named object `name` of `size` bytes (made when missing), cut to size - 1
// characters and terminated, under the system-wide named-object mutex.
void writeShareText(const char* name, const char* text, int size);
// The text of the named object `name`, "" when no process has made it.
ORV_StringHelper::chReferenceStringT<char> readShareText(const char* name);
