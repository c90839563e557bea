// The readers of the presence model: the address book, presence stanzas, roster pushes and vCards,
// and the avatar files.
#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>
#include <vector>

#include "PresenceController.h"
#include "PresenceHelpers.h"
#include "PresenceModel.h"
#include "logsink.h"
#include "orvmsghandler.h"
#include "toolbelt.h"

namespace {

// The file name is appended to this directly, so the closing slash has to stay.
constexpr char kAvatarDir[] = "/tmp/";
// Long enough for subtypes such as "svg+xml", which has 7 characters.
constexpr size_t kMaxExtension = 10;

void notify(MSGID id) { OrvMsgHandler_NotifyApp(false, id, 0, 0); }

// Ids from the address book, presence stanzas and roster pushes all pass through this same
// conversion, so that one contact is found under one map key whichever source named it.
std::string normalised(const std::string& id) { return CommonAPI_StringConvert(id, 1); }

// Callers here ignore the result and look for their root node instead. pugixml answers lookups on
// a missing node with null nodes and empty texts, so the readers can chain them without checking
// each step.
bool parse(pugi::xml_document& document, const std::string& text) {
    return document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
}

// 1 to 10 characters of [A-Za-z0-9+.-], without "..".
bool safe_extension(const std::string& extension) {
    // A slash is not among the permitted characters either, so an extension cannot add a path part
    // to the avatar's file name.
    if (extension.empty() || extension.size() > kMaxExtension || extension.find("..") != std::string::npos) return false;
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    for (char c : extension)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '.' && c != '-') return false;
    return true;
}

// A contact id usable as a file name under /tmp/.
bool safe_id(const std::string& id) { return !id.empty() && id[0] != '.' && id.find('/') == std::string::npos; }

}  // namespace

void CPresenceModel::ReqAddressbookList() {
    app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "CPresenceModel::GetFavoriteList()\n");
    char* answer = nullptr;
    int length = 0;
    // The lock covers only the exchange on the connection. The answer belongs to this method,
    // which parses it after unlocking and frees it at the end.
    m_csConnection.Lock();
    const int rc = xmpp_request(m_pConn, XMPP_REQ_ADDRESSBOOK, &answer, &length);
    m_csConnection.Unlock();
    if (rc != 0 || !answer) {
        app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "Get Favorite error!\n");
    } else {
        app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "Get Favorite success!\n");
        // The first address book has no previous group count to compare with.
        if (m_bAddressBookRead) m_nPreviousGroupCount = static_cast<int>(m_listGroups.size());
        m_bAddressBookRead = true;
        ClearGroups();
        m_nFavoriteCount = 0;
        ParseAddressbookXml(std::string(answer, static_cast<size_t>(length)));
    }
    notify(PRESENCE_LIST_CHANGED);
    free(answer);
}

// Walks iq, query, contact_storage and addressbook, and gives up at the first one that is absent.
// Contacts are read before favourites and groups, because those refer to contacts by address-book
// id and InsertIdToGroupList can resolve only ids already recorded.
void CPresenceModel::ParseAddressbookXml(const std::string& text) {
    pugi::xml_document document;
    parse(document, text);
    const pugi::xml_node iq = document.child("iq");
    if (!iq) return app_log(PRESENCE_LOG_MODULE, LOGSINK_ERROR, "iq node empty!\n");
    const pugi::xml_node query = iq.child("query");
    if (!query) return app_log(PRESENCE_LOG_MODULE, LOGSINK_ERROR, "query node empty!\n");
    const pugi::xml_node storage = query.child("contact_storage");
    if (!storage) return app_log(PRESENCE_LOG_MODULE, LOGSINK_ERROR, "storage node empty!\n");
    const pugi::xml_node book = storage.child("addressbook");
    if (!book) return app_log(PRESENCE_LOG_MODULE, LOGSINK_ERROR, "addressbook node empty!\n");

    // Contacts are taken over only during the initial sign-in phase. Later address books rebuild
    // just the favourites and groups, resolved against the contacts already stored.
    if (m_bIniting.load()) {
        const pugi::xml_node contacts = book.child("contacts");
        if (!contacts) return app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "contacts node empty!\n");
        ReadContacts(contacts);
    }

    // Favourites become an ordinary group named "Favourite", so they count in m_listGroups too.
    // The group is added even when none of its members could be resolved.
    if (const pugi::xml_node favourites = book.child("favourites")) {
        GroupItem group;
        group.strName = "Favourite";
        for (pugi::xml_node favourite : favourites.children("favourite"))
            InsertIdToGroupList(favourite.attribute("id").value(), group.listMembers);
        AppendGroup(group);
        m_nFavoriteCount = static_cast<int>(group.listMembers.size());
    }
    if (const pugi::xml_node groups = book.child("groups")) {
        for (pugi::xml_node node : groups.children("group")) {
            GroupItem group;
            group.strName = node.attribute("display_name").value();
            // A group without a display name is dropped and so does not count in the comparison
            // below.
            if (group.strName.empty()) continue;
            for (pugi::xml_node member : node.children("member"))
                InsertIdToGroupList(member.attribute("id").value(), group.listMembers);
            AppendGroup(group);
        }
    }
    const int count = static_cast<int>(m_listGroups.size());
    // With 3 groups before and 4 now the message goes out; with 4 and 4 it does not, even if names
    // or members differ. The value -1 means there was no earlier address book to compare with.
    if (count != m_nPreviousGroupCount && m_nPreviousGroupCount != -1) notify(PRESENCE_GROUPS_CHANGED);
}

// Stores the contacts of the address book and collects their ids in a single asynchronous job that
// fetches the cards, with this model as its callback.
void CPresenceModel::ReadContacts(const pugi::xml_node& contacts) {
    NS_TA::CPresenceRequestAction* job = TaskAction_CreatePresenceRequestAction();
    job->SetReqType(NS_TA::CPresenceRequestAction::REQ_CARD);
    job->SetExtraInfo(m_pConn, m_pConnInfo);
    job->SetSync(false);
    job->SetRead(true);
    job->SetCallback(this);

    for (pugi::xml_node node = contacts.first_child(); node; node = node.next_sibling("contact")) {
        const std::string addressBookId = node.attribute("id").value();
        PresenceInfo contact;
        // No presence is taken from the address book, so each contact starts as offline.
        contact.eType = PRESENCE_TYPE_OFFLINE;
        // Other elements are held back and appended after the loop, so the communication entries
        // come first in listAttr whatever the order in the document.
        std::list<Attribute> others;
        for (pugi::xml_node child : node.children()) {
            if (child.type() != pugi::node_element) continue;
            const std::string name = child.name();
            const std::string value = child.text().get();
            if (name == "display_name") {
                contact.strName = value;
            } else if (name == "communication") {
                // The jid becomes the contact's id instead of an attribute. Of the remaining
                // types, one containing "phone" gets 2 as its third value, like a sip number, and
                // others get 0.
                const std::string type = child.attribute("type").value();
                if (type == "jid") contact.strContactID = normalised(value);
                else if (type == "sip") contact.listAttr.push_back({"Number", GetSubString(value, ":", "@"), 2});
                else if (!type.empty())
                    contact.listAttr.push_back({type, value, type.find("phone") != std::string::npos ? 2 : 0});
            } else {
                others.push_back({name, value, 0});
            }
        }
        contact.listAttr.splice(contact.listAttr.end(), others);
        // The id is the key for everything that follows, so an entry without a jid is left out.
        if (contact.strContactID.empty()) continue;
        // The user's own entry is recorded here as well, but SetUserPresenceData handles it apart
        // from the contacts.
        if (!addressBookId.empty() && m_mapAddressBookIds.size() < kMaxContacts)
            m_mapAddressBookIds[addressBookId] = contact.strContactID;
        if (IsUserJID(contact.strContactID)) {
            SetUserPresenceData(contact);
        } else if (m_mapContacts.size() < kMaxContacts) {
            // Once the limit is reached a contact is neither stored nor has its card requested.
            PresenceMap_Put(m_mapContacts, contact);
            job->PushPresenceInfo(contact.strContactID);
        }
    }
    if (!TaskAction_ExecAction(job)) app_log(PRESENCE_LOG_MODULE, LOGSINK_ERROR, "card job refused\n");
    TaskAction_DestroyPresenceRequestAction(job);
    // After this read every stored contact counts as changed. The assignment replaces whatever the
    // change map held before.
    m_mapChange = m_mapContacts;
}

// Resolves in two steps: the address-book id gives the contact id, and that contact must be
// stored. If "17" maps to a contact dropped at the limit, the member is skipped, so group lists
// receive only ids found in m_mapContacts at that moment.
void CPresenceModel::InsertIdToGroupList(const std::string& addressBookId, std::list<std::string>& members) {
    auto id = m_mapAddressBookIds.find(addressBookId);
    if (id == m_mapAddressBookIds.end() || !m_mapContacts.count(id->second)) {
        app_log(PRESENCE_LOG_MODULE, LOGSINK_ERROR, "kszAttributeId empty!\n");
        return;
    }
    if (members.size() < kMaxContacts) members.push_back(id->second);
}

// The comparison is exact and case-sensitive; "away" gives 2, while "Away" or an unknown word
// gives PRESENCE_TYPE_NONE.
int CPresenceModel::GetPrensenceTypeByString(const std::string& show) {
    static const struct {
        const char* text;
        int type;
    } kShows[] = {{"chat", 1}, {"away", 2}, {"xa", 3}, {"dnd", 4}, {"", 0}};
    for (const auto& row : kShows)
        if (show == row.text) return row.type;
    return PRESENCE_TYPE_NONE;
}

bool CPresenceModel::ProcessPresenceStream(const std::string& text) {
    app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "Begin ProcessXmlStream\n");
    pugi::xml_document document;
    parse(document, text);
    const pugi::xml_node presence = document.child("presence");
    if (!presence) {
        app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "presence node empty!\n");
        return false;
    }
    const std::string type = presence.attribute("type").value();
    if (type == "error") {
        app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "type attribute(%s) error\n", type.c_str());
        return false;
    }
    const std::string from = presence.attribute("from").value();
    if (from.empty()) {
        app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "from attribute empty!\n");
        return false;
    }
    PresenceInfo contact;
    contact.strContactID = normalised(from.substr(0, from.find('/')));
    if (type == "unavailable") {
        contact.eType = PRESENCE_TYPE_OFFLINE;
    } else {
        if (!presence.first_child()) return false;
        const std::string show = presence.child("show").text().get();
        // A missing or empty show element means online, so the table lookup runs only for a real
        // word.
        contact.eType = show.empty() ? PRESENCE_TYPE_ONLINE : GetPrensenceTypeByString(show);
    }
    if (const pugi::xml_node status = presence.child("status")) contact.strStatus = status.text().get();

    // The entry is looked up here because its signature is the old value that the new one is
    // compared with below. An unknown sender has no entry and causes no avatar message.
    auto stored = m_mapContacts.find(contact.strContactID);
    for (pugi::xml_node x : presence.children("x")) {
        // An x element in this namespace carries the hash of the sender's avatar in photo. A
        // changed hash shows that the picture is outdated without fetching the card.
        if (strcmp(x.attribute("xmlns").value(), "vcard-temp:x:update") != 0) continue;
        const pugi::xml_node photo = x.child("photo");
        if (!photo) {
            app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "Signature is lack strXmlStream(%s)\n",
                    Shown(contact.strContactID));
            contact.strSignature.clear();
            continue;
        }
        contact.strSignature = photo.text().get();
        // Nothing is sent while the card is still pending; ReqContactAvatar clears that flag. The
        // length passed is the id's size plus 1, so the terminating null travels with it.
        if (stored != m_mapContacts.end() && !stored->second.bCardPending &&
            stored->second.strSignature != contact.strSignature)
            OrvMsgHandler_NotifyAppEx(false, PRESENCE_AVATAR_CHANGED, 0, 0,
                                      static_cast<int>(contact.strContactID.size() + 1), contact.strContactID.c_str());
    }
    if (IsFavoriteContact(contact.strContactID)) notify(PRESENCE_LIST_CHANGED);
    AddCommonData(false, contact);
    return true;
}

// Compares each pushed item with the stored contacts: a known one may be renamed or removed, a new
// one is added. Other subscription values change nothing. Every change is also put into the change
// map, and one bad item does not stop the rest.
bool CPresenceModel::RefreshRosterInfo(const std::string& text) {
    app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "Begin RefreshRosterInfo\n");
    pugi::xml_document document;
    parse(document, text);
    const pugi::xml_node iq = document.child("iq");
    const std::string type = iq.attribute("type").value();
    if (!iq || type != "set") {
        app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "type attribute(%s) error!\n", type.c_str());
        return false;
    }
    const pugi::xml_node query = iq.child("query");
    const std::string xmlns = query.attribute("xmlns").value();
    if (!query || xmlns != "jabber:iq:roster") {
        app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "xmls attribute(%s) empty!\n", xmlns.c_str());
        return false;
    }
    if (!query.child("item")) {
        app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "nameitem node empty!\n");
        return false;
    }
    bool changed = false;
    for (pugi::xml_node item : query.children("item")) {
        const pugi::xml_attribute jid = item.attribute("jid");
        const pugi::xml_attribute subscription = item.attribute("subscription");
        if (!jid || !subscription) {
            app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "nameid or subscription node empty!\n");
            continue;
        }
        if (!*jid.value()) {
            app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "nameid node empty!\n");
            continue;
        }
        const std::string id = normalised(jid.value());
        const std::string kind = subscription.value();
        std::string name = item.attribute("name").value();
        if (name.empty()) name = id.substr(0, id.find('@'));
        auto stored = m_mapContacts.find(id);
        if (stored != m_mapContacts.end() && kind == "both") {
            if (name != stored->second.strName) {
                stored->second.strName = name;
                PresenceMap_Put(m_mapChange, stored->second);
                changed = true;
            }
        } else if (stored != m_mapContacts.end() && kind == "remove") {
            // Erasing invalidates the iterator, so the record for the change map is built from the
            // id. Its type PRESENCE_TYPE_NONE marks the contact as gone.
            m_mapContacts.erase(stored);
            PresenceInfo gone;
            gone.strContactID = id;
            gone.eType = PRESENCE_TYPE_NONE;
            PresenceMap_Put(m_mapChange, gone);
            changed = true;
        } else if (stored == m_mapContacts.end() && (kind == "both" || kind == "to")) {
            PresenceInfo contact;
            contact.strContactID = id;
            contact.strName = name;
            // The result is not needed: a contact whose card cannot be read is still added,
            // without a picture.
            ReqContactAvatar(contact);
            contact.eType = PRESENCE_TYPE_ONLINE;
            if (!IsUserJID(id) && m_mapContacts.size() < kMaxContacts) {
                PresenceMap_Put(m_mapContacts, contact);
                PresenceMap_Put(m_mapChange, contact);
                changed = true;
            }
        }
    }
    return changed;
}

int CPresenceModel::ReqContactAvatar(PresenceInfo& contact) {
    if (contact.strContactID.empty()) return 0;
    // Cleared before the request, so a failed fetch does not leave the card marked as pending.
    contact.bCardPending = false;
    char* answer = nullptr;
    int length = 0;
    m_csConnection.Lock();
    const int rc = xmpp_request(m_pConn, XMPP_REQ_VCARD, &answer, &length, contact.strContactID.c_str());
    m_csConnection.Unlock();
    if (rc != 0 || !answer) {
        app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "refresh card error!\n");
        // With the signature empty, the next presence stanza with a photo hash differs from the
        // stored one and ProcessPresenceStream reports the avatar as changed again.
        contact.strSignature.clear();
        free(answer);
        return 0;
    }
    const bool read = ParseCardData(contact, std::string(answer, static_cast<size_t>(length)));
    free(answer);
    return read ? 1 : 0;
}

int CPresenceModel::RefreshAvatar(const std::string& id) {
    app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "CPresenceModel::RefreshAvatar,m_objData.strContactID = %s\n",
            Shown(id));
    if (id.empty()) return 0;
    if (IsUserJID(id)) {
        if (!ReqContactAvatar(m_objLocal)) return 0;
        NotifyOwnChanged();
        return 1;
    }
    // The id is looked up as given, so callers must pass it in the converted form under which
    // contacts are stored.
    auto stored = m_mapContacts.find(id);
    if (stored == m_mapContacts.end()) return 0;
    // Works on the stored entry itself, so its flag, signature and picture change in place. A
    // favourite's list is notified even when the read fails.
    const int read = ReqContactAvatar(stored->second);
    if (IsFavoriteContact(id)) notify(PRESENCE_LIST_CHANGED);
    if (!read) return 0;
    PresenceMap_Put(m_mapChange, stored->second);
    return 1;
}

void CPresenceModel::ReqMyAvatar() {
    app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "CPresenceModel::GetMyAvatar\n");
    char* answer = nullptr;
    int length = 0;
    m_csConnection.Lock();
    const int rc = xmpp_request(m_pConn, XMPP_REQ_VCARD, &answer, &length, m_strUserId.c_str());
    m_csConnection.Unlock();
    if (rc != 0 || !answer) {
        app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "Get MyAvatar error!\n");
        // A failure here drops the user's picture, whereas ReqContactAvatar keeps the picture and
        // drops the signature.
        m_objLocal.strAvatar.clear();
    } else {
        app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "Get MyAvatar success!\n");
        // Set before parsing, because GetAvatar names the file after this id and returns nothing
        // for an empty one.
        m_objLocal.strContactID = m_strUserId;
        if (ParseCardData(m_objLocal, std::string(answer, static_cast<size_t>(length)))) notify(PRESENCE_ALL_REFRESH);
    }
    free(answer);
}

// True means that a vCard was found, not that it had a picture. Without an image type strAvatar
// keeps its old value.
bool CPresenceModel::ParseCardData(PresenceInfo& contact, const std::string& text) {
    pugi::xml_document document;
    parse(document, text);
    const pugi::xml_node iq = document.child("iq");
    if (!iq) {
        app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "nameiq node empty!\n");
        return false;
    }
    const pugi::xml_node card = iq.child("vCard");
    if (!card) {
        app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "vCard node empty!\n");
        return false;
    }
    const pugi::xml_node type = card.child("PHOTO").child("TYPE");
    const std::string picture = type.text().get();
    // At least 7 characters means that something follows "image/": "image/png" gives the extension
    // "png", while a bare "image/" is passed over.
    if (picture.size() >= 7 && picture.compare(0, 6, "image/") == 0) {
        // BINVAL is searched among the siblings after TYPE. If it is empty, GetAvatar returns an
        // empty name and strAvatar is cleared.
        const std::string data = type.next_sibling("BINVAL").text().get();
        if (data.empty()) app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "BINVAL empty!\n");
        contact.strAvatar = GetAvatar(data, contact.strContactID, picture.substr(6));
    }
    return true;
}

std::string CPresenceModel::GetAvatar(const std::string& data, const std::string& id, const std::string& extension) {
    if (data.empty() || id.empty() || extension.empty()) return "";
    if (!safe_id(id) || !safe_extension(extension)) {
        app_log(PRESENCE_LOG_MODULE, LOGSINK_WARNING, "avatar name refused\n");
        return "";
    }
    // A copy is made because remove_newline edits the text in place; n is the length that remains.
    std::vector<char> text(data.begin(), data.end());
    const int n = remove_newline(text.data(), static_cast<int>(text.size()));
    // The decode writes up to three bytes per four characters, whatever the padding says.
    if (base64_decoded_len(text.data(), n) > kAvatarMax || n / 4 * 3 > kAvatarMax + 2) {
        app_log(PRESENCE_LOG_MODULE, LOGSINK_WARNING, "out buffer too small, need expaneded\n");
        return "";
    }
    // This limit applies to the undecoded text with its newlines and is the tighter one: 32768
    // characters decode to at most 32768 / 4 * 3 = 24576 bytes.
    if (data.size() > static_cast<size_t>(kAvatarMax)) {
        app_log(PRESENCE_LOG_MODULE, LOGSINK_WARNING, "Avatar data is too large!\n");
        return "";
    }
    std::vector<unsigned char> picture(static_cast<size_t>(kAvatarMax) + 3);
    const int size = base64_decode(text.data(), n, picture.data());
    if (size < 0) {
        app_log(PRESENCE_LOG_MODULE, LOGSINK_WARNING, "avatar data is not base64\n");
        return "";
    }
    const std::string name = id + "." + extension;
    // A short write counts as a failure. On success the caller gets the name without the
    // directory.
    if (file_write((kAvatarDir + name).c_str(), picture.data(), size) != size) return "";
    return name;
}
