// Remote-control words; remote-control commands and XML pushes are refused and logged.
#include "WebActionURI.h"

#include <cstring>

#include "pagelog.h"

namespace {

// No word is the beginning of another, so at most one can match. The longest, "redirectcall",
// needs 12 characters and a terminator, which is kURITypeSize; a longer word needs a larger size
// there.
constexpr const char* kRemoteWords[] = {"key", "number", "phonecfg", "redirectcall", "forward", "Server"};

}  // namespace

char* getURIType(const char* command, char* type) {
    if (type == nullptr) return nullptr;
    type[0] = '\0';
    if (command == nullptr) return type;
    for (const char* word : kRemoteWords) {
        // Only the beginning is compared, case-sensitively: "key=OK" gives "key".
        if (std::strncmp(command, word, std::strlen(word)) == 0) {
            std::strcpy(type, word);
            break;
        }
    }
    return type;
}

int proccessActionURI(HttpRequest* request, HttpResponse* response, char* type) {
    WebDebug::warn("proccessActionURI() %s: remote control is not available", type != nullptr ? type : "");
    return 0;
}

int ProcessPushXml(HttpRequest* request, bool fromForm) {
    WebDebug::warn("pushXML() XML push is not available");
    return 0;
}
