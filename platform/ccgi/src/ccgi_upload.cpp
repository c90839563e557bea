// Multipart uploads: file parts into mkstemp files or into the caller's buffer, fields as values.
#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "ccgi_internal.h"
#include "rootfs.h"

namespace {

// What every upload does with the non-file parts: collects them as fields.
class FieldCollector : public ccgi::PartHandler {
public:
    explicit FieldCollector(CGI_varlist& list) : list_(list) {}

    // Resets the state of the previous part and settles where this one goes: file_ sends its bytes
    // to the derived class, otherwise they are collected in value_.
    void begin(const ccgi::PartInfo& part) override {
        part_ = part;
        value_.clear();
        dropped_ = false;
        if (part.has_filename) {
            file_ = !part.filename.empty() && !part.name.empty();
            // When the derived class refuses the part, file_ is false while has_filename stays
            // true, so data and finish ignore its bytes instead of taking them for a field.
            if (file_) file_ = begin_file();
        } else {
            file_ = false;
        }
    }

    void data(const char* bytes, std::size_t size) override {
        if (file_) {
            file_data(bytes, size);
        } else if (!part_.has_filename && !dropped_) {
            if (value_.size() + size > CGI_MAX_FIELD_SIZE) {
                // A field that is too long is lost as a whole, not shortened: 60 KiB collected
                // plus a piece of 10 KiB exceeds the 64 KiB limit, and finish adds no value.
                dropped_ = true;
            } else {
                value_.append(bytes, size);
            }
        }
    }

    void finish(bool whole) override {
        if (file_) {
            // Called for a cut part too, so that the derived class can release what begin_file
            // opened.
            finish_file(whole);
        } else if (!part_.has_filename && whole && !dropped_ && !part_.name.empty()) {
            ccgi::add_value(list_, part_.name.c_str(), value_);
        }
    }

protected:
    const ccgi::PartInfo& part() const { return part_; }
    CGI_varlist& list() { return list_; }

    // A file part with a name and a file name: false to skip it.
    virtual bool begin_file() = 0;
    virtual void file_data(const char* bytes, std::size_t size) = 0;
    virtual void finish_file(bool whole) = 0;

private:
    CGI_varlist& list_;
    ccgi::PartInfo part_;
    std::string value_;
    bool dropped_ = false;
    bool file_ = false;
};

// File parts go to new files made from the caller's pattern.
class FileUpload : public FieldCollector {
public:
    FileUpload(CGI_varlist& list, const char* pattern) : FieldCollector(list), pattern_(pattern) {}

private:
    bool begin_file() override {
        // Room for both values is checked before a file is created. Parts come one at a time, so
        // nothing else fills the list before finish_file; with 4095 values the part is refused,
        // since 4097 exceeds 4096.
        if (files_ >= CGI_MAX_UPLOAD_FILES || !ccgi::has_room(list(), 2)) return false;
        // Each part starts from a fresh copy, because the call below gets writable text and path_
        // later serves as the stored file's path.
        path_ = pattern_;
        fd_ = rootfs_mkstemp(path_.data());
        failed_ = false;
        if (fd_ < 0) return false;
        ++files_;
        return true;
    }

    void file_data(const char* bytes, std::size_t size) override {
        // write may take fewer bytes than offered, so the loop goes on with the rest. After a
        // failure the remaining pieces of the part are ignored.
        while (size > 0 && !failed_) {
            const ssize_t written = write(fd_, bytes, size);
            if (written <= 0) {
                failed_ = true;
            } else {
                bytes += written;
                size -= static_cast<std::size_t>(written);
            }
        }
    }

    void finish_file(bool whole) override {
        // close can report an error of an earlier write, so its result counts before any value is
        // added.
        if (close(fd_) != 0) failed_ = true;
        fd_ = -1;
        if (whole && !failed_) {
            ccgi::add_value(list(), part().name.c_str(), path_);
            ccgi::add_value(list(), part().name.c_str(), part().filename);
        } else {
            rootfs_unlink(path_.c_str());
            // Gives the place back, so only files that were kept count towards
            // CGI_MAX_UPLOAD_FILES.
            --files_;
        }
    }

    std::string pattern_;
    std::string path_;
    int fd_ = -1;
    bool failed_ = false;
    int files_ = 0;
};

// File parts go one after the other into the caller's buffer.
class DataUpload : public FieldCollector {
public:
    DataUpload(CGI_varlist& list, char* buf, unsigned long size)
        : FieldCollector(list), buf_(buf), size_(size) {}

    unsigned long stored() const { return stored_; }

private:
    bool begin_file() override {
        if (!ccgi::has_room(list(), 1)) return false;
        part_bytes_ = 0;
        failed_ = false;
        return true;
    }

    void file_data(const char* bytes, std::size_t size) override {
        // buf_ may be null when size_ is 0, so an empty piece must not reach memcpy.
        if (size == 0) return;
        // Subtracting keeps the test free of overflow, as stored_ plus part_bytes_ never exceeds
        // size_. With size_ 100, stored_ 60 and part_bytes_ 30, a piece of 11 bytes fails the
        // part.
        if (failed_ || size > size_ - stored_ - part_bytes_) {
            // Stays set for the rest of the part; otherwise a later, smaller piece would be stored
            // behind a gap.
            failed_ = true;
            return;
        }
        std::memcpy(buf_ + stored_ + part_bytes_, bytes, size);
        part_bytes_ += size;
    }

    void finish_file(bool whole) override {
        if (!whole || failed_) return;
        // Only a whole part moves stored_ forward. The bytes of a failed one are not counted, and
        // the next part overwrites them.
        stored_ += part_bytes_;
        ccgi::add_value(list(), part().name.c_str(), part().filename);
    }

    char* buf_;
    unsigned long size_;
    unsigned long stored_ = 0;
    unsigned long part_bytes_ = 0;
    bool failed_ = false;
};

}  // namespace

extern "C" {

CGI_varlist* CGI_fileupload(CGI_input* input, const char* content_type, const char* pattern) {
    if (input == nullptr || pattern == nullptr) return nullptr;
    std::unique_ptr<CGI_varlist> list(new (std::nothrow) CGI_varlist);
    if (!list) return nullptr;
    FileUpload upload(*list, pattern);
    // A body cut short still returns true here, so the caller gets the parts stored before the
    // cut. On false the unique_ptr frees the list.
    if (!ccgi::read_multipart(*input, content_type, upload)) return nullptr;
    return list.release();
}

CGI_varlist* CGI_fileupload_data(CGI_input* input, const char* content_type, char* buf,
                                 unsigned long size, unsigned long* count) {
    // Set first, so the caller has a defined count on each null return.
    if (count != nullptr) *count = 0;
    if (input == nullptr || (buf == nullptr && size > 0)) return nullptr;
    std::unique_ptr<CGI_varlist> list(new (std::nothrow) CGI_varlist);
    if (!list) return nullptr;
    DataUpload upload(*list, buf, size);
    if (!ccgi::read_multipart(*input, content_type, upload)) return nullptr;
    if (count != nullptr) *count = upload.stored();
    return list.release();
}

}  // extern "C"
