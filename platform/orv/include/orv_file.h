#pragma once
// File and path helpers of the base library. Every path is a logical one ("/config/...") and is
// mapped through the relocatable root (rootfs.h) at the call. Writes that replace a file go to a
// temporary file renamed over the target, so the file is never seen half written.
#include <cstddef>
#include <string>
#include <vector>

namespace ORV_FileHelper {

// A text file opened by path and mode:
// - mode 0 reads; a missing or unreadable file leaves IsFileOpened() false.
// - mode 0x1001 creates or replaces: the text written becomes the file's content at Close()
//   (or destruction); until then readers see the former content.
// Any other mode opens nothing and reports a warning.
class chFileStdio {
public:
    static constexpr int kModeRead = 0;
    static constexpr int kModeReplace = 0x1001;

    chFileStdio(const char* path, int mode);
    ~chFileStdio();
    chFileStdio(const chFileStdio&) = delete;
    chFileStdio& operator=(const chFileStdio&) = delete;

    bool IsFileOpened() const;
    // Reads the next line up to `token` (not included) into `line`; a last line without `token`
    // counts. Nonzero while a line was read, 0 at the end of the file (line then empty).
    int ReadString(std::string& line, char token = '\n');
    // Appends text (write mode); false when the file is not open for writing or the write failed.
    bool WriteString(const char* text);
    // Closes; in write mode this is when the new content replaces the file. False when that failed.
    bool Close();

private:
    struct Impl;
    Impl* impl_;
};

// Replaces the file with `size` bytes of `data`; true on success.
bool orvWriteBinFile(const char* path, const void* data, std::size_t size);
// The whole file as text; empty for a missing or unreadable file.
std::string orvDumpTextFileA(const char* path);
// Copies the bytes of `source` to `target` (replacing it); true on success.
bool orvCopyFile(const char* target, const char* source);

// File search: sets `names` to the names (without the folder) of the regular files in `folder`
// that match `pattern`, in ascending byte order, so that every search of the same folder gives
// them in the same order. The pattern holds at most one '*', which stands for any run of
// characters (none included); the rest must match exactly ("sipAccount*.cfg"). Symbolic links
// count by what they point at. False (and `names` empty) when the folder cannot be read or the
// pattern holds more than one '*'.
bool orvFindFiles(const char* folder, const char* pattern, std::vector<std::string>& names);

}  // namespace ORV_FileHelper

namespace ORV_MiscHelper {

// True when the path names an existing entry that is not a directory.
bool pathFileExist(const char* path);
// `directory` and `name` joined by exactly one '/'; either may be empty.
std::string pathJoin(const char* directory, const char* name);

}  // namespace ORV_MiscHelper
