// datamigrate: carries the earlier firmware's settings and data files over to the current forms
// and switches stored passwords between plain and enciphered form. Always exits with 0.
#include <cstring>

#include "datamigrate_device.h"
#include "datamigrate_log.h"
#include "datamigrate_password.h"

namespace {

struct Command {
    const char* word;
    bool devicePart;
    bool passwordSwitch;
};

const Command kCommands[] = {
    {"all", true, true},
    {"dev", true, false},
    {"pwd", false, true},
};

}  // namespace

int main(int argc, char* argv[]) {
    run_cmd_log_record logOption{};
    if (run_cmd_parse(&logOption, argc, argv, 0) == 0) run_cmd_log_apply(&logOption);

    if (argc < 2) {
        app_log(DATAMIGRATE_LOG_MODULE, DM_LOG_NORMAL, "Usage: \n#%s [all|dev|pwd]\n", argc > 0 ? argv[0] : "datamigrate");
        return 0;
    }
    for (const Command& command : kCommands) {
        if (std::strcmp(argv[1], command.word) != 0) continue;
        if (command.devicePart) RunDevicePart();
        if (command.passwordSwitch) CPasswordTranslator::Run();
    }
    return 0;
}
