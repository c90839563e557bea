// The photos.
#include "MediaFiles.h"

namespace NS_CU {
namespace {

// Serves the photo list by forwarding to m_list, a general media list set up with the names and
// folders given here. MyInit fills it, and the other methods add, remove or read its entries.
constexpr MediaListKind kPhotoKind = {"photo_file_list.xml", "RootPhoto", "phone/resource/sysdata/ePhoto/",
                                      "phone/resource/vardata/ePhoto/", "data/userdata/ePhoto/"};

}  // namespace

CInstanceHolder<CPhotoFileManager> CPhotoFileManager::m_pInst;

CPhotoFileManager* CPhotoFileManager::GetInstance() { return m_pInst.Get(); }

void CPhotoFileManager::ReleaseInstance() { m_pInst.Release(); }

CPhotoFileManager::CPhotoFileManager() : m_list(kPhotoKind) {}

void CPhotoFileManager::MyInit() {
    // The order matters: the list is loaded only once its configuration file has loaded.
    if (m_list.LoadConfigureFile()) m_list.LoadList("");
}

int CPhotoFileManager::AddPhoto(const std::string& path) { return m_list.Add(path, -1); }

int CPhotoFileManager::RemovePhoto(const std::string& path) {
    // An empty path gets the code 3 without reaching the list.
    if (path.empty()) return 3;
    return m_list.RemoveFromAnyFolder(path);
}

bool CPhotoFileManager::GetPhotoList(PhotoListData* list) const {
    // Direct callers need this test, as only CommonUnits_GetPhotoList checks beforehand.
    if (list == nullptr) return false;
    m_list.AppendPaths(list->m_listPath);
    return true;
}

std::string CPhotoFileManager::GetPhotoByIndex(int position) const { return m_list.PathAt(position); }

}  // namespace NS_CU
