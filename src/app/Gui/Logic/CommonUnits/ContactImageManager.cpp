// The contact images.
#include "CommonUnitsLog.h"
#include "MediaFiles.h"
#include "orv_file.h"
#include "orvmsghandler.h"
#include "toolbelt.h"

namespace NS_CU {
namespace {

// Keeps the contact images in a media list whose entries carry a sort prefix in front of the path.
// MyInit loads the list and registers for configuration changes; a change of the contact photos
// then loads it again through OnMessage. The default image's path is fetched once at construction,
// handed to each load and refused for removal.
constexpr MediaListKind kContactImageKind = {"contact_image_file_list.xml", "RootContactImage",
                                             "phone/resource/sysdata/contact-image/",
                                             "phone/resource/vardata/contact-image/", "data/userdata/contact-image/"};

}  // namespace

CInstanceHolder<CContactImageManager> CContactImageManager::m_pInst;

CContactImageManager* CContactImageManager::GetInstance() { return m_pInst.Get(); }

CContactImageManager* CContactImageManager::Existing() { return m_pInst.Peek(); }

void CContactImageManager::ReleaseInstance() { m_pInst.Release(); }

CContactImageManager::CContactImageManager()
    : m_list(kContactImageKind), m_strDefault(CommonUnits_GetDefaultIcon(CU_ICON_CONTACT_IMAGE)) {}

CContactImageManager::~CContactImageManager() {
    OrvMsgHandler_UnregisterMsgHandle(COMMONUNITS_CONFIG_CHANGE, COMMONUNITS_CONFIG_CHANGE, OnMessage);
}

void CContactImageManager::MyInit() {
    // The entries are loaded only when the configuration file was read; the handler is registered
    // either way, so a later change message can still fill the list.
    if (m_list.LoadConfigureFile()) m_list.LoadList(m_strDefault);
    OrvMsgHandler_RegisterMsgHandle(COMMONUNITS_CONFIG_CHANGE, COMMONUNITS_CONFIG_CHANGE, OnMessage);
}

int CContactImageManager::AddImage(const std::string& path) { return m_list.Add(path, 0); }

int CContactImageManager::RemoveImage(const std::string& path) {
    // An empty path or the default image returns 1 before the list is touched.
    if (path.empty() || path == m_strDefault) return 1;
    return m_list.Remove(path);
}

bool CContactImageManager::IsCanRemove(const std::string& path) const {
    return path != m_strDefault && m_list.IsCanRemove(path);
}

bool CContactImageManager::IsImageExist(const std::string& path) const {
    // Being listed is not enough: an entry whose file has gone from the disk counts as missing.
    return m_list.IsListed(path) && ORV_MiscHelper::pathFileExist(path.c_str());
}

bool CContactImageManager::GetImageList(ContactImageListData* list) const {
    if (list == nullptr) return false;
    int from = 0;
    int to = 0;
    if (!CommonAPI_GetFromAndToIndex(&from, &to, list->m_nIndexFrom, list->m_nCountToGet, m_list.Size())) return false;
    int position = 0;
    // The range is half open. With from 2 and to 5, positions 0 and 1 are only walked past, 2, 3
    // and 4 are appended, and the loop stops at 5.
    for (auto entry = m_list.Entries().begin(); entry != m_list.Entries().end() && position < to; ++entry, ++position) {
        COMMONUNITS_LOG(LOGSINK_NORMAL, "Contact image: path with mask is %s\n", entry->c_str());
        // Cuts off the sort prefix so the caller gets a plain path; paths already in the caller's
        // list stay in front.
        if (position >= from) list->m_listPath.push_back(entry->substr(MEDIA_SORT_INDEX_SIZE));
    }
    return true;
}

std::string CContactImageManager::GetImagePathByIndex(int position) const { return m_list.PathAt(position); }

int CContactImageManager::OnMessage(ORV_MsgQueueHelper::msgObject& msg) {
    // Existing() may give null, so a message that arrives while there is no manager is ignored.
    CContactImageManager* manager = Existing();
    if (manager == nullptr || msg.message != COMMONUNITS_CONFIG_CHANGE || msg.wParam != ST_CONTACT_PHOTO) return 0;
    return manager->m_list.LoadList(manager->m_strDefault) ? 1 : 0;
}

}  // namespace NS_CU
