// The phone's style and its image cache.
#include "guikernel_style.h"

#include <array>
#include <optional>

#include "logsink.h"
#include "rootfs.h"
#include "stubjournal.h"

namespace {

// Images are registered before the application object exists, when no pixmap may be made yet.
struct CachedImage {
    // Empty while nothing is registered for the index.
    QString path;
    std::optional<QPixmap> pixmap;  // read at the first use
};

// The table is built at the first call, so it is ready whenever the first registration comes.
std::array<CachedImage, myPxCache::kIndexLimit>& images() {
    static std::array<CachedImage, myPxCache::kIndexLimit> table;
    return table;
}

bool valid_index(int index) { return index >= 0 && index < myPxCache::kIndexLimit; }

}  // namespace

qKestrelStyle::qKestrelStyle() { stubjournal::record("guikernel", "qKestrelStyle"); }

void myPxCache::RegisterImage(int index, const QString& path) {
    stubjournal::record("guikernel", "myPxCache::RegisterImage",
                        {stubjournal::number("index", index), stubjournal::text("path", path.toStdString())});
    // The refused call is already in the journal at this point.
    if (!valid_index(index)) {
        app_log(LOGSINK_MODULE_PLATFORM, LOGSINK_WARNING, "myPxCache: image index %d refused\n", index);
        return;
    }
    // Replacing the whole entry also drops a pixmap read from the earlier path, so the next Image
    // call reads the new file.
    images()[index] = CachedImage{path, std::nullopt};
}

QString myPxCache::ImagePath(int index) { return valid_index(index) ? images()[index].path : QString(); }

QPixmap myPxCache::Image(int index) {
    if (!valid_index(index)) return QPixmap();
    CachedImage& image = images()[index];
    if (image.path.isEmpty()) return QPixmap();
    // A failed read leaves a null pixmap in the cache, so the file is not tried again until the
    // index is registered anew.
    if (!image.pixmap) image.pixmap.emplace(QString::fromStdString(rootfs::map(image.path.toStdString())));
    return *image.pixmap;
}

void myPxCache::guikernelx_clear() { images() = {}; }
