// The phone's style and its image cache.
#include "guikernel_style.h"

#include <array>

#include "logsink.h"
#include "rootfs.h"
#include "stubjournal.h"

namespace {

struct CachedImage {
    QString path;
    QPixmap pixmap;
    bool loaded = false;
};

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
    if (!valid_index(index)) {
        app_log(LOGSINK_MODULE_PLATFORM, LOGSINK_WARNING, "myPxCache: image index %d refused\n", index);
        return;
    }
    images()[index] = CachedImage{path, QPixmap(), false};
}

QString myPxCache::ImagePath(int index) { return valid_index(index) ? images()[index].path : QString(); }

QPixmap myPxCache::Image(int index) {
    if (!valid_index(index)) return QPixmap();
    CachedImage& image = images()[index];
    if (!image.loaded && !image.path.isEmpty()) {
        image.pixmap = QPixmap(QString::fromStdString(rootfs::map(image.path.toStdString())));
        image.loaded = true;
    }
    return image.pixmap;
}

void myPxCache::guikernelx_clear() { images() = {}; }
