// Configuration reads of the programmable-key model.
#include "DssKeyModelShared.h"

#include "WebConfigTable.h"

namespace dsskeymodel {

// The buffer starts out empty, so a read that fills in nothing gives an empty string.
std::string ConfigText(const char* key) {
    char text[kConfigValueSize] = "";
    readConfigOperate(FILETYPE_PHONE, key, text, 0);
    return text;
}

std::string AccountConfigText(const char* key) {
    char text[kConfigValueSize] = "";
    readConfigOperate(FILETYPE_ACCOUNT, key, text, 0);
    return text;
}

}  // namespace dsskeymodel
