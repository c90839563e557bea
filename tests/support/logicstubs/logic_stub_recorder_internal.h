#pragma once
// Shared pieces of the placeholders' recording double.
#include <cstdint>
#include <string>

namespace support::logic_stubs {

// Adds a call to the recorder's ordered list.
void record(const char* name, const std::string& text, intptr_t first, intptr_t second);

// Answer of Setting_GetAccountUnRead, and of Setting_GetTotalUnReadMessage (the sum).
int account_unread(int account);
int total_unread();
// The menu controller's page calls and actions, recorded with their answers.
bool enter_page_by_type(int type, int index, bool flag);
int index_by_page_enum(int pageEnum);
void do_menu_action(const std::string& action);

// The placeholders that the phone application's start-up calls, and the stand-ins' journal.
void install_startup_hooks();
void uninstall_startup_hooks();

}  // namespace support::logic_stubs
