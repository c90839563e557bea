// Another process of the phone for the store's tests; prints one line per result.
//
//   knobstore_peer get KEY                        configParser_GetConfigString
//   knobstore_peer set KEY VALUE [KEY VALUE ...]  configParser_SetConfigString of each pair, in order
//   knobstore_peer read PATH SECTION KEY          profileGetString of the file; "<none>" when missing
#include <cstdio>
#include <cstring>

#include "knobstore.h"
#include "orv_profile.h"
#include "orv_trace.h"

int main(int argc, char** argv) {
    orvx_set_trace_sink([](orvx_trace_kind, const char*) {});  // the output holds the results only
    if (argc == 3 && std::strcmp(argv[1], "get") == 0) {
        std::printf("%s\n", configParser_GetConfigString(argv[2]).c_str());
        return 0;
    }
    if (argc >= 4 && argc % 2 == 0 && std::strcmp(argv[1], "set") == 0) {
        for (int i = 2; i < argc; i += 2) std::printf("%d\n", configParser_SetConfigString(argv[i], argv[i + 1]));
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "read") == 0) {
        char value[1024] = "<none>";
        if (_HPROFILE_* profile = profileOpen(argv[2])) {
            profileGetString(profile, argv[3], argv[4], value, sizeof value, "<none>");
            profileClose(profile);
        }
        std::printf("%s\n", value);
        return 0;
    }
    std::fprintf(stderr, "usage: knobstore_peer get KEY | set KEY VALUE... | read PATH SECTION KEY\n");
    return 2;
}
