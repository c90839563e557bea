// ContactsCsv: vocabulary, reader, quoting and the photo codec.
#include "ContactsCsv.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "WebBase64.h"
#include "WebMedia.h"
#include "pagelog.h"
#include "rootfs.h"

namespace {

// Turns contacts to and from CSV text and carries their pictures as Base64. ParseCsvText cuts
// uploaded text into a table of fields, and CsvField quotes one value for output. IsUserPhoto,
// UserPhotoName and IsPlainPhotoName work together so that a reference is reduced to a file name
// without a folder part before a path is built from it. GetBase64EncData reads such a picture into
// text, and DecPhotoData2File goes the other way through a work file in /tmp.
constexpr const char* kFieldNames[] = {"ignore",       "display_name",  "office_number", "mobile_number", "other_number",
                                       "line",         "ring",          "group_id_name", "default_photo", "photo_data"};
constexpr std::size_t kPathLimit = 255;
// A contact picture is scaled to 126 x 126: anything larger in the folder is not the phone's.
constexpr off_t kPhotoFileMax = 4 * 1024 * 1024;

// A field from `start` to `end`, one byte shorter when it ends in a quote.
std::string field_text(const char* data, int start, int end) {
    // The caller has already skipped the opening quote, so "ab" arrives here as ab" and leaves as
    // ab. The start check comes first so that an empty range does not look at a byte before the
    // field.
    if (end > start && data[end - 1] == '"') --end;
    return end > start ? std::string(data + start, static_cast<std::size_t>(end - start)) : std::string();
}

bool any_filled(const std::vector<std::string>& row) {
    for (const std::string& field : row)
        if (!field.empty()) return true;
    return false;
}

bool write_file(const std::string& path, const unsigned char* data, std::size_t size) {
    FILE* file = rootfs_fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

}  // namespace

bool GetParaNameByIndex(CSV_CONTACT_INDEX index, std::string& name) {
    if (index < CSV_IGNORE || index > CSV_PHOTO_DATA) return false;
    name = kFieldNames[index];
    return true;
}

int ParseCsvText(const char* data, int length, CsvTable& table) {
    table.clear();
    if (data == nullptr || length <= 0) return 0;
    bool dropped = false;
    int at = 0;
    while (at < length) {
        std::vector<std::string> row;
        int quotes = 0;
        int start = at;
        int end = at;  // where the record's last field ends
        for (;; ++at) {
            if (at >= length) {
                end = length;
                break;
            }
            const char c = data[at];
            if (c == '"') {
                // Only the first quote moves the start; later ones just change the parity. In
                // "a,b",c the count is 1 at the first comma, which stays in the field, and 2 at
                // the second, which ends it.
                if (quotes++ == 0) start = at + 1;
            } else if (c == ',' && quotes % 2 == 0) {
                // Surplus fields are dropped but still scanned, so that the record's end is found
                // at the right LF.
                if (row.size() < kCsvMaxFields) row.push_back(field_text(data, start, at));
                start = at + 1;
                quotes = 0;
            } else if (c == '\n' && quotes % 2 == 0) {
                end = at;
                break;
            }
        }
        if (row.size() < kCsvMaxFields) row.push_back(field_text(data, start, end));
        // At the end of the text this gives length + 1, which ends the outer loop; after a final
        // LF it gives length, so no extra record follows.
        at = end + 1;  // past the LF
        if (!any_filled(row)) continue;
        if (table.size() >= kCsvMaxRows) {
            dropped = true;
            continue;
        }
        table.push_back(std::move(row));
    }
    if (dropped) WebDebug::warn("parseCSV: rows after the first %zu are left out", kCsvMaxRows);
    return static_cast<int>(table.size());
}

std::string CsvField(const std::string& value) {
    if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
    std::string quoted = "\"";
    for (const char c : value) {
        // The value 5" pipe becomes "5"" pipe".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

bool IsUserPhoto(const char* reference) {
    return reference != nullptr && std::strncmp(reference, kUserPhotoPrefix, std::strlen(kUserPhotoPrefix)) == 0;
}

bool IsPlainPhotoName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

std::string UserPhotoName(const char* reference) {
    if (!IsUserPhoto(reference)) return "";
    const std::string name = reference + std::strlen(kUserPhotoPrefix);
    return IsPlainPhotoName(name) ? name : "";
}

char* GetBase64EncData(const char* photoReference) {
    if (!IsUserPhoto(photoReference)) {
        WebDebug::info("pDefaultPhoto is null");
        return nullptr;
    }
    const std::string name = UserPhotoName(photoReference);
    if (name.empty()) {
        WebDebug::warn("GetBase64EncData: the photo reference names no plain file");
        return nullptr;
    }
    const std::string path = kUserPhotoFolder + name;
    if (path.size() > kPathLimit) return nullptr;
    struct stat st;
    if (rootfs_stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > kPhotoFileMax)
        return nullptr;
    FILE* file = rootfs_fopen(path.c_str(), "rb");
    if (file == nullptr) return nullptr;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(st.st_size));
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    if (got == 0) return nullptr;
    // Base64 makes 4 characters of 3 bytes, which is the 8 / 6; the 8 extra bytes cover padding
    // and the terminator. For 10 bytes that is 13 + 8 = 21, where 16 characters and a zero are
    // needed.
    char* text = static_cast<char*>(std::malloc(got * 8 / 6 + 8));
    if (text == nullptr) return nullptr;
    const int size = Base64Enc(reinterpret_cast<unsigned char*>(text), bytes.data(), static_cast<int>(got));
    WebDebug::info("base64 enc size = %d", size);
    if (size <= 0) {
        WebDebug::warn("Fail to encode %s to Base64", path.c_str());
        std::free(text);
        return nullptr;
    }
    return text;
}

bool DecPhotoData2File(std::string& base64, std::string& name, bool withExtension) {
    std::vector<unsigned char> bytes(base64.size() + 1);
    const int size = Base64Dec(bytes.data(), reinterpret_cast<const unsigned char*>(base64.c_str()),
                               static_cast<int>(base64.size()));
    if (size < 0) {
        WebDebug::warn("Fail to Base64Dec len=[%d]", size);
        return false;
    }
    if (withExtension) {
        static constexpr const char* kExtensions[] = {nullptr, ".bmp", ".jpg", ".png"};
        // GetImageTypeByData gets no length, so data under 8 bytes is not shown to it. Its result
        // indexes kExtensions, hence the test for 1 to 3 before the lookup.
        const int type = size >= 8 ? GetImageTypeByData(bytes.data()) : 0;
        if (type < 1 || type > 3) {
            WebDebug::warn("DecPhotoData2File: the picture is of no known type");
            return false;
        }
        name += kExtensions[type];
    }
    std::string plain;
    for (const char c : name)
        if (c != ' ') plain += c;
    // The test runs on the name without spaces, since that one builds the /tmp path: a name of two
    // dots with a space between them is seen as ".." and refused.
    if (!IsPlainPhotoName(plain)) {
        WebDebug::warn("DecPhotoData2File: refused picture name of %zu characters", name.size());
        return false;
    }
    std::string source = "/tmp/" + plain;
    if (!write_file(source, bytes.data(), static_cast<std::size_t>(size))) {
        WebDebug::warn("DecPhotoData2File: %s cannot be written", source.c_str());
        rootfs_unlink(source.c_str());
        return false;
    }
    if (ProcessUserPhoto(source, plain) != 1) return false;
    // The picture is processed without the spaces and then renamed: "Ann Lee.jpg" passes through
    // /tmp/AnnLee.jpg and ends as "Ann Lee.jpg" in the pictures' folder. The extension added to
    // name stays there for the caller.
    if (plain != name) {
        const std::string stored = kUserPhotoFolder + plain;
        const std::string spaced = kUserPhotoFolder + name;
        if (rootfs_rename(stored.c_str(), spaced.c_str()) != 0) return false;
    }
    return true;
}
