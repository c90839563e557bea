// The image tables of the phone application and their registration.
#include "GuiImageRegistrars.h"

#include <initializer_list>
#include <string>

#include "CallLogInterface.h"
#include "CommonUnitsInterface.h"
#include "DirectoryInterface.h"
#include "MenuInterface.h"
#include "SettingInterface.h"
#include "XmlBrowserInterface.h"
#include "guikernel_style.h"

namespace {

// Gives the phone's libraries the paths of their fixed images. Six registrars pair a library's
// setter with a folder and a table and pass them to register_icons, which joins folder and file
// name and calls the setter once per entry. The style images go to myPxCache by number, in a loop
// of their own. No file is opened or checked here, so a misspelt name raises no error at this
// point. The functions keep no state between calls. kCommonTheme and the subfolder texts end in a
// slash because the joining adds none.
constexpr char kCommonTheme[] = "/phone/resource/theme/MerlinImage/common/";

// An aggregate, so a table can write its entries as brace pairs in member order: type first, then
// file.
template <class IconType>
struct Icon {
    IconType type;
    // Points to a string literal in the table and is read only while the joined path is built.
    const char* file;  // below the table's folder
};

// Hands each entry's full path to the library, in table order.
template <class IconType>
void register_icons(void (*set_default_icon)(IconType, const std::string&), const std::string& folder,
                    std::initializer_list<Icon<IconType>> table) {
    // The list's backing array lives until the registrar's call ends, so the entries can be walked
    // by reference without copying them.
    for (const Icon<IconType>& icon : table) {
        // The text is destroyed at the end of each pass and the setter receives it by const
        // reference, so a setter that wants to keep the path has to copy it.
        const std::string path = folder + icon.file;
        set_default_icon(icon.type, path);
    }
}

}  // namespace

// Runs before the application object exists. Building QString paths needs no application, but a
// QPixmap does, so none may be created here.
void RegisterStyleImages() {
    // Each index appears once, so the order of the rows does not matter; 4, 5 and 10 to 13 are not
    // set here.
    const struct {
        int index;
        const char* file;
    } table[] = {
        {1, "arrows/combox_icon.png"},  {15, "widget/option_background.png"}, {16, "widget/option_selected.png"},
        {2, "widget/radio_on.png"},     {3, "widget/radio_off.png"},          {14, "menu/menu_cover.png"},
        {7, "arrows/scroll_up.png"},    {8, "arrows/scroll_down.png"},        {6, "scroll/scroll_bar.png"},
        {9, "scroll/scroll_block.png"},
    };
    for (const auto& image : table) {
        // The prefix becomes a QString first because two plain character arrays cannot be added.
        const QString path = QString(kCommonTheme) + image.file;
        myPxCache::RegisterImage(image.index, path);
    }
}

// The prefix is wrapped in std::string so that the subfolder can be appended. The first entry
// becomes /phone/resource/theme/MerlinImage/common/general/message_in_unread.png.
void RegisterSettingDefaultIcons() {
    register_icons<ESettingDefaultIconType>(&Setting_SetDefaultIcon, std::string(kCommonTheme) + "general/",
                                            {{SETTING_ICON_MESSAGE_IN_UNREAD, "message_in_unread.png"},
                                             {SETTING_ICON_MESSAGE_IN_READ, "message_in_read.png"},
                                             {SETTING_ICON_MESSAGE_OUT_DRAFT, "message_out_draft.png"},
                                             {SETTING_ICON_MESSAGE_OUT_SENDING, "message_out_sending.png"},
                                             {SETTING_ICON_MESSAGE_OUT_SENT, "message_out_sent.png"}});
}

// Start-up calls this before CallLog_RegisterMessage. The files come from the icon/ subfolder.
void RegisterCallLogDefaultIcons() {
    register_icons<ECallLogDefaultIconType>(&CallLog_SetDefaultIcon, std::string(kCommonTheme) + "icon/",
                                            {{CALLLOG_ICON_OUTGOING, "call_out.png"},
                                             {CALLLOG_ICON_MISSED, "missedcall_big.png"},
                                             {CALLLOG_ICON_INCOMING, "call_in.png"},
                                             {CALLLOG_ICON_FORWARDED, "forward_big.png"}});
}

// Shares the contacts/ subfolder with the common units registrar, so moving that folder means
// changing both.
void RegisterDirectoryDefaultIcons() {
    register_icons<EDirectoryDefaultIconType>(&Directory_SetDefaultIcon, std::string(kCommonTheme) + "contacts/",
                                              {{DIRECTORY_ICON_CONTACT, "contact_icon.png"},
                                               {DIRECTORY_ICON_GROUP, "contact_group.png"},
                                               {DIRECTORY_ICON_DEFAULT_PHOTO, "default_photo.png"}});
}

// Start-up calls this twice, before CommonUnits_Init and again after CallCompletion_Init. Both
// calls hand over the same path, so the function has to stay repeatable.
void RegisterCommonUnitsDefaultIcons() {
    register_icons<ECommonUnitsDefaultIconType>(&CommonUnits_SetDefaultIcon, std::string(kCommonTheme) + "contacts/",
                                                {{CU_ICON_CONTACT_IMAGE, "default_contact_image.png"}});
}

// These files lie outside kCommonTheme, so a change of the theme path leaves them where they are.
// Start-up calls this after xmlbrowser_Init.
void RegisterXmlBrowserDefaultIcons() {
    // Full paths: the last entry is the empty text, not a file of a folder.
    register_icons<EXMLBrowserDefaultIconType>(&xmlbrowser_SetDefaultIcon, "",
                                               {{XB_ICON_FORWARD, "/phone/resource/xml_pic/FWD-Icon.png"},
                                                {XB_ICON_DND, "/phone/resource/xml_pic/DND.png"},
                                                {XB_ICON_TEXT_MESSAGE, "/phone/resource/xml_pic/TextMessage.png"},
                                                {XB_ICON_NOTE, "/phone/resource/xml_pic/note.png"},
                                                {XB_ICON_WARNING, "/phone/resource/xml_pic/warning.png"},
                                                {XB_ICON_NONE, ""}});
}

// The two network directory types share one file, as do the two network call log types, so
// replacing either picture changes both entries.
void RegisterMenuDefaultIcons() {
    register_icons<EMenuDefaultIconType>(&Menu_SetDefaultIcon, std::string(kCommonTheme) + "menu/",
                                         {{MENU_ICON_LOCAL_DIRECTORY, "menu_local_directory.png"},
                                          {MENU_ICON_XML_PHONEBOOK, "menu_xmlphonebook.png"},
                                          {MENU_ICON_NETWORK_DIRECTORY, "menu_broadsoft_directory.png"},
                                          {MENU_ICON_LDAP_PHONEBOOK, "menu_ldap_phonebook.png"},
                                          {MENU_ICON_UC_CONTACT, "menu_uc_contact.png"},
                                          {MENU_ICON_LOCAL_CALL_LOG, "menu_local_call_log.png"},
                                          {MENU_ICON_NETWORK_CALL_LOG, "menu_broadsoft_call_log.png"},
                                          {MENU_ICON_CALL_FORWARD, "menu_call_forward.png"},
                                          {MENU_ICON_CALL_WAITING, "menu_call_waiting.png"},
                                          {MENU_ICON_AUTO_ANSWER, "menu_aa.png"},
                                          {MENU_ICON_DSS_KEY, "menu_dss.png"},
                                          {MENU_ICON_DND, "menu_dnd.png"},
                                          {MENU_ICON_INTERCOM, "menu_intercom.png"},
                                          {MENU_ICON_ANONYMOUS, "menu_anonymous.png"},
                                          {MENU_ICON_ADVANCED, "menu_advanced.png"},
                                          {MENU_ICON_NETWORK_DIRECTORY_2, "menu_broadsoft_directory.png"},
                                          {MENU_ICON_NETWORK_CALL_LOG_2, "menu_broadsoft_call_log.png"},
                                          {MENU_ICON_FOLDER, ""}});
}
