// Recording of the placeholders that the phone application's start-up calls, and of the stand-ins'
// journal, in the recorder's one ordered list (see logic_stub_recorder.h).
#include "ActionURStubs.h"
#include "CallLogStubs.h"
#include "DirectoryStubs.h"
#include "MenuStubs.h"
#include "QuickSetupStubs.h"
#include "SettingStubs.h"
#include "SuperSearchStubs.h"
#include "hotDeskingStubs.h"
#include "logic_stub_recorder_internal.h"
#include "stubjournal.h"

namespace support::logic_stubs {
namespace {

void called(const char* name) { record(name, "", 0, 0); }

// The answers are the placeholders' own: every start that reports a result reports failure.
template <class Result>
Result failed(const char* name) {
    called(name);
    return Result();
}

// A stand-in's journal entry: its first text field, its first two number fields. The Bluetooth
// service is called from the Bluetooth manager's own thread at its own pace: tests read its calls
// from the journal.
void journaled(const stubjournal::Entry& entry) {
    if (entry.component == "radiopair") return;
    std::string text;
    intptr_t numbers[2] = {0, 0};
    size_t count = 0;
    for (const stubjournal::Field& field : entry.fields) {
        if (!field.number && text.empty())
            text = field.value;
        else if (field.number && count < 2)
            numbers[count++] = static_cast<intptr_t>(std::stoll(field.value));
    }
    record(entry.call.c_str(), text, numbers[0], numbers[1]);
}

}  // namespace

void install_startup_hooks() {
    actionur_stub_hooks()->init = [] { return failed<bool>("ActionUr_Init"); };
    actionur_stub_hooks()->final = [] { called("ActionUr_Final"); };
    // The web roles' user names stay those of the configuration.
    const auto user_display_name = setting_stub_hooks()->user_display_name;
    *setting_stub_hooks() = {
        [] { called("Setting_RegisterMessage"); },
        [] { called("Setting_UnRegisterMessage"); },
        [] { called("Setting_Init"); },
        [] { called("Setting_Final"); },
        [](ESettingDefaultIconType type, const std::string& path) { record("Setting_SetDefaultIcon", path, type, 0); },
        []() -> std::string {
            called("CLanguageController::GetCurrentLanguage");
            return "English";
        },
        account_unread,
        total_unread,
        user_display_name};
    calllog_stub_hooks()->register_message = [] { return failed<int>("CallLog_RegisterMessage"); };
    calllog_stub_hooks()->set_default_icon = [](ECallLogDefaultIconType type, const std::string& path) {
        record("CallLog_SetDefaultIcon", path, type, 0);
    };
    *supersearch_stub_hooks() = {[] { return failed<int>("SuperSearch_PreInit"); }};
    *menu_stub_hooks() = {
        [](EMenuDefaultIconType type, const std::string& path) { record("Menu_SetDefaultIcon", path, type, 0); },
        [](const std::string& action) -> std::string {
            record("CMenuController::GetTitleByClickAction", action, 0, 0);
            return "";
        },
        enter_page_by_type,
        index_by_page_enum,
        do_menu_action};
    *zero_stub_hooks() = {[](bool launched) { record("zero_Enter", "", launched ? 1 : 0, 0); }};
    *hotdesking_stub_hooks() = {[] { called("hotDesking_Init"); }};
    stubjournal::set_observer(&journaled);
}

void uninstall_startup_hooks() {
    stubjournal::set_observer(nullptr);
    setting_stub_reset_hooks();
    directory_stub_reset_hooks();
    calllog_stub_reset_hooks();
    supersearch_stub_reset_hooks();
    menu_stub_reset_hooks();
    zero_stub_reset_hooks();
    hotdesking_stub_reset_hooks();
}

}  // namespace support::logic_stubs
