#pragma once
// The INI copy of a key record that the SIP program reads: "DKtype" (the type), "Value" and "Line".
//   line keys (0) and memory keys (1)  /config/user/ziRazod.ini, [memory<key index + 1>]
//   expansion modules (38, 39, 40)     /config/user/ExtPavo_<expansion index + 1, 14 digits>.cfg,
//                                      [Key<key index>]
// A CR or LF in the value is written as a space, so that a value stays on its line.
#include <string>

#include "DssKeyLogicData.h"

// The file and section of the record's copy; false for a module type without one.
bool DssKeyIni_Location(DSSKEY_MODULE_TYPE type, int keyIndex, int expIndex, std::string& file, std::string& section);

// Writes the record (at its key index) of the module of the type and expansion index; false when
// the module type has no copy, the section cannot be opened ("create section failed") or the
// file cannot be written.
bool DssKeyIni_WriteRecord(DSSKEY_MODULE_TYPE type, int expIndex, const DssKeyLogicData& record);
