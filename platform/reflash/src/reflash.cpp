// upui_Upgrade: the image into rom.bin, the steps in order, progress in the shared texts.
#include "reflash.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "orv_named.h"
#include "rootfs.h"

namespace {

// Copies an image from the caller's stream into one file, block by block, and reports progress
// both through the upgrader's virtual steps and through shared texts. The outcome is published
// after the file and the stream are closed, and the install steps run only if the file closed
// without error.
constexpr const char* kImageFolder = "/tmp/upgrade";
constexpr const char* kImage = "/tmp/upgrade/rom.bin";
constexpr std::size_t kStatSize = 32;
constexpr std::size_t kSizeSize = 12;
constexpr int kBlock = 4096;

// The shared text `name` of `size` bytes, under the system-wide named-object mutex.
void share(const char* name, const std::string& text, std::size_t size) {
    ORV_BaseHelper::chMutex& mutex = ORV_MsgQueueHelper::uCSystemNamedObjectHelpergetGlobalObject();
    mutex.Lock(-1);
    if (auto* block = static_cast<char*>(ORV_MsgQueueHelper::chNamedObjectManager::GetNamedObject(name, size))) {
        // At most size - 1 characters are copied so that the terminator fits: the 12-byte size
        // text holds 11 digits, and anything longer is cut.
        const std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
        std::memcpy(block, text.data(), length);
        block[length] = '\0';
    }
    mutex.Unlock();
}

}  // namespace

extern "C" int upui_Upgrade(IUpgrader* upgrader, int) {
    // A result of 0 from OpenStream counts as not opened, so neither CloseStream nor a step
    // follows.
    if (upgrader == nullptr || upgrader->OpenStream() <= 0) return -1;
    upgrader->OnRomBegin();
    share("romTranStat", "receiving", kStatSize);
    share("romRecvSize", "0", kSizeSize);
    rootfs_mkdir_p(kImageFolder, 0755);
    FILE* image = rootfs_fopen(kImage, "wb");
    bool failed = image == nullptr;
    long long received = 0;
    char block[kBlock];
    while (!failed) {
        const int got = upgrader->ReadStream(block, kBlock);
        if (got <= 0) {
            failed = got < 0;
            break;
        }
        failed = std::fwrite(block, 1, static_cast<std::size_t>(got), image) != static_cast<std::size_t>(got);
        // `received` is still 0 only for the first block, so this step comes once, ahead of the
        // first OnDownload.
        if (received == 0) upgrader->OnDoneRomJudge();
        received += got;
        share("romRecvSize", std::to_string(received), kSizeSize);
        upgrader->OnDownload(static_cast<int>(received), 0);
    }
    if (received == 0) failed = true;  // no image at all
    // fclose writes out what is still buffered, so a full disk may show up only here.
    if (image != nullptr && std::fclose(image) != 0) failed = true;
    upgrader->CloseStream();
    if (failed) {
        share("romTranStat", "failed", kStatSize);
        return -1;
    }
    upgrader->OnRomEnd();
    upgrader->OnPrevInstall("", kImage);
    upgrader->OnSyncInstall();
    upgrader->OnDoneInstall("", kImage, true);
    share("romTranStat", "done", kStatSize);
    return 0;
}
