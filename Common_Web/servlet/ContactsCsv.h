#pragma once
// Contacts as CSV text: the field vocabulary (the CSV titles and the exchange file's attribute
// names), the reader of uploaded files, the writer's quoting and the contact pictures carried
// as Base64 text.
#include <string>
#include <vector>

enum CSV_CONTACT_INDEX {
    CSV_IGNORE = 0,
    CSV_DISPLAY_NAME = 1,
    CSV_OFFICE_NUMBER = 2,
    CSV_MOBILE_NUMBER = 3,
    CSV_OTHER_NUMBER = 4,
    CSV_LINE = 5,
    CSV_RING = 6,
    CSV_GROUP_ID_NAME = 7,
    CSV_DEFAULT_PHOTO = 8,
    CSV_PHOTO_DATA = 9,
};

// The name of 0 to 9 into `name`; false (name unchanged) for any other value.
bool GetParaNameByIndex(CSV_CONTACT_INDEX index, std::string& name);

// Rows of CSV text, each the list of its fields.
using CsvTable = std::vector<std::vector<std::string>>;
// Bounds of a table read from an upload: rows beyond kCsvMaxRows and fields of a row beyond
// kCsvMaxFields are dropped (the phone holds at most 1030 contacts).
constexpr std::size_t kCsvMaxRows = 2048;
constexpr std::size_t kCsvMaxFields = 64;

// Reads exactly `length` bytes into `table` (replaced). Lines end at LF; a CR stays in the
// line's last field. A field starts after its first quote and loses one closing quote before
// its comma or line end; a comma or line end while the field's quote count is odd belongs to
// the field, so an open quote joins lines; doubled quotes are kept as they are. A record whose
// fields are all empty is dropped. The number of rows.
int ParseCsvText(const char* data, int length, CsvTable& table);

// A field for the exported file: as it is, or quoted (inner quotes doubled) when it holds a
// comma, a double quote, CR or LF.
std::string CsvField(const std::string& value);

// Photo references: "Config:" followed by the picture's file name in the user's contact
// pictures is a user photo; anything else names a built-in picture.
constexpr const char* kUserPhotoPrefix = "Config:";
constexpr const char* kUserPhotoFolder = "/data/userdata/contact-image/";
bool IsUserPhoto(const char* reference);
// The file name of a user photo reference, "" when it is none or its rest is not a plain file
// name (empty, ".", "..", or holding "/" or "\").
std::string UserPhotoName(const char* reference);
// Whether a picture name is a plain file name by the rule above.
bool IsPlainPhotoName(const std::string& name);

// The Base64 text of a user photo's file, in a buffer from malloc the caller frees; null when
// the reference is no usable user photo or the file is missing, empty or too large.
char* GetBase64EncData(const char* photoReference);
// Stores a picture given as Base64 text as the user photo `name` (with `withExtension` the
// type's extension ".bmp", ".jpg" or ".png" is added to the name first): decoded, scaled into
// the user's contact pictures and kept under the name with its spaces. True when it is stored.
bool DecPhotoData2File(std::string& base64, std::string& name, bool withExtension);
