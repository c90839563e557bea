// The list of one media kind: its list file, folder scans, sorted entries, adding and removing.
#include <pugixml.hpp>

#include "MediaFiles.h"
#include "rootfs.h"
#include "toolbelt.h"

namespace NS_CU {
namespace {

// Builds the list of one media kind from an XML list file and folder scans, and deletes files from
// it. LoadConfigureFile has to run before LoadList, because the folders to scan and their sort
// letters come from it. An entry is one string, sort index plus path, so comparing whole strings
// groups files by folder in list-file order and sorts them by path within each folder. Lookups by
// path skip the index, and removal goes from the path check to the entry, then to its folder, and
// last to the file.
constexpr char kMediaFileFolder[] = "/phone/resource/mediafile/";
// Sorts behind the letters "A_" to "Y_", so files outside those folders come after them.
constexpr char kOutsideSortIndex[] = "Z_";

// No segment of the path is empty, "." or "..", so that a folder prefix really contains it.
bool IsPlainPath(const std::string& path) {
    // One leading slash is skipped, as it would otherwise count as an empty first segment.
    std::string::size_type start = path.empty() || path[0] != '/' ? 0 : 1;
    while (true) {
        const std::string::size_type slash = path.find('/', start);
        const std::string segment = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // "/a/b" passes, while "/a//b", "/a/b/", "/" and the empty path fail on an empty segment,
        // and "/a/../b" fails on its second one.
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

// The key must hold at least the two index characters, or substr throws; the keys built here do.
std::string PathOf(const std::string& key) { return key.substr(MEDIA_SORT_INDEX_SIZE); }

// A folder "path" of the list file: "Resource:", "Booked:" or "Config:" anywhere in it names the
// kind's folder, anything else is taken as it is.
std::string ExpandedFolder(const std::string& value, const MediaListKind& kind) {
    // The first match wins and replaces the whole value, so text around the marker is dropped.
    if (value.find("Resource:") != std::string::npos) return kind.resourceFolder;
    if (value.find("Booked:") != std::string::npos) return kind.bookedFolder;
    if (value.find("Config:") != std::string::npos) return kind.configFolder;
    return value;
}

}  // namespace

std::string MediaDefaultPath(const std::string& folder, const std::string& name) {
    // The emptiness test protects back(). "/a/" and "/a" with "b" both give "/a/b", and an empty
    // folder gives "/b".
    return folder + (!folder.empty() && folder.back() == '/' ? "" : "/") + name;
}

bool CMediaFileList::LoadConfigureFile() {
    std::string file = kMediaFileFolder;
    if (file.back() != '/') file += '/';
    file += m_kind.listFile;
    pugi::xml_document document;
    if (!document.load_file(rootfs::map(file).c_str())) return false;
    const pugi::xml_node root = document.child(m_kind.rootElement);
    if (!root) return false;
    if (const pugi::xml_node folder = root.child("Folder")) {
        m_configure.m_strFilter = folder.attribute("filter").value();
        char letter = 'A';
        // Starts at the first "Item", but next_sibling takes no name, so each later element counts
        // as a folder whatever it is called.
        for (pugi::xml_node item = folder.child("Item"); item; item = item.next_sibling()) {
            if (item.type() != pugi::node_element) continue;
            ConfigureItem configure;
            configure.m_strPath = ExpandedFolder(item.attribute("path").value(), m_kind);
            // A missing attribute reads as 0, so a folder is neither readable nor writable unless
            // the list file says 1.
            configure.m_bCanRead = item.attribute("can_read").as_int() == 1;
            configure.m_bCanWrite = item.attribute("can_write").as_int() == 1;
            configure.m_strShortName = item.attribute("short_name").value();
            // Unreadable folders use up a letter too: if the second cannot be read, the third is
            // still "C_".
            configure.m_strSortIndex = std::string(1, letter) + "_";
            ++letter;
            m_configure.m_listItem.push_back(configure);
        }
    }
    if (const pugi::xml_node import = root.child("Import")) {
        m_import.m_strFilter = import.attribute("filter").value();
        // Only the first item is used, and "Config:" is the one marker expanded here.
        if (const pugi::xml_node item = import.child("Item")) {
            const std::string path = item.attribute("path").value();
            m_import.m_strPath = path.find("Config:") != std::string::npos ? m_kind.configFolder : path;
        }
    }
    // A root without folders or import still counts as loaded; those settings then stay empty.
    return true;
}

bool CMediaFileList::LoadList(const std::string& defaultPath) {
    m_listEntry.clear();
    // '@' comes directly before 'A' in ASCII, so the default stays in front of the entries that
    // Add sorts in.
    if (!defaultPath.empty()) m_listEntry.push_back("@_" + defaultPath);
    bool scanned = true;
    for (const ConfigureItem& folder : m_configure.m_listItem)
        if (folder.m_bCanRead && !MyLoadFolder(folder)) scanned = false;
    return scanned;
}

bool CMediaFileList::MyLoadFolder(const ConfigureItem& folder) {
    // An empty path would otherwise become "/" and scan the whole root.
    if (folder.m_strPath.empty()) return false;
    std::list<std::string> files;
    if (!CommonAPI_FindFilesInDirectory(files, "/" + folder.m_strPath, m_configure.m_strFilter, true, false))
        return false;
    bool loaded = true;
    // With -1 as the result for a listed file, a file met twice makes the scan report false,
    // although its entry remains and the other files are still added.
    for (const std::string& file : files)
        if (!file.empty() && Add(file, -1) < 0) loaded = false;
    return loaded;
}

// Folders are tried in list-file order and the first whose path begins the given one wins. The
// pointer refers into m_configure and is valid while that list is unchanged.
const ConfigureItem* CMediaFileList::MyFindConfigure(const std::string& path) const {
    if (path.empty()) return nullptr;
    for (const ConfigureItem& folder : m_configure.m_listItem) {
        const std::string full = "/" + folder.m_strPath;
        if (path.compare(0, full.size(), full) == 0) return &folder;
    }
    return nullptr;
}

std::string CMediaFileList::MyFindSortIndex(const std::string& path) const {
    const ConfigureItem* folder = MyFindConfigure(path);
    return folder != nullptr ? folder->m_strSortIndex : kOutsideSortIndex;
}

int CMediaFileList::Add(const std::string& path, int listedResult) {
    if (path.empty() || !IsPlainPath(path)) return -1;
    const std::string key = MyFindSortIndex(path) + path;
    int position = 0;
    auto entry = m_listEntry.begin();
    for (; entry != m_listEntry.end(); ++entry, ++position) {
        const int order = entry->compare(key);
        // Duplicates are judged by the whole key, index included.
        if (order == 0) return listedResult;
        // The first larger key marks the place, which keeps the list ascending: with "A_/r/a" and
        // "A_/r/c" listed, "A_/r/b" goes in at position 1. Without a larger key the loop ends at
        // end() and the entry is appended.
        if (order > 0) break;
    }
    m_listEntry.insert(entry, key);
    return position;
}

std::list<std::string>::iterator CMediaFileList::MyFindByPath(const std::string& path) {
    // The comparison starts behind the sort index, so the path is found whichever folder it was
    // listed under.
    for (auto entry = m_listEntry.begin(); entry != m_listEntry.end(); ++entry)
        if (entry->compare(MEDIA_SORT_INDEX_SIZE, std::string::npos, path) == 0) return entry;
    return m_listEntry.end();
}

int CMediaFileList::MyDelete(std::list<std::string>::iterator entry) {
    // The file goes first: if it cannot be deleted, its entry stays and the list still shows it.
    if (rootfs_unlink(PathOf(*entry).c_str()) != 0) return 2;
    m_listEntry.erase(entry);
    return 0;
}

int CMediaFileList::Remove(const std::string& path) {
    // Has to precede the folder lookup, since "/r/../x" begins with "/r" without lying in it.
    if (!IsPlainPath(path)) return 1;
    const auto entry = MyFindByPath(path);
    if (entry == m_listEntry.end()) return 1;
    const ConfigureItem* folder = MyFindConfigure(path);
    if (folder == nullptr) return 3;
    // A read-only folder gives the same code as an unlisted file, so callers cannot tell the two
    // apart.
    if (!folder->m_bCanWrite) return 1;
    return MyDelete(entry);
}

int CMediaFileList::RemoveFromAnyFolder(const std::string& path) {
    if (!IsPlainPath(path)) return 1;
    const auto entry = MyFindByPath(path);
    if (entry == m_listEntry.end()) return 1;
    // The folder must be known, but its write flag is not consulted; otherwise the steps are those
    // of Remove.
    if (MyFindConfigure(path) == nullptr) return 3;
    return MyDelete(entry);
}

bool CMediaFileList::IsCanRemove(const std::string& path) const {
    // An empty path is let through; it matches no folder and so gives true.
    if (!path.empty() && !IsPlainPath(path)) return false;
    const ConfigureItem* folder = MyFindConfigure(path);
    return folder == nullptr || folder->m_bCanWrite;
}

bool CMediaFileList::IsListed(const std::string& path) const {
    for (const std::string& entry : m_listEntry)
        if (entry.compare(MEDIA_SORT_INDEX_SIZE, std::string::npos, path) == 0) return true;
    return false;
}

std::string CMediaFileList::PathAt(int position) const {
    // The range check is needed because advancing a list iterator past its end is undefined.
    if (position < 0 || position >= Size()) return std::string();
    auto entry = m_listEntry.begin();
    std::advance(entry, position);
    return PathOf(*entry);
}

void CMediaFileList::AppendPaths(std::list<std::string>& paths) const {
    // An entry of just the two index characters has no path and is left out.
    for (const std::string& entry : m_listEntry)
        if (entry.size() > MEDIA_SORT_INDEX_SIZE) paths.push_back(PathOf(entry));
}

}  // namespace NS_CU
