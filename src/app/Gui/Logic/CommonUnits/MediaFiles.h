#pragma once
// The media file lists: ring tones, wallpapers, photos and contact images, each built from the
// folders its list file in "/phone/resource/mediafile/" names and kept sorted by sort key (a
// two-character sort index, "A_" for the first listed folder, "B_" for the second, ..., "Z_" for a
// file in none of them, "@_" for the default entry, followed by the full path); and the themes,
// the subdirectories of "/phone/resource/theme/". Main thread only.
//
// A path with an empty, "." or ".." segment is never added, removed or reported removable.
#include <list>
#include <string>

#include "CommonUnitsInstance.h"
#include "CommonUnitsInterface.h"
#include "orv_msg.h"

namespace NS_CU {

// Configuration areas (wParam of BROAD_MSG_CONFIG_CHANGE) of the media lists.
constexpr MSGID COMMONUNITS_CONFIG_CHANGE = 0x10007;
constexpr int ST_RINGFILE = 53;
constexpr int ST_WALLPAPER = 86;
constexpr int ST_CONTACT_PHOTO = 88;
// Sent when the chosen wallpaper changed; extra data: its real path with the terminating NUL.
constexpr MSGID DISPLAY_WALLPAPER_CHANGED = 0x527;

// The sort index in front of every path of a list.
constexpr std::size_t MEDIA_SORT_INDEX_SIZE = 2;

// One folder of a list file.
struct ConfigureItem {
    std::string m_strPath;       // relative to "/", as the list file has it once expanded
    std::string m_strSortIndex;  // "A_", "B_", ...
    std::string m_strShortName;
    bool m_bCanRead = false;
    bool m_bCanWrite = false;
};

struct ConfigureListData {
    std::string m_strFilter;  // the scan filter of every folder
    std::list<ConfigureItem> m_listItem;
};

// The folder of uploads.
struct ImportConfigureItem {
    std::string m_strPath;
    std::string m_strFilter;
};

// What tells one media list from another.
struct MediaListKind {
    const char* listFile;        // in "/phone/resource/mediafile/"
    const char* rootElement;
    const char* resourceFolder;  // what "Resource:", "Booked:" and "Config:" stand for
    const char* bookedFolder;
    const char* configFolder;
};

// The default of a list: the folder, "/" unless it ends in one, the name.
std::string MediaDefaultPath(const std::string& folder, const std::string& name);

// The list of one media kind: its folders from the list file and its sorted entries.
class CMediaFileList {
public:
    explicit CMediaFileList(const MediaListKind& kind) : m_kind(kind) {}

    // Reads the list file; false (no folders) when it cannot be loaded or lacks its root element.
    bool LoadConfigureFile();
    // Empties the list, puts "@_" and `defaultPath` in front unless it is empty, and scans every
    // readable folder; false when a folder failed (the others are still scanned).
    bool LoadList(const std::string& defaultPath);
    void Clear() { m_listEntry.clear(); }

    // The position of the new entry; -1 for an empty or unsafe path, `listedResult` for one
    // already listed.
    int Add(const std::string& path, int listedResult);
    // Deletes the file and its entry, the way every list but the photos' does: 1 when not listed
    // or its folder is not writable, 3 when it lies in no listed folder, 2 when the file cannot be
    // deleted, else 0. Empty paths and defaults are the caller's.
    int Remove(const std::string& path);
    // Deletes a listed file of a listed folder whether writable or not (photos): 1 not listed,
    // 3 in no listed folder, 2 not deleted, 0 done.
    int RemoveFromAnyFolder(const std::string& path);
    // The writable flag of the path's folder; true in no listed folder; false for an unsafe path.
    bool IsCanRemove(const std::string& path) const;
    bool IsListed(const std::string& path) const;
    // The path at the position, or "".
    std::string PathAt(int position) const;
    // Appends every non-empty path in list order.
    void AppendPaths(std::list<std::string>& paths) const;
    int Size() const { return static_cast<int>(m_listEntry.size()); }
    const std::list<std::string>& Entries() const { return m_listEntry; }

    const ConfigureListData& Configure() const { return m_configure; }
    const ImportConfigureItem& Import() const { return m_import; }

private:
    bool MyLoadFolder(const ConfigureItem& folder);
    const ConfigureItem* MyFindConfigure(const std::string& path) const;
    std::string MyFindSortIndex(const std::string& path) const;
    std::list<std::string>::iterator MyFindByPath(const std::string& path);
    int MyDelete(std::list<std::string>::iterator entry);

    const MediaListKind& m_kind;
    ConfigureListData m_configure;
    ImportConfigureItem m_import;
    std::list<std::string> m_listEntry;  // sort keys, ascending
};

// Ring tones. The default ring is not in the list; SetDefaultRingFile chooses another one until
// the manager is created again.
class CRingFileManager {
public:
    static CRingFileManager* GetInstance();
    static void ReleaseInstance();

    int AddRingFile(const std::string& path);
    // 0 done, 1 empty, the default, not listed or not writable, 2 not deleted, 3 in no listed folder.
    int RemoveRingFile(const std::string& path);
    bool IsCanRemove(const std::string& path) const;
    bool IsRingExist(const std::string& path) const;
    bool GetRingList(RingFileListData* list) const;
    std::string GetRingByIndex(int position) const;
    void SetDefaultRingFile(int position);
    std::string GetDefaultRingFile() const { return m_strDefault; }
    // "/" and the first listed folder that is not writable; "" when there is none.
    std::string GetDefaultRingFolder() const;
    // "/" and the upload folder of the list file.
    std::string GetUserUploadRingFolder() const;
    // BROAD_MSG_CONFIG_CHANGE of area 53 rescans; whether the scan succeeded, 0 for others.
    int OnConfigChange(ORV_MsgQueueHelper::msgObject& msg);

private:
    friend class CInstanceHolder<CRingFileManager>;
    CRingFileManager();
    void MyInit();

    CMediaFileList m_list;
    std::string m_strDefault;
    static CInstanceHolder<CRingFileManager> m_pInst;
};

// Wallpapers, the default first. Whenever the list is built and whenever an unlisted wallpaper is
// removed, "CurrentWallpaper" is checked to name a listed one (else the default is stored and
// announced with DISPLAY_WALLPAPER_CHANGED).
class CWallpaperManager {
public:
    static CWallpaperManager* GetInstance();
    static void ReleaseInstance();

    int AddWallpaper(const std::string& path);
    // 0 done, 1 not listed (after the check) or not writable, 2 not deleted, 3 empty or in no
    // listed folder.
    int RemoveWallpaper(const std::string& path);
    bool IsCanRemove(const std::string& path) const;
    bool GetWallpaperList(WallPaperListData* list) const;
    std::string GetWallpaperByIndex(int position) const;
    std::string GetDefaultWallpaper() const { return m_strDefault; }
    void SynDefaultWallpaper();
    // BROAD_MSG_CONFIG_CHANGE of area 86: lParam 0 announces the chosen wallpaper (0), any other
    // rebuilds the list (whether the scan succeeded); 0 for other messages.
    int OnConfigChange(ORV_MsgQueueHelper::msgObject& msg);

private:
    friend class CInstanceHolder<CWallpaperManager>;
    CWallpaperManager();
    void MyInit();
    bool MyLoadWallpaperList();

    CMediaFileList m_list;
    std::string m_strDefault;
    static CInstanceHolder<CWallpaperManager> m_pInst;
};

// Photos: no default and no configuration broadcast.
class CPhotoFileManager {
public:
    static CPhotoFileManager* GetInstance();
    static void ReleaseInstance();

    int AddPhoto(const std::string& path);
    // 0 done, 1 not listed, 2 not deleted, 3 empty or in no listed folder.
    int RemovePhoto(const std::string& path);
    bool GetPhotoList(PhotoListData* list) const;
    std::string GetPhotoByIndex(int position) const;

private:
    friend class CInstanceHolder<CPhotoFileManager>;
    CPhotoFileManager();
    void MyInit();

    CMediaFileList m_list;
    static CInstanceHolder<CPhotoFileManager> m_pInst;
};

// Contact images, the default (the default icon CU_ICON_CONTACT_IMAGE when the manager was
// created) first. The manager hears BROAD_MSG_CONFIG_CHANGE of area 88 from its creation to its
// release.
class CContactImageManager {
public:
    static CContactImageManager* GetInstance();
    // The instance when it exists, without creating it.
    static CContactImageManager* Existing();
    static void ReleaseInstance();

    // A path already listed gives 0.
    int AddImage(const std::string& path);
    // As CRingFileManager::RemoveRingFile, the default image in place of the default ring.
    int RemoveImage(const std::string& path);
    bool IsCanRemove(const std::string& path) const;
    bool IsImageExist(const std::string& path) const;
    // Appends the paths of the record's window; false when the window is refused.
    bool GetImageList(ContactImageListData* list) const;
    std::string GetImagePathByIndex(int position) const;
    std::string GetDefaultImage() const { return m_strDefault; }
    static int OnMessage(ORV_MsgQueueHelper::msgObject& msg);

private:
    friend class CInstanceHolder<CContactImageManager>;
    CContactImageManager();
    ~CContactImageManager();
    void MyInit();

    CMediaFileList m_list;
    std::string m_strDefault;
    static CInstanceHolder<CContactImageManager> m_pInst;
};

// The themes: the subdirectories of "/phone/resource/theme/", "default" first when present.
class CThemeManager {
public:
    static CThemeManager* GetInstance();
    static void ReleaseInstance();

    bool GetThemeList(ThemeListData* list) const;
    std::string GetThemePathByIndex(int position) const;
    std::string GetDefThemePath() const { return m_strDefault; }

private:
    friend class CInstanceHolder<CThemeManager>;
    CThemeManager() = default;
    void MyInit();
    bool MyLoadThemeList();

    std::list<std::string> m_listTheme;
    std::string m_strDefault;
    static CInstanceHolder<CThemeManager> m_pInst;
};

// The media areas of the common units' configuration dispatch: area 53 creates the ring list when
// needed and forwards to it, area 86 the same for the wallpapers; 0.
int ProcessMediaConfigChange(ORV_MsgQueueHelper::msgObject& msg);

}  // namespace NS_CU
