// ContactsFileOperatorServlet: the exchange request, the XML import and export, and the CSV
// export, preview and import.
#include "ContactsFileOperatorServlet.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <pugixml.hpp>

#include "ContactLocalManager.h"
#include "WebPageDefs.h"
#include "WebPageHelpers.h"
#include "WebTextHelpers.h"
#include "WebUpload.h"
#include "pagelog.h"
#include "rootfs.h"

namespace {

// Moves the contact list in and out of the phone as XML or CSV. The imports and the XML export
// pass through one exchange file and a message to the phone application, whose reply of 0 means
// success; the CSV export reads the contact file itself. A CSV import takes two requests: the
// upload parses the text into m_table and shows a preview, then importCSV applies the posted
// column mapping to that same table. The lock in onRequest guards the table between requests, and
// the table stays until the next upload or destory.
constexpr WPARAM ST_CONTACT_XPORT = 46;
// These values travel as the message parameter, so they must stay in step with the receiver. The
// XML import sends 0; the CSV import sends 3 when "delOld" is 1 and 2 otherwise.
enum ExchangeOperation : LPARAM { kImportReplacing = 0, kExport = 1, kImportAppending = 2, kImportReplacingAll = 3 };

constexpr const char* kExchangeFile = "/config/data//contact_xported.xml";
constexpr const char* kContactFile = "/config/data/contact_list.xml";
constexpr const char* kXmlUploadPattern = "/config/fileupload_XXXXXX";
constexpr const char* kCsvUploadPattern = "/tmp/CSVFile_XXXXXX";
constexpr const char* kXmlField = "frameUploadXMLFile";
constexpr const char* kCsvField = "frameUploadCVSFile";
constexpr const char* kPreviewTemplate = "/phone/www/WEB-INFO/template/contacts-preview.htm";
constexpr const char* kImportDone = "/servlet?p=contactsbasic&q=load&num=1&group=0";
constexpr const char* kCsvImportDone = "/servlet?p=contactsbasic&q=load&num=1&group=";
constexpr const char* kImportFileError = "setTimeout$contactsbasic$Error:Import contact file error!";
constexpr const char* kExportFileError = "setTimeout$contactsbasic$Error:Export contact file error!";
constexpr const char* kCsvDataError = "setTimeout$contactsbasic$Get CSVFile data error!";
// An upload on /config must leave this much free.
constexpr int kConfigReserve = 5120;
// A CSV upload is read whole: 1030 contacts with their pictures fit well below this.
constexpr off_t kCsvFileMax = 16 * 1024 * 1024;
constexpr std::size_t kSendBlock = 1024;
constexpr std::size_t kOptionValueBytes = 49;
constexpr std::size_t kTableRoom = 128;

const char* const kNavigation[] = {"contacts-basic"};
// The names here are the ones runOperation tells apart. Uploading a CSV file needs Write although
// it only leads to a preview, as it replaces the table a later import uses.
constexpr ConfigPageServlet::Operation kOperations[] = {
    {"importxml", ConfigPageServlet::Access::Write}, {"exportxml", ConfigPageServlet::Access::Read},
    {"uploadcvs", ConfigPageServlet::Access::Write}, {"importcsv", ConfigPageServlet::Access::Write},
    {"exportcvs", ConfigPageServlet::Access::Read}};

// Indexed by the reply code of the phone application, so the order of the entries must not change:
// 5 gives "Too many local contact!". Slot 0 is null because SetUploadErrorNotice returns before
// the lookup on 0.
constexpr const char* kErrorNotices[] = {
    nullptr,
    "setTimeout$contactsbasic$Error:Invalid file!",
    "setTimeout$contactsbasic$Error:Duplicate group!",
    "setTimeout$contactsbasic$Error:Duplcate contact!",
    "setTimeout$contactsbasic$Error:Too many group!",
    "setTimeout$contactsbasic$Error:Too many local contact!",
    "setTimeout$contactsbasic$Error:Too many blacklist!",
    "setTimeout$contactsbasic$Error:Invalid path!",
    "setTimeout$contactsbasic$Error:Group empty!",
    "setTimeout$contactsbasic$Error:Contact name empty!",
    "setTimeout$contactsbasic$Error:No default group!",
    "setTimeout$contactsbasic$Error:No contact group!",
    "setTimeout$contactsbasic$Error:Contact is asyncing!",
};
constexpr const char* kOtherErrorNotice = "setTimeout$contactsbasic$Error:Upload error!";

bool is(const char* text, const char* word) { return text != nullptr && std::strcmp(text, word) == 0; }

void show_notice(HttpResponse* response, const char* label) {
    response->setTemplate(kNoticeTemplate, TMPL_add_var(nullptr, "noticeLabel", label, nullptr));
}

void show_error_code(HttpResponse* response, int code) {
    TMPL_varlist* list = nullptr;
    SetUploadErrorNotice(list, code);
    response->setTemplate(kNoticeTemplate, list);
}

// Asks the phone application to import or export the exchange file; its reply.
int exchange(LPARAM operation) {
    return static_cast<int>(
        msgSendMsgToThread(msgGetThreadByName(kPhoneThread), BROAD_MSG_CONFIG_CHANGE, ST_CONTACT_XPORT, operation));
}

void set_download_headers(HttpResponse* response, const char* type, const char* file) {
    response->setContextType(type);
    const std::string disposition = std::string("attachment; filename=") + file;
    response->setHeader("Content-disposition", disposition.c_str());
    response->setHeader("Accept-Ranges", "bytes");
    response->setHeader("Expires", "-1");
}

std::string escaped(std::string text) {
    ReplaceSpecailStrs(text);
    return text;
}

bool exists(const std::string& path) { return rootfs_access(path.c_str(), F_OK) == 0; }

// Removes trailing CR, LF and spaces (the reader keeps the CR of each line in its last field).
std::string trimmed_photo_text(std::string text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Adds an attribute unless the element has one of that name (a second column mapped to the
// same field would make the file unreadable).
void add_attribute(pugi::xml_node contact, const std::string& name, const std::string& value) {
    // The first column mapped to a field wins, even when its text is empty, since an attribute
    // with an empty value still exists.
    if (contact.attribute(name.c_str())) return;
    contact.append_attribute(name.c_str()) = value.c_str();
}

std::string name_of(CSV_CONTACT_INDEX index) {
    std::string name;
    GetParaNameByIndex(index, name);
    return name;
}

}  // namespace

void SetUploadErrorNotice(TMPL_varlist*& list, int code) {
    if (code == 0) return;
    // Codes 1 to 12 have their own text; 13 and above, and negative ones, get the general notice.
    const bool known = code > 0 && code < static_cast<int>(sizeof kErrorNotices / sizeof kErrorNotices[0]);
    list = TMPL_add_var(list, "noticeLabel", known ? kErrorNotices[code] : kOtherErrorNotice, nullptr);
}

int GetColIndexByEnumIndex(CSV_CONTACT_INDEX index, const std::vector<std::string>& mapping) {
    // The mapping runs from column to field number, and this searches it the other way. With 1,3,0
    // the index CSV_MOBILE_NUMBER (3) is found at column 1. The first match wins, and text that is
    // no number counts as 0, the ignored field.
    for (std::size_t at = 0; at < mapping.size(); ++at)
        if (std::strtol(mapping[at].c_str(), nullptr, 10) == index) return static_cast<int>(at);
    return -1;
}

ContactsFileOperatorServlet::ContactsFileOperatorServlet() : ConfigPageServlet([] {
    Page page;
    page.id = "contacts-preview";
    page.logName = "ContactsFileOperatorServlet";
    page.navigationKeys = {kNavigation, 1};
    page.moreOperations = {kOperations, static_cast<int>(sizeof kOperations / sizeof kOperations[0])};
    return page;
}()) {
    m_table.reserve(kTableRoom);
}

int ContactsFileOperatorServlet::onRequest(HttpRequest* request, HttpResponse* response) {
    // The preview and the import are separate requests working on one m_table, so they must not
    // overlap each other or destory.
    std::lock_guard<std::mutex> hold(m_request);
    return ConfigPageServlet::onRequest(request, response);
}

int ContactsFileOperatorServlet::destory() {
    // A std::mutex cannot be locked twice by one thread, so this must not be called from inside a
    // request.
    std::lock_guard<std::mutex> hold(m_request);
    DeleteCSVDate();
    return 0;
}

void ContactsFileOperatorServlet::DeleteCSVDate() {
    // clear keeps the capacity, so shrink_to_fit asks for the storage back before the usual room
    // is reserved again. No lock is taken here; destory already holds it.
    m_table.clear();
    m_table.shrink_to_fit();
    m_table.reserve(kTableRoom);
}

int ContactsFileOperatorServlet::loadConfig(HttpRequest*, HttpResponse* response) {
    // This page has no plain load or save; its work is done through runOperation.
    response->setStatus(404);
    return 0;
}

int ContactsFileOperatorServlet::writeConfig(HttpRequest*, HttpResponse* response) {
    response->setStatus(404);
    return 0;
}

int ContactsFileOperatorServlet::runOperation(const char* name, HttpRequest* request, HttpResponse* response) {
    if (IsInTalking(response)) {
        WebDebug::info("Talking,please wait...");
        return 1;
    }
    if (is(name, "importxml")) return uploadContactXMLFile(request, response);
    if (is(name, "exportxml")) return downloadContactXMLFile(request, response);
    if (is(name, "uploadcvs")) return uploadContactCSVFile(request, response);
    if (is(name, "importcsv")) return importCSV(request, response);
    // Reached by "exportcvs" and by every name not tested above, so a new operation needs its own
    // line before this one.
    return downloadContactCSVFile(request, response);
}

int ContactsFileOperatorServlet::uploadContactXMLFile(HttpRequest* request, HttpResponse* response) {
    if (IsInTalking(response)) {
        WebDebug::info("Talking,please wait...");
        return 1;
    }
    // The file must be received first: the stored path and the form values below are read after
    // this step.
    request->receiveUploadFile(kXmlUploadPattern);
    const char* stored = ReceivedUploadPath(request, kXmlField, kXmlUploadPattern);
    const char** values = request->getParameterValues(kXmlField);
    const char* browserName = values != nullptr && values[0] != nullptr && values[1] != nullptr ? values[1] : "";
    WebDebug::info("uploadContact filename = %s, uploadname = %s", stored != nullptr ? stored : "", browserName);
    if (stored == nullptr) {
        WebDebug::warn("ContactsFileOperatorServlet: no contact file was uploaded");
        show_notice(response, kImportFileError);
        return 1;
    }
    // The upload already lies on /config at this point, so the measured space is what remains with
    // it in place; a refused file is removed at once to give the room back.
    if (GetPartionFreeSize("/config") < kConfigReserve) {
        WebDebug::warn("ContactsFileOperatorServlet: the upload leaves too little room on /config");
        rootfs_unlink(stored);
        show_notice(response, kImportFileError);
        return 1;
    }
    if (RenameUploadFile(stored, kExchangeFile) != 1) {
        WebDebug::warn("ContactsFileOperatorServlet: %s cannot be moved to %s", stored, kExchangeFile);
        rootfs_unlink(stored);
        show_notice(response, kImportFileError);
        return 1;
    }
    const int result = exchange(kImportReplacing);
    if (result != 0) {
        WebDebug::warn("import file error! result = %d", result);
        show_error_code(response, result);
        rootfs_unlink(kExchangeFile);
        return 1;
    }
    NS_DIRECTORY::CContactLocalManager* store = NS_DIRECTORY::CContactLocalManager::GetInstance();
    // The phone application has carried out the import on its own, so the store used by the web
    // pages is loaded anew before the browser is sent to the contact list.
    store->ReloadGroupXml();
    store->ReloadContactXml();
    rootfs_unlink(kExchangeFile);
    response->sendRedirect(kImportDone);
    return 1;
}

int ContactsFileOperatorServlet::downloadContactXMLFile(HttpRequest*, HttpResponse* response) {
    const int result = exchange(kExport);
    if (result != 0) {
        WebDebug::warn("ContactsFileOperatorServlet: the contact export failed, result = %d", result);
        show_notice(response, kExportFileError);
        return 1;
    }
    // The headers go out with the file only, so that a failure shows its notice.
    set_download_headers(response, "text/xml", "contact.xml");
    FILE* file = rootfs_fopen(kExchangeFile, "rb");
    if (file == nullptr) {
        WebDebug::warn("ContactsFileOperatorServlet::downloadContactXMLFile() End. failed to open file");
        return 1;
    }
    char block[kSendBlock];
    // The last block can be short, so the count read, not the block size, is what goes out; a
    // count of 0 ends the loop at the end of the file or on a read error.
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;)
        response->write(block, 1, static_cast<unsigned>(got));
    std::fclose(file);
    return 1;
}

int ContactsFileOperatorServlet::downloadContactCSVFile(HttpRequest*, HttpResponse* response) {
    set_download_headers(response, "text/xml;charset=UTF-8", "contact.csv");
    // These three bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise the
    // encoding. They go out before the contact file is opened, so if it cannot be loaded the
    // download holds the mark alone.
    for (const int byte : {0xEF, 0xBB, 0xBF}) response->write(byte);
    pugi::xml_document document;
    const std::string host = rootfs::map(kContactFile);
    if (host.empty() || !document.load_file(host.c_str())) return 1;
    const pugi::xml_node root = document.document_element();
    if (!root) return 1;
    std::string line;
    for (int index = CSV_DISPLAY_NAME; index <= CSV_PHOTO_DATA; ++index)
        line += (index > CSV_DISPLAY_NAME ? "," : "") + name_of(static_cast<CSV_CONTACT_INDEX>(index));
    line += "\r\n";
    response->write(line.data(), 1, static_cast<unsigned>(line.size()));
    NS_DIRECTORY::CContactLocalManager* store = NS_DIRECTORY::CContactLocalManager::GetInstance();
    for (pugi::xml_node contact = root.first_child(); contact; contact = contact.next_sibling()) {
        if (contact.type() != pugi::node_element) continue;
        line.clear();
        // Fields 1 to 6 come straight from the attributes, each with a comma after it. The two
        // commas around the picture reference further down make 8, which keeps a row at 9 columns,
        // in the order of the titles, even when values are empty.
        for (int index = CSV_DISPLAY_NAME; index <= CSV_RING; ++index)
            line += CsvField(contact.attribute(name_of(static_cast<CSV_CONTACT_INDEX>(index)).c_str()).value()) + ",";
        NS_DIRECTORY::ContactGroupData group;
        // The contact holds a group number; the CSV row shows the group's display name instead, or
        // an empty field when the store finds no such group.
        const int groupId = static_cast<int>(std::strtol(contact.attribute("group_id_name").value(), nullptr, 10));
        if (store != nullptr && store->GetGroupDataByID(&group, groupId)) line += CsvField(group.m_strDisplayName);
        const char* photo = contact.attribute("default_photo").value();
        line += "," + CsvField(photo) + ",";
        if (IsUserPhoto(photo)) {
            // Only user pictures have data to carry. The text is added without CsvField because
            // the Base64 alphabet has no comma or quote, and the buffer must be freed here once it
            // is copied into the line.
            if (char* data = GetBase64EncData(photo)) {
                line += data;
                std::free(data);
            }
        }
        line += "\r\n";
        response->write(line.data(), 1, static_cast<unsigned>(line.size()));
    }
    return 1;
}

int ContactsFileOperatorServlet::parseCSV(const char* data, int length) {
    WebDebug::info("--------------begin parseCSV");
    return ParseCsvText(data, length, m_table);
}

TMPL_loop* ContactsFileOperatorServlet::GetContactParametersLoop() {
    TMPL_loop* loop = nullptr;
    // Starts at 0, so that "ignore" is offered as a choice; importCSV reads the same numbers from
    // "arrcol".
    for (int index = CSV_IGNORE; index <= CSV_PHOTO_DATA; ++index) {
        const std::string number = std::to_string(index);
        loop = TMPL_add_varlist(loop, TMPL_add_var(nullptr, "index", number.c_str(), "value",
                                                   name_of(static_cast<CSV_CONTACT_INDEX>(index)).c_str(), nullptr));
    }
    return loop;
}

TMPL_loop* ContactsFileOperatorServlet::GetCVSOptionloop(int columns) {
    TMPL_loop* loop = nullptr;
    for (int column = 1; column <= columns; ++column) {
        const std::string name = "col" + std::to_string(column);
        loop = TMPL_add_varlist(loop, TMPL_add_var(nullptr, "colname", name.c_str(), nullptr));
    }
    return loop;
}

TMPL_loop* ContactsFileOperatorServlet::GetTitleLoop() {
    TMPL_loop* loop = nullptr;
    if (m_table.empty()) return loop;
    for (const std::string& field : m_table.front())
        loop = TMPL_add_varlist(loop, TMPL_add_var(nullptr, "optionName", escaped(field).c_str(), nullptr));
    return loop;
}

TMPL_loop* ContactsFileOperatorServlet::GetCSVContactLoop(bool titleRow, int columns) {
    TMPL_loop* loop = nullptr;
    int number = 0;
    for (std::size_t row = titleRow ? 1 : 0; row < m_table.size(); ++row) {
        TMPL_loop* options = nullptr;
        for (int column = 0; column < columns; ++column) {
            const std::vector<std::string>& fields = m_table[row];
            // Each row gets exactly as many cells as there are columns: a short row is filled with
            // empty ones, a longer one is cut. The text is cut to 49 bytes before escaping, so
            // that the cut cannot fall inside a replacement; m_table keeps the full text for the
            // import.
            const std::string value = static_cast<std::size_t>(column) < fields.size()
                                          ? fields[static_cast<std::size_t>(column)].substr(0, kOptionValueBytes)
                                          : std::string();
            options = TMPL_add_varlist(options, TMPL_add_var(nullptr, "optionvalue", escaped(value).c_str(), nullptr));
        }
        const std::string index = std::to_string(++number);
        TMPL_varlist* entry = TMPL_add_var(nullptr, "lineindex", index.c_str(), nullptr);
        loop = TMPL_add_varlist(loop, TMPL_add_loop(entry, "recordoptionloop", options));
    }
    return loop;
}

int ContactsFileOperatorServlet::uploadContactCSVFile(HttpRequest* request, HttpResponse* response) {
    if (IsInTalking(response)) {
        WebDebug::info("Talking,please wait...");
        return 1;
    }
    // "showtitle" comes with the address or as a field of the form.
    const char* showTitle = request->getParameter("showtitle");
    std::string titleText = showTitle != nullptr ? showTitle : "";
    request->receiveUploadFile(kCsvUploadPattern);
    // A form field may be readable only once the upload has been received, hence the second look;
    // a value found before it wins.
    if (showTitle == nullptr && (showTitle = request->getParameter("showtitle")) != nullptr) titleText = showTitle;
    const char* stored = ReceivedUploadPath(request, kCsvField, kCsvUploadPattern);
    const char** values = request->getParameterValues(kCsvField);
    const std::string browserName = values != nullptr && values[0] != nullptr && values[1] != nullptr ? values[1] : "";
    struct stat st {};
    FILE* file = stored != nullptr ? rootfs_fopen(stored, "rb") : nullptr;
    // The tests stop at the first failure, so fstat is reached only with an open file. It measures
    // the very file that is read below, and the limit is checked before a buffer of that size is
    // allocated.
    if (file == nullptr || ::fstat(fileno(file), &st) != 0 || st.st_size > kCsvFileMax) {
        if (file != nullptr) {
            WebDebug::warn("uploadfile's length = %lld: larger than %lld bytes", static_cast<long long>(st.st_size),
                           static_cast<long long>(kCsvFileMax));
            std::fclose(file);
        }
        if (stored != nullptr) rootfs_unlink(stored);
        show_notice(response, kCsvDataError);
        return 1;
    }
    WebDebug::info("uploadfile's length = %lld", static_cast<long long>(st.st_size));
    std::vector<char> data(static_cast<std::size_t>(st.st_size) + 1, '\0');
    const std::size_t got = std::fread(data.data(), 1, static_cast<std::size_t>(st.st_size), file);
    std::fclose(file);
    rootfs_unlink(stored);
    parseCSV(data.data(), static_cast<int>(got));

    const bool titleRow = titleText == "1";
    if (titleRow) {
        WebDebug::info("pShowTitle = %s", titleText.c_str());
    } else {
        WebDebug::info("Don't show title");
    }
    // The first row sets the column count, whether it holds titles or a contact. With a first row
    // of 3 fields and a later one of 5, the preview shows 3 of them.
    const int columns = m_table.empty() ? 0 : static_cast<int>(m_table.front().size());
    const std::string count = std::to_string(columns);
    TMPL_varlist* list = TMPL_add_var(nullptr, "showtitle", titleRow ? "1" : "0", "filename",
                                      escaped(browserName).c_str(), "colcount", count.c_str(), nullptr);
    list = TMPL_add_loop(list, "titleloop", titleRow ? GetTitleLoop() : nullptr);
    list = TMPL_add_loop(list, "cvsoptionloop", GetCVSOptionloop(columns));
    list = TMPL_add_loop(list, "phoneoptionloop", GetContactParametersLoop());
    list = TMPL_add_loop(list, "recordloop", GetCSVContactLoop(titleRow, columns));
    response->setTemplate(kPreviewTemplate, list);
    return 1;
}

int ContactsFileOperatorServlet::importCSV(HttpRequest* request, HttpResponse* response) {
    if (IsInTalking(response)) {
        WebDebug::info("Talking,please wait...");
        return 1;
    }
    const bool replace = is(request->getParameter("delOld"), "1");
    // The title choice has to be posted again, because the upload does not keep it; when it is
    // set, row 0 is left out of the import.
    const bool titleRow = is(request->getParameter("showtitle"), "1");
    const char* columnsText = request->getParameter("arrcol");
    std::string arrcol = columnsText != nullptr ? columnsText : "";
    VeskList<std::string> pieces;
    String2List(pieces, arrcol, ',');
    std::vector<std::string> mapping;
    // Each piece is the field number for the column at that place: 1,3,0 maps the first column to
    // the display name, the second to the mobile number and ignores the third. Pieces beyond 64
    // would have no use, as no row of the table holds more fields.
    for (auto* node = pieces.begin(); node != pieces.end() && mapping.size() < kCsvMaxFields; node = node->next)
        mapping.push_back(node->value);

    if (!mapping.empty()) {
        // A picture's reference and its data sit in two columns, and each branch below must know
        // about the other one, so both are looked up once here. -1 stands for a field that no
        // column is mapped to.
        const int photoColumn = GetColIndexByEnumIndex(CSV_PHOTO_DATA, mapping);
        const int referenceColumn = GetColIndexByEnumIndex(CSV_DEFAULT_PHOTO, mapping);
        const auto field_at = [](const std::vector<std::string>& row, int column) -> std::string {
            return column >= 0 && static_cast<std::size_t>(column) < row.size() ? row[static_cast<std::size_t>(column)]
                                                                                 : std::string();
        };
        pugi::xml_document document;
        pugi::xml_node declaration = document.append_child(pugi::node_declaration);
        declaration.append_attribute("version") = "1.0";
        declaration.append_attribute("encoding") = "utf-8";
        pugi::xml_node root = document.append_child("root_contact");
        for (std::size_t row = titleRow ? 1 : 0; row < m_table.size(); ++row) {
            const std::vector<std::string>& fields = m_table[row];
            pugi::xml_node contact = root.append_child("contact");
            // Ends with the shorter of mapping and row. Field numbers that match no branch, 0
            // among them, add nothing to the contact.
            for (std::size_t column = 0; column < mapping.size() && column < fields.size(); ++column) {
                const long entry = std::strtol(mapping[column].c_str(), nullptr, 10);
                const std::string& text = fields[column];
                if (entry >= CSV_DISPLAY_NAME && entry <= CSV_GROUP_ID_NAME) {
                    add_attribute(contact, name_of(static_cast<CSV_CONTACT_INDEX>(entry)), text);
                } else if (entry == CSV_DEFAULT_PHOTO) {
                    if (!IsUserPhoto(text.c_str())) {
                        add_attribute(contact, name_of(CSV_DEFAULT_PHOTO), text);
                        continue;
                    }
                    std::string photo = UserPhotoName(text.c_str());
                    if (photo.empty()) continue;  // a reference outside the pictures' folder
                    std::string data = trimmed_photo_text(field_at(fields, photoColumn));
                    // With data, the picture is stored under the referenced name; without data,
                    // the reference is kept only if that picture is already in the folder.
                    // Otherwise this column adds no picture to the contact.
                    const bool stored = !data.empty() ? DecPhotoData2File(data, photo, false)
                                                      : exists(kUserPhotoFolder + photo);
                    if (stored) add_attribute(contact, name_of(CSV_DEFAULT_PHOTO), text);
                } else if (entry == CSV_PHOTO_DATA) {
                    // A row with a reference is handled by the branch above, so its data is not
                    // stored a second time under another name.
                    if (referenceColumn >= 0 && !field_at(fields, referenceColumn).empty()) continue;
                    std::string data = trimmed_photo_text(text);
                    if (data.empty()) continue;
                    // Read from the attributes added so far, so the display name is there when its
                    // column stands left of this one.
                    std::string photo = contact.attribute("display_name").value();
                    // The call adds the extension to photo: the display name Ann with a picture of
                    // type 2 becomes "Ann.jpg", and the reference reads "Config:Ann.jpg".
                    if (DecPhotoData2File(data, photo, true))
                        add_attribute(contact, name_of(CSV_DEFAULT_PHOTO), kUserPhotoPrefix + photo);
                }
            }
        }
        std::ostringstream text;
        // The declaration node built above is written with its encoding; the flag only keeps
        // pugixml from adding a default one.
        document.save(text, "\t", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
        const std::string bytes = text.str();
        if (rootfs_replace_file(kExchangeFile, bytes.data(), bytes.size(), 0644) != 0)
            WebDebug::error("ContactsFileOperatorServlet: %s was not written", kExchangeFile);
    }
    const int result = exchange(replace ? kImportReplacingAll : kImportAppending);
    if (result != 0) {
        WebDebug::warn("import file error! result = %d", result);
        show_error_code(response, result);
        return 1;
    }
    rootfs_unlink(kExchangeFile);
    response->sendRedirect(kCsvImportDone);
    return 1;
}

extern "C" HttpServlet* createContactsFileOperatorServlet() { return new ContactsFileOperatorServlet(); }
