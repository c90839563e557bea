// Placeholders of the functions of the common units (see CommonUnitsStubs.h).
#include "CommonUnitsStubs.h"

namespace {

void placeholder_bluetooth_init() {}
bool placeholder_allowed(void*) { return true; }
void placeholder_autop_code_init() {}
int placeholder_no_code(const std::string&) { return -1; }

constexpr commonunits_stub_hooks_t kPlaceholders = {placeholder_bluetooth_init, placeholder_allowed,
                                                    placeholder_autop_code_init, placeholder_no_code};
commonunits_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

commonunits_stub_hooks_t* commonunits_stub_hooks() { return &g_hooks; }
void commonunits_stub_reset_hooks() { g_hooks = kPlaceholders; }

void Bluetooth_Init() { g_hooks.bluetooth_init(); }
bool accessCtr_Process(void* msg) { return g_hooks.access_process(msg); }

void CAutoPCodePaser::Init() { g_hooks.autop_code_init(); }
int CAutoPCodePaser::MatchAutoProvisionPrefix(const std::string& text) { return g_hooks.match_autop_prefix(text); }

CAutoPCodePaser* GetParserInstance() {
    static CAutoPCodePaser parser;
    return &parser;
}
