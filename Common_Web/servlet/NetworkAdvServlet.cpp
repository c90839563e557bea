// NetworkAdvServlet: the advanced keys, the 802.1X certificate upload and the OpenVPN archive.
#include "NetworkAdvServlet.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "ReadFiles.h"
#include "WebFileTree.h"
#include "WebPageDefs.h"
#include "WebPageHelpers.h"
#include "WebTarReader.h"
#include "WebTextHelpers.h"
#include "WebUpload.h"
#include "pagelog.h"
#include "rootfs.h"

namespace {

// Serves the advanced network page from key tables and adds by hand what a table cannot express.
// The constructor passes the tables below to the base servlet; loading then adds which certificate
// and OpenVPN files are on the disk, and storing adds the 802.1X secret. The two uploads share one
// course: receive under a temporary name in the target folder, move into place, answer with the
// result template. A certificate is finished by that move, while an OpenVPN archive is unpacked
// into a staging folder first and swapped in only when complete.
const char* const kLoadKeys[] = {
    "VlanWanSwitch",     "VlanWanVid",        "VlanWanPriority",      "VlanPcSwitch",
    "VlanPcVid",         "VlanPcPriority",    "VpnSwitch",            "EthernetWANPortLink",
    "EthernetPCPortLink", "LLDPSwitch",       "LLDPPacketInterval",   "NetworkSIGNALTOS",
    "NetworkRTPTOS",     "NetworkMaxRTPPort", "NetworkMinRTPPort",    "NetworksnmpSwitch",
    "NetworksnmpPort",   "NetworksnmpTrustedAddress", "NetworkhttpPort", "NetworkhttpsPort",
    "Network802_1XMode", "Network802_1XIdentity", "NetworkRegSurgePrevention", "NetworkLanSpanToPCPort",
    "VlanDhcpSwitch",    "VlanDhcpOption",    "NetworkIPv6AutoIPConf", "NetworkWanType",
    "HttpServerSwitch",  "HttpsServerSwitch"};
// The loaded keys without "NetworkWanType", 29 of 30: this page only shows it, and the basic page
// stores it. The 802.1X password is in neither table, see storeValues.
const char* const kWriteKeys[] = {
    "VlanWanSwitch",     "VlanWanVid",        "VlanWanPriority",      "VlanPcSwitch",
    "VlanPcVid",         "VlanPcPriority",    "EthernetWANPortLink",  "EthernetPCPortLink",
    "LLDPSwitch",        "LLDPPacketInterval", "NetworkSIGNALTOS",    "NetworkRTPTOS",
    "NetworkMaxRTPPort", "NetworkMinRTPPort", "NetworksnmpSwitch",    "NetworksnmpPort",
    "NetworksnmpTrustedAddress", "NetworkhttpPort", "NetworkhttpsPort", "Network802_1XIdentity",
    "VpnSwitch",         "Network802_1XMode", "NetworkRegSurgePrevention", "NetworkLanSpanToPCPort",
    "VlanDhcpSwitch",    "VlanDhcpOption",    "NetworkIPv6AutoIPConf", "HttpServerSwitch",
    "HttpsServerSwitch"};
// The page's own tab must stay first, because levelKey takes the page's level from entry 0.
const char* const kNavigation[] = {"network-advanced", "network-basic", "network-pcport"};
const char* const kItems[] = {"AdvLLDPItems", "AdvVLANItems", "AdvVoiceQoS",     "AdvLocalRTPPort",
                              "AdvWebServer", "Adv8021x",     "AdvSNMPItems",    "AdvOpenVPN",
                              "AdvPortLink",  "AdvSpanToPcport", "AdvRegSurgePrev"};
// The constructor repeats the number of these rows as a literal 2. runOperation treats every name
// but "upload" as the certificate upload, so a further row needs a branch there too.
constexpr ConfigPageServlet::Operation kOperations[] = {{"upload", ConfigPageServlet::Access::Write},
                                                        {"uploadCaFile", ConfigPageServlet::Access::Write}};

constexpr const char* kDot1xFolder = "/config/dot1x/";
// Inside the folder the certificate ends up in, so that giving it its final name is a move within
// one folder.
constexpr const char* kDot1xPattern = "/config/dot1x/fileupload_XXXXXX";
constexpr const char* kVpnFolder = "/config/openvpn/";
constexpr const char* kVpnPattern = "/config/openvpn/fileupload_XXXXXX";
// Lies in the very folder the unpacked archive replaces, and is deleted before that swap.
constexpr const char* kVpnArchive = "/config/openvpn/importfile.tar";
// Beside the configuration folder, on its file system, so that it can take its place in one step.
constexpr const char* kVpnStaging = "/config/.openvpn-staging";
constexpr const char* kResultTemplate = "/phone/www/WEB-INFO/template/upload-result.htm";
constexpr const char* kUploadField = "pemFile";
constexpr std::size_t kDisplayNameLength = 127;

// The certificate files by the posted "type".
struct CertificateKind {
    const char* type;
    const char* file;
    const char* nameKey;  // the display name of the file
};
// Both the page load and the upload walk this table, so a new kind of certificate needs only a row
// here.
constexpr CertificateKind kCertificateKinds[] = {
    {"ca", "/config/dot1x/ca.pem", "Network802_1CA_FileName"},
    {"client", "/config/dot1x/client.pem", "Network802_1Device_FileName"},
};

// Asks for presence only (F_OK): a file that is there but cannot be read still counts.
bool exists(const char* path) { return rootfs_access(path, F_OK) == 0; }

// Takes the array by reference, so the count is deduced and cannot drift from the rows.
template <std::size_t N>
ConfigPageServlet::KeyTable table(const char* const (&keys)[N]) {
    return {keys, static_cast<int>(N)};
}

// The browser's file name after its last "/" or "\", at most 127 bytes, not cut inside a
// UTF-8 character.
std::string display_name(const char* sent) {
    // A missing browser name gives an empty display name, not an error.
    if (sent == nullptr) return {};
    // The result is a tail of the input, so the input's length plus the terminator is enough:
    // "C:\certs\ca.pem" needs 16 bytes and leaves "ca.pem".
    std::vector<char> name(std::strlen(sent) + 1);
    GetSimpleUpdateFileName(sent, name.data());
    std::string text = name.data();
    CutUtf8(text, kDisplayNameLength);
    return text;
}

// Failure is told by leaving "result" out: the template then gets an empty list.
void show_result(HttpResponse* response, bool success) {
    TMPL_varlist* list = success ? TMPL_add_var(nullptr, "result", "success", nullptr) : nullptr;
    response->setTemplate(kResultTemplate, list);
}

}  // namespace

// The page description is built by a lambda run at once, because the base constructor needs it
// before any member of this class exists.
NetworkAdvServlet::NetworkAdvServlet() : NetworkPageServlet([] {
    Page page;
    page.id = "network-adv";
    page.logName = "NetworkAdvServlet";
    page.loadKeys = table(kLoadKeys);
    page.writeKeys = table(kWriteKeys);
    page.navigationKeys = table(kNavigation);
    page.itemKeys = table(kItems);
    page.area = ST_NETWORK;
    page.moreOperations = {kOperations, 2};
    return page;
}()) {}

// "VPNEnable" and the shown file name are decided apart. With only "office.cnf" in the folder,
// "VPNEnable" is "true" but no name is shown, since that needs exactly "vpn.cnf".
TMPL_varlist* NetworkAdvServlet::addPageVariables(TMPL_varlist* list, HttpRequest*, int) {
    std::list<std::string> configurations;
    // A folder that cannot be opened leaves the list empty, which reads as "false" below.
    ReadFiles().FindFiles(&configurations, kVpnFolder, ".cnf", false, true);
    list = TMPL_add_var(list, "VPNEnable", configurations.empty() ? "false" : "true", nullptr);
    for (const CertificateKind& kind : kCertificateKinds) {
        // The stored display name is shown only while its file exists, so a name left over in the
        // configuration does not suggest a certificate.
        if (exists(kind.file)) list = readConfigOperate(FILETYPE_PHONE, kind.nameKey, list, 0);
    }
    if (exists("/config/openvpn/vpn.cnf")) list = TMPL_add_var(list, "VPNFileShowName", "vpn.cnf", nullptr);
    return list;
}

// The password goes through StorePostedSecret because the form may post back the mask, which a
// table key would store as the value. The result covers the table's keys only.
int NetworkAdvServlet::storeValues(HttpRequest* request, int account) {
    const int changed = ConfigPageServlet::storeValues(request, account);
    StorePostedSecret(request, "Network802_1XMD5Passwd");
    return changed;
}

int NetworkAdvServlet::runOperation(const char* name, HttpRequest* request, HttpResponse* response) {
    if (IsInTalking(response)) {
        WebDebug::info("Talking,please wait...");
        return 1;
    }
    return std::strcmp(name, "upload") == 0 ? uploadVpnArchive(request, response) : uploadCertificate(request, response);
}

// Places one 802.1X certificate. The file is received first and judged afterwards, so from then on
// each way out must either move the temporary file or delete it.
int NetworkAdvServlet::uploadCertificate(HttpRequest* request, HttpResponse* response) {
    rootfs_mkdir_p(kDot1xFolder, 0755);
    request->receiveUploadFile(kDot1xPattern);
    const char* stored = ReceivedUploadPath(request, kUploadField, kDot1xPattern);
    if (stored == nullptr) {
        show_result(response, false);
        return 1;
    }
    // The field is known to hold a stored file here, since the check above has passed.
    const char** values = request->getParameterValues(kUploadField);
    const char* sent = values[1];  // a stored file's field has the browser's name second
    WebDebug::info("localName = %s, remote = %s", stored, sent != nullptr ? sent : "");
    const std::string name = display_name(sent);
    const char* type = request->getParameter("type");
    const CertificateKind* kind = nullptr;
    // A missing or unknown "type" leaves `kind` null, which skips the rename and leads to the
    // deletion below. The comparison is case-sensitive.
    for (const CertificateKind& entry : kCertificateKinds) {
        if (type != nullptr && std::strcmp(type, entry.type) == 0) kind = &entry;
    }
    const bool placed = kind != nullptr && RenameUploadFile(stored, kind->file) == 1;
    if (placed) {
        // Written only after the file is in place, so that a refused upload does not change the
        // name shown for the former certificate.
        writeConfigOperate(FILETYPE_PHONE, kind->nameKey, name.c_str(), 0);
    } else {
        rootfs_unlink(stored);
    }
    show_result(response, placed);
    return 1;
}

// Replaces the OpenVPN configuration as a whole. Until ReplaceFolder runs, only the archive and
// the staging folder are written, so an archive that does not unpack leaves the former files as
// they were.
int NetworkAdvServlet::uploadVpnArchive(HttpRequest* request, HttpResponse* response) {
    rootfs_mkdir_p(kVpnFolder, 0755);
    request->receiveUploadFile(kVpnPattern);
    const char* stored = ReceivedUploadPath(request, kUploadField, kVpnPattern);
    if (stored == nullptr) {
        show_result(response, false);
        return 1;
    }
    if (RenameUploadFile(stored, kVpnArchive) != 1) {
        WebDebug::warn("rename file failed:%s", kVpnArchive);
        rootfs_unlink(stored);
        show_result(response, false);
        return 1;
    }
    TarUnpackReport report;
    // Emptying the staging folder first keeps remnants of an interrupted upload out of the new
    // configuration.
    bool unpacked = MakeEmptyFolder(kVpnStaging) && UnpackTarArchive(kVpnArchive, kVpnStaging, report);
    // Deleted whether or not it unpacked; the staging folder has all that is needed from here on.
    rootfs_unlink(kVpnArchive);
    if (unpacked) {
        WebDebug::info("OpenVPN archive: %d files, %d folders, %d members skipped", report.files, report.folders,
                       report.skipped);
        // From here `unpacked` means that the new folder is in place, which is what the browser is
        // told.
        unpacked = ReplaceFolder(kVpnStaging, kVpnFolder);
    } else {
        WebDebug::warn("OpenVPN archive not unpacked: %s", report.error.c_str());
    }
    // Runs on success and on failure, so a half unpacked tree does not stay on the configuration's
    // file system.
    RemoveTree(kVpnStaging);
    show_result(response, unpacked);
    return 1;
}

extern "C" HttpServlet* createNetworkAdvServlet() { return new NetworkAdvServlet(); }
