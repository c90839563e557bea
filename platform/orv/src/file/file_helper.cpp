/*
 * Reads, writes, copies and checks files through the rootfs calls, and joins path strings. A
 * chFileStdio holds either a read stream or a rootfs::ReplaceFile, chosen by the open mode. Text
 * passed to WriteString is committed only in Close(), so a caller that needs to know whether the
 * write succeeded must call Close() itself and test its result. orvCopyFile follows the same order
 * of writes and one final commit.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "orv_file.h"
#include "orv_trace.h"
#include "rootfs.h"

namespace ORV_FileHelper {

struct chFileStdio::Impl {
    FILE* reader = nullptr;
    std::unique_ptr<rootfs::ReplaceFile> writer;
    // Stays set after the first failed write, so later WriteString calls return false and Close()
    // does not commit a file with a gap.
    bool write_failed = false;
};

chFileStdio::chFileStdio(const char* path, int mode) : impl_(new Impl) {
    if (!path) return;
    if (mode == kModeRead) {
        impl_->reader = rootfs_fopen(path, "rb");
    } else if (mode == kModeReplace) {
        impl_->writer = std::make_unique<rootfs::ReplaceFile>(path);
        // Dropping a writer that did not open makes IsFileOpened() return false.
        if (!impl_->writer->is_open()) impl_->writer.reset();
    } else {
        orvWarningMessage("chFileStdio", "unsupported open mode");
    }
}

chFileStdio::~chFileStdio() {
    // Commits text still pending, but the result is lost here.
    Close();
    delete impl_;
}

bool chFileStdio::IsFileOpened() const { return impl_->reader || impl_->writer; }

int chFileStdio::ReadString(std::string& line, char token) {
    line.clear();
    if (!impl_->reader) return 0;
    int c;
    bool any = false;
    // c is an int so that a 0xFF byte stays distinct from EOF.
    while ((c = std::fgetc(impl_->reader)) != EOF) {
        any = true;
        if (static_cast<char>(c) == token) break;
        line += static_cast<char>(c);
    }
    // Tells an empty line from the end of the file: with token '\n', "a\n\nb" gives "a", "" and
    // "b", each with 1, then 0.
    return any ? 1 : 0;
}

bool chFileStdio::WriteString(const char* text) {
    if (!impl_->writer || !text) return false;
    if (!impl_->writer->write(text, std::strlen(text))) impl_->write_failed = true;
    return !impl_->write_failed;
}

bool chFileStdio::Close() {
    bool ok = true;
    if (impl_->reader) {
        std::fclose(impl_->reader);
        impl_->reader = nullptr;
    }
    if (impl_->writer) {
        ok = !impl_->write_failed && impl_->writer->commit();
        impl_->writer.reset();
    }
    return ok;
}

bool orvWriteBinFile(const char* path, const void* data, std::size_t size) {
    // Null data is accepted when size is 0, which writes an empty file.
    if (!path || (!data && size)) return false;
    return rootfs_replace_file(path, data, size, 0644) == 0;
}

std::string orvDumpTextFileA(const char* path) {
    std::string text;
    FILE* file = path ? rootfs_fopen(path, "rb") : nullptr;
    if (!file) return text;
    char buffer[8192];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    std::fclose(file);
    return text;
}

bool orvCopyFile(const char* target, const char* source) {
    if (!target || !source) return false;
    int in = rootfs_open(source, O_RDONLY, 0);
    if (in < 0) return false;
    rootfs::ReplaceFile out(target);
    bool ok = out.is_open();
    char buffer[65536];
    while (ok) {
        ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // Zero is the end of the source; a negative count is a read error and leaves the copy
            // uncommitted.
            ok = got == 0;
            break;
        }
        ok = out.write(buffer, static_cast<std::size_t>(got));
    }
    ::close(in);
    return ok && out.commit();
}

}  // namespace ORV_FileHelper

namespace ORV_MiscHelper {

bool pathFileExist(const char* path) {
    struct stat st;
    return path && *path && rootfs_stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string pathJoin(const char* directory, const char* name) {
    std::string joined = directory ? directory : "";
    std::string tail = name ? name : "";
    if (joined.empty()) return tail;
    if (tail.empty()) return joined;
    bool slash_before = joined.back() == '/', slash_after = tail.front() == '/';
    // Leaves one slash at the joint: "a/" with "/b" drops one, "a" with "b" gains one, and both
    // give "a/b".
    if (slash_before && slash_after)
        joined.pop_back();
    else if (!slash_before && !slash_after)
        joined += '/';
    return joined + tail;
}

}  // namespace ORV_MiscHelper
