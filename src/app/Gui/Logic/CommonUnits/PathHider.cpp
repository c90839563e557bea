// Translation between real media paths and their stored form.
#include "PathHider.h"

#include "CommonUnitsInterface.h"
#include "toolbelt.h"

namespace NS_CU {
namespace {

// Turns media paths into their stored form and back, using one table of folders that MyInit
// spreads over two maps and a set of prefixes. Both maps are keyed by text and kind together,
// because one prefix stands for a different folder in each kind. ToHide looks up the folder part
// of a path, and ToReal looks up the prefix a text begins with. The two functions at the end of
// the file stand in front of them and hand back paths of other kinds unchanged.
struct HiddenFolder {
    PHFileType kind;
    const char* prefix;
    const char* folder;
};
// Within a kind a prefix or folder may appear only once, since a later row would overwrite the
// earlier one in the maps. Photos have no "Default:" row, so a photo text with that prefix stays
// as it is.
constexpr HiddenFolder kHiddenFolders[] = {
    {PHFILE_TYPE_CONTACT_IMAGE, "Resource:", "/phone/resource/sysdata/contact-image/"},
    {PHFILE_TYPE_CONTACT_IMAGE, "Booked:", "/phone/resource/vardata/contact-image/"},
    {PHFILE_TYPE_CONTACT_IMAGE, "Config:", "/data/userdata/contact-image/"},
    {PHFILE_TYPE_CONTACT_IMAGE, "Default:", "/phone/resource/default/"},
    {PHFILE_TYPE_PHOTO, "Resource:", "/phone/resource/sysdata/ePhoto/"},
    {PHFILE_TYPE_PHOTO, "Booked:", "/phone/resource/vardata/ePhoto/"},
    {PHFILE_TYPE_PHOTO, "Config:", "/data/userdata/ePhoto/"},
    {PHFILE_TYPE_RING, "Resource:", "/phone/resource/sysdata/sound/"},
    {PHFILE_TYPE_RING, "Booked:", "/phone/resource/vardata/sound/"},
    {PHFILE_TYPE_RING, "Config:", "/data/userdata/sound/"},
    {PHFILE_TYPE_RING, "Default:", "/phone/resource/sys-res/sound/"},
    {PHFILE_TYPE_WALLPAPER, "Resource:", "/phone/resource/sysdata/wallpaper/"},
    {PHFILE_TYPE_WALLPAPER, "Booked:", "/phone/resource/vardata/wallpaper/"},
    {PHFILE_TYPE_WALLPAPER, "Config:", "/data/userdata/wallpaper/"},
    {PHFILE_TYPE_WALLPAPER, "Default:", "/phone/resource/sys-res/image/"},
};

// For example "Config:" with kind 2 gives the key "Config:__2". Writing and looking up must both
// build keys here.
std::string KindKey(const std::string& text, int kind) { return text + "__" + std::to_string(kind); }

bool Translated(PHFileType kind) { return kind >= PHFILE_TYPE_CONTACT_IMAGE && kind <= PHFILE_TYPE_WALLPAPER; }

}  // namespace

CInstanceHolder<CPathHider> CPathHider::m_pInst;

CPathHider* CPathHider::GetInstance() { return m_pInst.Get(); }

void CPathHider::ReleaseInstance() { m_pInst.Release(); }

void CPathHider::MyInit() {
    for (const HiddenFolder& row : kHiddenFolders) {
        m_mapHideToReal[KindKey(row.prefix, row.kind)] = row.folder;
        m_mapRealToHide[KindKey(row.folder, row.kind)] = row.prefix;
        // The set drops repeats, so the fifteen rows leave four prefixes.
        m_setPrefix.insert(row.prefix);
    }
}

std::string CPathHider::ToHide(std::string& path, int kind) const {
    // The folder keeps its final slash to match the table: "/data/userdata/sound/a.wav" as a ring
    // gives "/data/userdata/sound/" and becomes "Config:a.wav".
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash != std::string::npos ? path.substr(0, slash + 1) : std::string();
    // Without a slash the whole text is the key; it matches no folder, so the translation never
    // runs with an empty folder.
    const auto found = m_mapRealToHide.find(KindKey(slash != std::string::npos ? folder : path, kind));
    if (found != m_mapRealToHide.end()) path = CommonAPI_TranslateString(path, folder, found->second);
    return path;
}

std::string CPathHider::ToReal(std::string& path, int kind) const {
    for (const std::string& prefix : m_setPrefix) {
        if (path.compare(0, prefix.size(), prefix) != 0) continue;
        const auto found = m_mapHideToReal.find(KindKey(prefix, kind));
        if (found != m_mapHideToReal.end()) path = CommonAPI_TranslateString(path, prefix, found->second);
        // No prefix begins another, so once one has matched the rest need no test, even if this
        // kind lacks it.
        break;
    }
    return path;
}

}  // namespace NS_CU

std::string CommonUnits_Real2Hide(std::string& path, PHFileType type) {
    return NS_CU::Translated(type) ? NS_CU::CPathHider::GetInstance()->ToHide(path, type) : path;
}

std::string CommonUnits_Hide2Real(std::string& path, PHFileType type) {
    return NS_CU::Translated(type) ? NS_CU::CPathHider::GetInstance()->ToReal(path, type) : path;
}
