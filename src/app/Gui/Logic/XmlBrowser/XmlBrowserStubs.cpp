// Placeholders of the screen objects (see XmlBrowserStubs.h).
#include "XmlBrowserStubs.h"

#include "ElementManager.h"
#include "ElementStatus.h"

namespace {

// Routes the screen object methods through a table of function pointers that starts with
// placeholders answering false or doing nothing. The table is one mutable global, so an entry
// replaced through xmlbrowser_stub_hooks takes effect on the next call, until the reset copies the
// constant table back.
bool nothing_created(int, int, void*) { return false; }
void nothing_to_delete() {}
bool no_object(int, XB_ACTION_TYPE, void*) { return false; }
bool nothing_shown(XMLLogicToUIData&) { return false; }
bool no_status_timer(unsigned) { return false; }

constexpr xmlbrowser_stub_hooks_t kPlaceholders = {nothing_created, nothing_to_delete, no_object, nothing_shown,
                                                   no_status_timer};
xmlbrowser_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

xmlbrowser_stub_hooks_t* xmlbrowser_stub_hooks() { return &g_hooks; }
void xmlbrowser_stub_reset_hooks() { g_hooks = kPlaceholders; }

// Entries are called without a null test, so a replaced one must point to a function.
bool CElementManager::OnLoadFile(int option, int id, void* data) { return g_hooks.on_load_file(option, id, data); }
void CElementManager::DeleteAllElement() { g_hooks.delete_all_element(); }
bool CElementManager::OnAction(int id, XB_ACTION_TYPE action, void* data) { return g_hooks.on_action(id, action, data); }
bool CElementManager::GetToUIData(XMLLogicToUIData& data) { return g_hooks.get_to_ui_data(data); }
bool CElementStatus::OnTimer(unsigned id) { return g_hooks.status_on_timer(id); }
