#include "ua/sipua_config.h"

int sipua_cfg_use_23_as_pound() {
    // The setting's default until the system settings are read.
    return 1;
}
