// ServerCertServlet and TrustedCertServlet: the transfer library's options, the lists, the
// installs with their notices and the removals.
#include "CertServlet.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "WebPageDefs.h"
#include "WebPageHelpers.h"
#include "WebUpload.h"
#include "fetchkit.h"
#include "knobstore.h"
#include "pagelog.h"
#include "rootfs.h"

namespace {

// Backs two HTTPS certificate pages on top of ConfigPageServlet. The shared base class runs the
// flow of saving, uploading and deleting, while the two derived classes supply the library calls,
// file paths and notice texts. A save stores the posted values first and then sets the transfer
// library's options from the configuration. An upload is received into a temporary file, moved to
// the page's fixed path under a mutex, installed and unlinked. The outcome reaches the browser as
// a redirect back to the list or as a notice whose parts are joined by "$".
constexpr const char* kUploadPattern = "/tmp/cert_XXXXXX";
constexpr const char* kUploadField = "certificatefile";
constexpr const char* kTrustFolder = "/config/certs/";
constexpr const char* kServerFile = "/config/certs/server/WebServer.pem";
// The trusted page's table has this many rows whatever is installed: missing ones are blank,
// further certificates are not listed.
constexpr std::size_t kRows = 10;
constexpr WPARAM kCertificateReboot = 4;

// The moved uploads have fixed names: one upload at a time is moved and installed.
std::mutex g_upload_mutex;

bool is(const char* text, const char* word) { return text != nullptr && std::strcmp(text, word) == 0; }

std::string escaped(std::string text) {
    ReplaceSpecailStrs(text);
    return text;
}

// An option chosen by a stored value: the text of the matching row, none for another value.
struct Choice {
    const char* value;
    const char* text;
};
// A value without a row leaves the option as it was, so an unexpected setting keeps the previous
// choice in force. With kTrustSets, "2" sets "/config/certs/ca", while "7" sets nothing.
void set_chosen(int option, const std::string& value, const Choice* choices, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (value == choices[i].value) dl_set_option(option, choices[i].text);
    }
}

// The notice of an install result: the page's texts by code, else its prefix and the code.
struct ResultText {
    int result;
    const char* text;
};
// The first row with the code wins. On trusted-cert, DL_CERT_FAILED gives
// "setTimeout$trusted-cert$Install certs failed!"; a code without a row, say 99, gives
// "setTimeout$trusted-cert$Other error! errorid=99".
template <std::size_t N>
std::string result_notice(const char* page, int result, const ResultText (&texts)[N], const char* other) {
    for (const ResultText& entry : texts) {
        if (entry.result == result) return std::string("setTimeout$") + page + "$" + entry.text;
    }
    return std::string("setTimeout$") + page + "$" + other + std::to_string(result);
}

// N is deduced from the array, so a key added to a table is counted without further edits. The
// result points into the array, which must outlive the servlet; the tables here are namespace
// constants.
template <std::size_t N>
ConfigPageServlet::KeyTable table(const char* const (&keys)[N]) {
    return {keys, static_cast<int>(N)};
}

const char* const kServerKeys[] = {"HttpsDevCert"};
// The page's own entry must stay first: levelKey() returns keys[0], and mayRun() takes the role's
// access from that key. The page id "server-cert" is spelled with a hyphen and would match no
// entry here.
const char* const kServerNavigation[] = {"server_cert", "trusted_cert", "password"};
const char* const kServerItems[] = {"ServerCertsRecords", "ServerCertsUpload"};
constexpr Choice kDeviceCertificates[] = {{"0", "/config/certs/phonedev/WebServer.pem"}, {"1", kServerFile}};
constexpr ResultText kServerResults[] = {{DL_CERT_SERVER_EXISTS, "The cert file has existed!"},
                                         {DL_CERT_SERVER_FACTORY, "The cert file has prefabricated!"}};

const char* const kTrustedKeys[] = {"HTTPSTrustCertificates", "HttpsCNValidation", "HttpsCaCert"};
// Same keys as kServerNavigation in another order, because the first one decides who may use this
// page.
const char* const kTrustedNavigation[] = {"trusted_cert", "password", "server_cert"};
const char* const kTrustedItems[] = {"TrustCertsRecords", "TrustCertsbtndeleteCerts", "TrustCertsOnlyAcceptTrustedCerts",
                                     "TrustCertsUploadTrustCerts"};
// Uploads can be deleted from the folder of row "1" only, since remove() builds its paths from
// kTrustFolder whichever set is in use.
constexpr Choice kTrustSets[] = {{"0", "/config/certs/phoneca"}, {"1", kTrustFolder}, {"2", "/config/certs/ca"}};
constexpr ResultText kTrustedResults[] = {{DL_CERT_FAILED, "Install certs failed!"},
                                          {DL_CERT_TRUST_EXISTS, "The cert file has existed!"},
                                          {DL_CERT_TRUST_FACTORY, "The cert file has prefabricated!"},
                                          {DL_CERT_UNUSABLE, "Upload cert file error!"}};

// Both change the installed certificates, so a role with read-only access to the page is refused
// them by mayRun(). The constructors state the number of rows as 2, which has to follow this
// table.
constexpr ConfigPageServlet::Operation kOperations[] = {{"upload", ConfigPageServlet::Access::Write},
                                                        {"delete", ConfigPageServlet::Access::Write}};

// The host-name check from "HttpsCNValidation" (decimal, 0 when it is no number).
void set_name_check() {
    const std::int32_t check =
        static_cast<std::int32_t>(std::strtol(configParser_GetConfigString("HttpsCNValidation").c_str(), nullptr, 10));
    dl_set_option(DL_OPTIONS_SSL_CHECK_CN, &check);
}

// Starts a new variable list for one table row. The escaped strings are temporaries that live
// until the whole call has returned, so their c_str() pointers are valid during it.
TMPL_varlist* certificate_row(const dl_cert_info& record) {
    return TMPL_add_var(nullptr, "IssuedTo", escaped(record.issued_to).c_str(), "IssuedBy",
                        escaped(record.issued_by).c_str(), "Expiration", escaped(record.expiration).c_str(), nullptr);
}

}  // namespace

// Replaces the base class's write: no configuration change is announced, as the new choices are
// set in the transfer library directly. During a call nothing is stored and no option is touched.
int CertPageServlet::writeConfig(HttpRequest* request, HttpResponse* response) {
    if (IsInTalking(response)) {
        WebDebug::info("Talking,please wait...");
        return 1;
    }
    // Storing has to come before applyChoices(), which reads the values back from the
    // configuration; the other way round the previous choices would be applied again. Account 0
    // stands for a phone-wide page.
    storeValues(request, 0);
    applyChoices();
    if (!is(request->getParameter("reboot"), "true")) {
        redirectToLoad(response, 0);
        return 1;
    }
    // The restart is only requested by message, so this request can still be answered with the
    // notice.
    msgPostMsgToThread(msgGetThreadByName(kPhoneThread), BROAD_MSG_SPHONE_REBOOT, kCertificateReboot, 0);
    showNotice(response, std::string("setInterval$") + page().id + "$Rebooting , please wait ...");
    return 1;
}

int CertPageServlet::runOperation(const char* name, HttpRequest* request, HttpResponse* response) {
    if (IsInTalking(response)) {
        WebDebug::info("Talking,please wait...");
        return 1;
    }
    // Any name but "upload" ends in remove(). That holds while kOperations lists just these two; a
    // third operation needs a branch of its own here.
    return std::strcmp(name, "upload") == 0 ? upload(request, response) : remove(request, response);
}

// Receiving happens before the lock is taken, so a slow transfer does not hold up another install.
// The lock then covers the move, the install and the unlink, which all work on the fixed path.
int CertPageServlet::upload(HttpRequest* request, HttpResponse* response) {
    request->receiveUploadFile(kUploadPattern);
    const char* stored = ReceivedUploadPath(request, kUploadField, kUploadPattern);
    std::lock_guard<std::mutex> lock(g_upload_mutex);
    // A null path means no stored file was found for the field, and the short circuit keeps it
    // away from the rename. If the move fails, the received file is unlinked so that it does not
    // stay in /tmp.
    if (stored == nullptr || RenameUploadFile(stored, movedUpload()) != 1) {
        if (stored != nullptr) rootfs_unlink(stored);
        showNotice(response, moveFailed(stored));
        return 1;
    }
    const int result = install();
    // The moved file is dropped whether the install succeeded or not; its result was taken
    // beforehand and alone decides between redirect and notice.
    rootfs_unlink(movedUpload());
    if (result == 0) {
        redirectToLoad(response, 0);
    } else {
        showNotice(response, installNotice(result));
    }
    return 1;
}

void CertPageServlet::showNotice(HttpResponse* response, const std::string& text) const {
    response->setTemplate(kNoticeTemplate, TMPL_add_var(nullptr, "noticeLabel", text.c_str(), nullptr));
}

// The lambda runs at once and fills the Page before the base class is constructed. Fields not set
// keep their defaults, so keyType stays FILETYPE_PHONE and the page has no account.
ServerCertServlet::ServerCertServlet() : CertPageServlet([] {
    Page page;
    page.id = "server-cert";
    page.logName = "ServerCertServlet";
    page.loadKeys = table(kServerKeys);
    page.writeKeys = table(kServerKeys);
    page.navigationKeys = table(kServerNavigation);
    page.itemKeys = table(kServerItems);
    page.moreOperations = {kOperations, 2};
    return page;
}()) {}

// The path of the uploaded certificate is constant and set just here; the choice between it and
// the factory's file can change, so applyChoices() sets that again after each write.
int ServerCertServlet::init() {
    dl_set_option(DL_OPTIONS_SSL_CA_SERVER_FILE, kServerFile);
    SetServerCertsPath();
    return 0;
}

int ServerCertServlet::SetServerCertsPath() {
    set_chosen(DL_OPTIONS_SSL_CA_SERVER_USE_FILE, configParser_GetConfigString("HttpsDevCert"), kDeviceCertificates,
               sizeof kDeviceCertificates / sizeof kDeviceCertificates[0]);
    return 1;
}

// Gives the table at most one row. When the library reports no certificate, the loop is added with
// no rows and "count" is "0" for the template.
TMPL_varlist* ServerCertServlet::addPageVariables(TMPL_varlist* list, HttpRequest*, int) {
    dl_cert_info record;
    TMPL_loop* rows = nullptr;
    if (dl_get_ser_ca_info(&record) == 0) {
        rows = TMPL_add_varlist(rows, certificate_row(record));
    } else {
        list = TMPL_add_var(list, "count", "0", nullptr);
    }
    return TMPL_add_loop(list, "TRLoop", rows);
}

int ServerCertServlet::install() { return dl_install_ser_ca(movedUpload()); }

std::string ServerCertServlet::installNotice(int result) const {
    return result_notice(page().id, result, kServerResults, "Install server certs error! errorid=");
}

// DL_CERT_FAILED has no row in kServerResults, so the notice is the general prefix followed by
// that code's number. The upload's path is not used.
std::string ServerCertServlet::moveFailed(const char*) const {
    return result_notice(page().id, DL_CERT_FAILED, kServerResults, "Install server certs error! errorid=");
}

const char* ServerCertServlet::movedUpload() const { return "/tmp/WebServer.pem"; }

// Deletes the uploaded certificate's file; the factory's file lies under another path and is not
// touched.
int ServerCertServlet::remove(HttpRequest*, HttpResponse* response) {
    if (dl_del_ca(kServerFile) == DL_CERT_FAILED) {
        showNotice(response, "setTimeout$server-cert$Delete server certs error!");
    } else {
        redirectToLoad(response, 0);
    }
    return 1;
}

TrustedCertServlet::TrustedCertServlet() : CertPageServlet([] {
    Page page;
    page.id = "trusted-cert";
    page.logName = "TrustedCertServlet";
    page.loadKeys = table(kTrustedKeys);
    page.writeKeys = table(kTrustedKeys);
    page.navigationKeys = table(kTrustedNavigation);
    page.itemKeys = table(kTrustedItems);
    page.moreOperations = {kOperations, 2};
    return page;
}()) {}

// Sets the constant folder first, then the two options that depend on stored values.
// applyChoices() repeats those two after a write.
int TrustedCertServlet::init() {
    dl_set_option(DL_OPTIONS_SSL_CA_TRUST_PATH, kTrustFolder);
    SetTrustedCertsPath();
    set_name_check();
    return 0;
}

int TrustedCertServlet::SetTrustedCertsPath() {
    set_chosen(DL_OPTIONS_SSL_CA_TRUST_USE_PATH, configParser_GetConfigString("HttpsCaCert"), kTrustSets,
               sizeof kTrustSets / sizeof kTrustSets[0]);
    return 1;
}

void TrustedCertServlet::applyChoices() {
    SetTrustedCertsPath();
    set_name_check();
}

TMPL_varlist* TrustedCertServlet::addPageVariables(TMPL_varlist* list, HttpRequest*, int) {
    dl_trust_ca_list certificates;
    std::size_t filled = 0;
    // The count is tested for being positive before the cast, as a negative one would turn into a
    // huge unsigned number and fill all the rows.
    if (dl_get_trust_ca_info(&certificates) == 0 && certificates.count > 0) {
        filled = std::min<std::size_t>(static_cast<std::size_t>(certificates.count), kRows);
    }
    TMPL_loop* rows = nullptr;
    // With 3 certificates, rows 1 to 3 are numbered and get "setColor" "1", "0", "1"; rows 4 to 10
    // are blank.
    for (std::size_t i = 0; i < kRows; ++i) {
        if (i >= filled) {
            rows = TMPL_add_varlist(rows, TMPL_add_var(nullptr, "row", "", "setColor", "", "IssuedTo", "", "IssuedBy", "",
                                                       "Expiration", "", nullptr));
            continue;
        }
        const dl_cert_info& record = certificates.records[i];
        const char* slash = std::strrchr(record.path, '/');
        TMPL_varlist* row = certificate_row(record);
        // Only the part after the last slash is shown: "/config/certs/a.cer" becomes "a.cer". This
        // is the form remove() takes, which adds the folder itself and skips names with a slash.
        row = TMPL_add_var(row, "row", std::to_string(i + 1).c_str(), "setColor", (i + 1) % 2 == 1 ? "1" : "0",
                           "FilePath", escaped(slash != nullptr ? slash + 1 : record.path).c_str(), nullptr);
        rows = TMPL_add_varlist(rows, row);
    }
    return TMPL_add_loop(list, "TRLoop", rows);
}

int TrustedCertServlet::install() { return dl_install_ca(movedUpload()); }

std::string TrustedCertServlet::installNotice(int result) const {
    return result_notice(page().id, result, kTrustedResults, "Other error! errorid=");
}

std::string TrustedCertServlet::moveFailed(const char* stored) const {
    WebDebug::error("TrustedCertServlet::upload() rename file failed! filename[0]=%s newPath=%s",
                    stored != nullptr ? stored : "", movedUpload());
    return "setTimeout$trusted-cert$Upload cert file error!";
}

const char* TrustedCertServlet::movedUpload() const { return "/tmp/certxxxx.cer"; }

// Removes several certificates in one request. A failed deletion is logged and the loop goes on,
// so the browser gets the reloaded list either way, and the certificates still listed there are
// those that remain.
int TrustedCertServlet::remove(HttpRequest* request, HttpResponse* response) {
    const char* names = request->getParameter("z");
    if (names == nullptr) return 0;
    // Each name ends in ","; what follows the last one is not a name.
    const std::string text = names;
    // For "a.cer,b.cer," the commas at 5 and 11 give "a.cer" and "b.cer"; the search from 12 finds
    // none and ends the loop.
    for (std::size_t at = 0, end = 0; (end = text.find(',', at)) != std::string::npos; at = end + 1) {
        const std::string name = text.substr(at, end - at);
        // Names that are empty, "." or "..", or that contain a slash are skipped, since they would
        // point at the folder itself or outside it.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) continue;
        const std::string path = kTrustFolder + name;
        if (dl_del_ca(path.c_str()) != 0) WebDebug::error("delete cert %s failed!", path.c_str());
    }
    redirectToLoad(response, 0);
    return 1;
}

extern "C" HttpServlet* createServerCertServlet() { return new ServerCertServlet(); }
extern "C" HttpServlet* createTrustedCertServlet() { return new TrustedCertServlet(); }
