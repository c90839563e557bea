// Media loops, picture types and the contact picture scaling.
#include "WebMedia.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "ReadFiles.h"
#include "WebPageHelpers.h"
#include "orv_named.h"
#include "pagelog.h"
#include "rootfs.h"

namespace {

// Limits the "group:name" value of AddPrefixLoop, counted before escaping.
constexpr std::size_t kPrefixValueLength = 255;
// The stored value keeps this name; AddRingToneLoop only shows it as kDefaultRingShown.
constexpr const char* kDefaultRing = "default-ring.wav";
constexpr const char* kDefaultRingShown = "Default.wav";

constexpr const char* kSystemRings = "/phone/resource/sysdata/sound/";
constexpr const char* kUserRings = "/data/userdata/sound/";
constexpr const char* kSystemWallpapers = "/phone/resource/sysdata/wallpaper/";
constexpr const char* kUserWallpapers = "/data/userdata/wallpaper/";
constexpr const char* kSystemPhotos = "/phone/resource/sysdata/contact-image/";
constexpr const char* kUserPhotos = "/data/userdata/contact-image/";

constexpr const char* kScaleScript = "/phone/scripts/imageScale.sh";
constexpr const char* kScaleResult = "/tmp/imageScale.out";
// Every user of the script and its one result file takes this lock around both.
constexpr const char* kScaleMutex = "imageScaleOut";
constexpr const char* kPhotoSize = "126";
constexpr const char* kPhotoPixelLimit = "5000000";

constexpr unsigned char kPngSignature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// File names come from uploads: they reach a page escaped like every value.
std::string escaped(std::string text) {
    ReplaceSpecailStrs(text);
    return text;
}

// The names in a folder with the extensions, in folder order.
std::list<std::string> files_of(const char* folder, std::initializer_list<const char*> extensions) {
    std::list<std::string> files;
    // There is one search per extension, so the names come grouped by extension, in the order
    // given, until sorted() reorders them.
    for (const char* extension : extensions) ReadFiles().FindFiles(&files, folder, extension, false, true);
    return files;
}

std::list<std::string> sorted(std::list<std::string> files) {
    sortStringListByName(&files, true);
    return files;
}

// The name of a ring value: after its last "/", else after its last ":", else all of it.
std::string ring_name(const char* current) {
    if (current == nullptr) return "";
    const std::string value = current;
    // A slash takes precedence over a colon: "Resource:Bell.wav" and "/x/Bell.wav" both give
    // "Bell.wav". The result is what AddRingToneLoop compares with its file names.
    std::size_t cut = value.rfind('/');
    if (cut == std::string::npos) cut = value.rfind(':');
    return cut == std::string::npos ? value : value.substr(cut + 1);
}

// The n-th ring of the lists one after the other (0 the first of the first list); "" past them.
std::string ring_by_number(long n, const std::list<std::string>& first, const std::list<std::string>& system,
                           const std::list<std::string>& user) {
    // Only the first entry of `first` has a number; counting goes on with 1 at the first system
    // ring.
    if (n == 0) return first.empty() ? "" : first.front();
    for (const std::list<std::string>* rings : {&system, &user}) {
        if (n >= 1 && static_cast<unsigned long>(n) <= rings->size()) return *std::next(rings->begin(), n - 1);
        // Makes n count within the next list: with 3 system rings, number 4 becomes 1, the first
        // user ring. A negative number fails the lower bound in both lists and gives "".
        n -= static_cast<long>(rings->size());
    }
    return "";
}

std::string read_text(const char* path) {
    std::string text;
    if (FILE* file = rootfs_fopen(path, "r")) {
        char buffer[64];
        // At most 63 bytes are read, enough for the number expected here. A file that cannot be
        // opened gives "", which atoi turns into 0.
        const std::size_t read = std::fread(buffer, 1, sizeof buffer - 1, file);
        text.assign(buffer, read);
        std::fclose(file);
    }
    return text;
}

// A name that stays inside the folder it is put in.
bool plain_file_name(const std::string& name) {
    // The name is appended to a folder path, so a slash or ".." would lead out of it, and "" or
    // "." would name the folder itself.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Runs the script with its arguments and waits for it; false when it could not be started.
bool run_script(const char* const* args) {
    pid_t pid = rootfs_spawn(kScaleScript, const_cast<char* const*>(args));
    if (pid < 0) {
        WebDebug::error("ProcessUserPhoto: %s cannot be started: %s", kScaleScript, std::strerror(errno));
        return false;
    }
    int status = 0;
    // A signal can interrupt the wait. Without the retry the result would be read while the script
    // is still running.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The exit status is not evaluated; the outcome is taken from the result file.
    return true;
}

}  // namespace

// The loop is passed by reference, so successive calls add their groups one below the other.
// `current` must be a full "group:name" value to match.
void AddPrefixLoop(TMPL_loop*& loop, std::list<std::string>& files, const char* group, char* current) {
    for (const std::string& name : files) {
        if (name.empty()) continue;
        std::string value = group != nullptr ? std::string(group) + ":" + name : name;
        // The cut value is the one compared with `current` and sent to the page; escaping follows
        // afterwards, so it cannot leave half an entity.
        if (value.size() > kPrefixValueLength) value.resize(kPrefixValueLength);
        TMPL_varlist* row =
            TMPL_add_var(nullptr, "selValue", escaped(value).c_str(), "selName", escaped(name).c_str(), nullptr);
        // Without a current value the rows have no "selected" variable at all, as in GetPhotoLoop.
        if (current != nullptr) row = TMPL_add_var(row, "selected", value == current ? "selected" : "", nullptr);
        loop = TMPL_add_varlist(loop, row);
    }
}

void AddRingToneLoop(TMPL_loop*& loop, std::list<std::string>& files, const char* current, const char* group) {
    for (const std::string& name : files) {
        if (name.empty()) continue;
        // "Common" and "Auto" are choices rather than files, so they keep their plain value even
        // when groups are used.
        const bool bare = group == nullptr || name == "Common" || name == "Auto";
        const std::string value = bare ? name : std::string(group) + ":" + name;
        // Compares the name without its group, which is why GetRingToneLoop reduces the current
        // value with ring_name first.
        const bool selected = current != nullptr && name == current;
        loop = TMPL_add_varlist(loop, TMPL_add_var(nullptr, "selected", selected ? "selected" : "", "selValue",
                                                   escaped(value).c_str(), "selName",
                                                   name == kDefaultRing ? kDefaultRingShown : escaped(name).c_str(),
                                                   nullptr));
    }
}

TMPL_loop* GetWallpaperLoop(char* current) {
    WebDebug::info("GetWallpaperLoop begin");
    if (current == nullptr) {
        WebDebug::warn("GetWallpaperLoop para error");
        return nullptr;
    }
    TMPL_loop* loop = nullptr;
    std::list<std::string> defaults = {"Default.jpg"};
    std::list<std::string> system = sorted(files_of(kSystemWallpapers, {".png", ".jpg"}));
    std::list<std::string> user = sorted(files_of(kUserWallpapers, {".png", ".jpg", ".bmp"}));
    // The order of the calls is the order on the page: the default, then system pictures, then
    // user pictures. The first value is "Default:Default.jpg".
    AddPrefixLoop(loop, defaults, "Default", current);
    AddPrefixLoop(loop, system, "Resource", current);
    AddPrefixLoop(loop, user, "Config", current);
    return loop;
}

TMPL_loop* GetPhotoLoop() {
    TMPL_loop* loop = nullptr;
    std::list<std::string> defaults = {"default_contact_image.png"};
    // Not sorted, unlike the wallpapers: the names stay in the order files_of returns them.
    std::list<std::string> system = files_of(kSystemPhotos, {".png"});
    std::list<std::string> user = files_of(kUserPhotos, {".jpg", ".png", ".bmp"});
    AddPrefixLoop(loop, defaults, "Default", nullptr);
    AddPrefixLoop(loop, system, "Resource", nullptr);
    AddPrefixLoop(loop, user, "Config", nullptr);
    return loop;
}

TMPL_loop* GetRingToneLoop(const char* current, RING_OPERATOR_TYPE kind, bool withGroups) {
    std::string name = ring_name(current);
    WebDebug::info("strCurrentRing ==%s", name.c_str());
    std::list<std::string> first;
    if (kind == RING_OPERATOR_ACCOUNT) {
        first = {"Common"};
    } else if (kind == RING_OPERATOR_CONTACT) {
        first = {"Auto", kDefaultRing};
    } else {
        first = {kDefaultRing};
    }
    std::list<std::string> system = sorted(files_of(kSystemRings, {".wav"}));
    std::list<std::string> user = sorted(files_of(kUserRings, {".wav"}));
    if (kind == RING_OPERATOR_PHONE_NUMBER && current != nullptr) {
        // For this kind `current` is a number, not a name, and replaces what ring_name found. It
        // counts through the sorted lists, so they must be ready first: with two system rings, "2"
        // is the second and "3" the first user ring. Text without a leading number converts to 0,
        // the default ring.
        name = ring_by_number(std::strtol(current, nullptr, 10), first, system, user);
    }
    TMPL_loop* loop = nullptr;
    AddRingToneLoop(loop, first, name.c_str(), withGroups ? "Default" : nullptr);
    AddRingToneLoop(loop, system, name.c_str(), withGroups ? "Resource" : nullptr);
    AddRingToneLoop(loop, user, name.c_str(), withGroups ? "Config" : nullptr);
    return loop;
}

std::list<std::string> GetNumberedRingTones() {
    // A ring's position here is the number ring_by_number resolves: the default at 0, then sorted
    // system rings, then sorted user rings. A change of order has to be made in both, or stored
    // numbers select other rings.
    std::list<std::string> rings = {kDefaultRing};
    rings.splice(rings.end(), sorted(files_of(kSystemRings, {".wav"})));
    rings.splice(rings.end(), sorted(files_of(kUserRings, {".wav"})));
    return rings;
}

void sortStringListByName(std::list<std::string>* list, bool ascending) {
    if (list == nullptr) return;
    list->sort([ascending](const std::string& a, const std::string& b) {
        // Compares bytes, so capitals come before small letters: "Z.wav" sorts before "a.wav".
        // Equal names give false in both directions, as list::sort requires.
        const int order = std::strcmp(a.c_str(), b.c_str());
        return ascending ? order < 0 : order > 0;
    });
}

int GetImageTypeByData(const unsigned char* data) {
    if (data == nullptr) return 0;
    if (data[0] == 0x42 && data[1] == 0x4D) return 1;
    if (data[0] == 0xFF && data[1] == 0xD8) return 2;
    // Up to eight bytes are read, so the caller must supply at least that many; the pointer
    // carries no length to check.
    if (std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0) return 3;
    return 0;
}

int ProcessUserPhoto(std::string& source, std::string& name) {
    if (!plain_file_name(name)) {
        WebDebug::warn("ProcessUserPhoto: refused picture name of %zu characters", name.size());
        // The uploaded source is removed on refusal too, so the caller must not count on it after
        // any outcome.
        rootfs_unlink(source.c_str());
        return 0;
    }
    const std::string target = kUserPhotos + name;
    const char* const args[] = {kScaleScript, source.c_str(), kPhotoSize, kPhotoSize, target.c_str(), kPhotoPixelLimit,
                                nullptr};
    ORV_BaseHelper::chMutex scaling;
    scaling.OpenMutex(kScaleMutex);
    // Held from the removal of the old result until the new one is read; otherwise another run
    // could overwrite the shared file in between.
    scaling.Lock(-1);
    // A result left by an earlier run must not stand for this one.
    rootfs_unlink(kScaleResult);
    const bool ran = run_script(args);
    // The script has ended or never started, so nothing reads the source any more.
    rootfs_unlink(source.c_str());
    // 0 stands alike for a script that did not start, a missing result file and a text without a
    // leading number; the refusal above returns it too.
    const int result = ran ? std::atoi(read_text(kScaleResult).c_str()) : 0;
    scaling.Unlock();
    return result;
}
