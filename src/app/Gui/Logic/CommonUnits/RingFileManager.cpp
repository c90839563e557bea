// The ring tones.
#include "MediaFiles.h"
#include "orv_file.h"

namespace NS_CU {
namespace {

// Offers the ring tones as a list of paths and keeps one of them as the default. The media list in
// m_list does the scanning, adding and removing; the code here adds the protection of the default
// tone, the folder lookups and the reload on a configuration message. MyInit scans the folders
// only after the configuration file was loaded.
constexpr MediaListKind kRingKind = {"ring_file_list.xml", "RootRing", "phone/resource/sysdata/sound/",
                                     "phone/resource/vardata/sound/", "data/userdata/sound/"};
constexpr char kDefaultRingFolder[] = "/phone/resource/sys-res/sound/";
constexpr char kDefaultRingName[] = "default-ring.wav";

}  // namespace

CInstanceHolder<CRingFileManager> CRingFileManager::m_pInst;

CRingFileManager* CRingFileManager::GetInstance() { return m_pInst.Get(); }

void CRingFileManager::ReleaseInstance() { m_pInst.Release(); }

CRingFileManager::CRingFileManager() : m_list(kRingKind), m_strDefault(MediaDefaultPath(kDefaultRingFolder, kDefaultRingName)) {}

void CRingFileManager::MyInit() {
    if (m_list.LoadConfigureFile()) m_list.LoadList("");
}

int CRingFileManager::AddRingFile(const std::string& path) { return m_list.Add(path, -1); }

// An empty path and the current default both give 1 without reaching the list; otherwise the
// list's own result is returned.
int CRingFileManager::RemoveRingFile(const std::string& path) {
    if (path.empty() || path == m_strDefault) return 1;
    return m_list.Remove(path);
}

bool CRingFileManager::IsCanRemove(const std::string& path) const {
    return path != m_strDefault && m_list.IsCanRemove(path);
}

// Being listed is not enough, because the file may have gone since the last scan.
bool CRingFileManager::IsRingExist(const std::string& path) const {
    return m_list.IsListed(path) && ORV_MiscHelper::pathFileExist(path.c_str());
}

bool CRingFileManager::GetRingList(RingFileListData* list) const {
    if (list == nullptr) return false;
    m_list.AppendPaths(list->m_listPath);
    return true;
}

std::string CRingFileManager::GetRingByIndex(int position) const { return m_list.PathAt(position); }

// A position outside the list keeps the old default. The tone chosen here is the one that
// RemoveRingFile and IsCanRemove protect from then on.
void CRingFileManager::SetDefaultRingFile(int position) {
    if (position >= 0 && position < m_list.Size()) m_strDefault = m_list.PathAt(position);
}

std::string CRingFileManager::GetDefaultRingFolder() const {
    // The first folder marked as not writable wins.
    for (const ConfigureItem& folder : m_list.Configure().m_listItem)
        if (!folder.m_bCanWrite) return "/" + folder.m_strPath;
    return std::string();
}

std::string CRingFileManager::GetUserUploadRingFolder() const { return "/" + m_list.Import().m_strPath; }

// Returns 1 only after a successful reload; other messages and a failed scan both give 0.
int CRingFileManager::OnConfigChange(ORV_MsgQueueHelper::msgObject& msg) {
    if (msg.message != COMMONUNITS_CONFIG_CHANGE || msg.wParam != ST_RINGFILE) return 0;
    return m_list.LoadList("") ? 1 : 0;
}

}  // namespace NS_CU
