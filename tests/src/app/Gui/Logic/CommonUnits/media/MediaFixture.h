#pragma once
// Fixture of the media list tests: a root of its own with the list files and media folders a test
// writes, the phone application's main thread (the handler registry, 0x527 recorded), the media
// lists created afresh for each test, and the common units' log lines collected.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CommonUnitsInterface.h"
#include "MediaFiles.h"
#include "logsink.h"
#include "orvmsghandler.h"
#include "support/app_host.h"
#include "support/phone_root.h"

namespace media_test {

// One folder "Item" of a list file.
struct Folder {
    std::string path;  // the "path" attribute
    int canRead;
    int canWrite;
};

// A list file with its root element, the one folder filter, the folders and the upload folder
// (none when empty).
inline std::string ListFile(const std::string& root, const std::string& filter, const std::vector<Folder>& folders,
                            const std::string& upload = "") {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + ">\n  <Folder filter=\"" + filter + "\">\n";
    for (const Folder& folder : folders)
        xml += "    <Item path=\"" + folder.path + "\" can_read=\"" + std::to_string(folder.canRead) + "\" can_write=\"" +
               std::to_string(folder.canWrite) + "\" short_name=\"n\"/>\n";
    xml += "  </Folder>\n";
    if (!upload.empty()) xml += "  <Import filter=\".wav\">\n    <Item path=\"" + upload + "\"/>\n  </Import>\n";
    return xml + "</" + root + ">\n";
}

constexpr char kMediaFolder[] = "/phone/resource/mediafile/";

// A sent DISPLAY_WALLPAPER_CHANGED.
struct WallpaperNotice {
    long long wParam;
    long long lParam;
    std::string extra;
};

class MediaTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Before the main thread runs: it reads the environment too.
        ::setenv("PHONE_LOG_OUTPUT", "none", 1);
        logsinkx_reset();
        logsinkx_set_capture(&keep_line);
        clear();
        ReleaseAll();
        host_ = std::make_unique<support::AppHost>(root_);
        ASSERT_TRUE(OrvMsgHandler_RegisterMsgHandle(NS_CU::DISPLAY_WALLPAPER_CHANGED, NS_CU::DISPLAY_WALLPAPER_CHANGED,
                                                    &keep_notice));
    }
    void TearDown() override {
        host_->call([] { ReleaseAll(); });
        OrvMsgHandler_UnregisterMsgHandle(NS_CU::DISPLAY_WALLPAPER_CHANGED, NS_CU::DISPLAY_WALLPAPER_CHANGED, &keep_notice);
        host_.reset();
        logsinkx_set_capture(nullptr);
        ::unsetenv("PHONE_LOG_OUTPUT");
        logsinkx_reset();
    }

    static void ReleaseAll() {
        NS_CU::CRingFileManager::ReleaseInstance();
        NS_CU::CWallpaperManager::ReleaseInstance();
        NS_CU::CPhotoFileManager::ReleaseInstance();
        NS_CU::CContactImageManager::ReleaseInstance();
        NS_CU::CThemeManager::ReleaseInstance();
    }

    // Writes media files (empty content) at logical paths.
    void Files(std::initializer_list<const char*> paths) {
        for (const char* path : paths) root_.write(path, "x");
    }
    void List(const char* name, const std::string& content) { root_.write(std::string(kMediaFolder) + name, content); }

    // A configuration broadcast on the main thread; what the handlers answered first.
    long long Broadcast(int area, int lParam) {
        return host_->call([&] { return OrvMsgHandler_NotifyAppEx(true, NS_CU::COMMONUNITS_CONFIG_CHANGE, area, lParam, 0, nullptr); });
    }
    // The 0x527 sent so far (after what is queued on the main thread was handled).
    std::vector<WallpaperNotice> Notices() {
        host_->run([] {});
        std::lock_guard<std::mutex> lock(mutex());
        return notices();
    }

    static std::vector<std::string> Paths(const std::list<std::string>& paths) { return {paths.begin(), paths.end()}; }
    static int Logged(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex());
        int count = 0;
        for (const std::string& line : lines()) count += line == text;
        return count;
    }
    static void clear() {
        std::lock_guard<std::mutex> lock(mutex());
        lines().clear();
        notices().clear();
    }

    support::PhoneRoot root_;
    std::unique_ptr<support::AppHost> host_;

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> kept;
        return kept;
    }
    static std::vector<WallpaperNotice>& notices() {
        static std::vector<WallpaperNotice> kept;
        return kept;
    }
    static void keep_line(int module, int, const char* text) {
        if (module != 22) return;
        std::lock_guard<std::mutex> lock(mutex());
        lines().push_back(text);
    }
    static int keep_notice(ORV_MsgQueueHelper::msgObject& msg) {
        const char* extra = static_cast<const char*>(msg.GetExtraData());
        std::lock_guard<std::mutex> lock(mutex());
        notices().push_back({static_cast<long long>(msg.wParam), static_cast<long long>(msg.lParam),
                             extra ? std::string(extra, msg.GetExtraSize()) : std::string()});
        return 1;
    }
};

}  // namespace media_test
