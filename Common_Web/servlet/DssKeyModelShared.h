#pragma once
// Names and reads the parts of the programmable-key model share.
#include <string>

#include "DssKeyModelTypes.h"

namespace dsskeymodel {

// What the page shows for a Meet-Me key's stored access code; posted back it keeps the code.
constexpr const char* kMaskedCode = "******";
// The BLF-list values the key library writes on the page's request.
constexpr const char* kBlfListFile = "/tmp/tmpBLFListValues";

// A phone-wide configuration value as the pages read it (escaped, at most 1023 characters).
std::string ConfigText(const char* key);
// Account 0's value of a per-account key, read the same way.
std::string AccountConfigText(const char* key);

// The number a key has in a change list and in the BLF-list file: expansion keys count from 1.
inline int PublishedNumber(DSSK_MODEL_TYPE model, int index) { return model == DSSK_EXP ? index + 1 : index; }

}  // namespace dsskeymodel
