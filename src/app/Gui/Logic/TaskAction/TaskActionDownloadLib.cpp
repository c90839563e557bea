// The worker-thread manager's set-up of the transfer library: options from the configuration,
// the user agent and the distinctive-ring table.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "NetworkFileActionDownloadHelper.h"
#include "TaskActionLog.h"
#include "TaskActionThreadManager.h"
#include "boardctl.h"
#include "fetchkit.h"
#include "knobstore.h"
#include "orv_registry.h"

namespace NS_TA {
namespace {

// Sets up the transfer library, partly from the configuration and partly with fixed limits.
// InitDownloadLib starts the library first, then sets the user agent, the certificate and transfer
// options, and finally the ring table. Settings go in through dl_set_option, where a refusal is
// logged and the remaining ones are still tried. The user agent and the ring table have methods of
// their own, which read the configuration afresh on each call.
constexpr const char* kCertsRoot = "/config//certs";
// The options 11 and 12 are built in buffers of this size.
constexpr size_t kCertPathBuffer = 100;
constexpr int32_t kMaxRedirects = 5;
constexpr int32_t kTimeoutSeconds = 5;

constexpr const char* kRingSettings = "/config/user/user.ini";
constexpr int kRingEntries = 10;
constexpr int kDefaultRinger = 1;
// One byte stays free for the terminating zero.
constexpr size_t kRingTextMax = sizeof(dl_ring_record::text) - 1;

// The folder or file below kCertsRoot that a key's value selects; "" for other values.
struct CertChoice {
    int value;
    const char* suffix;
};
// HttpsCaCert 2 gives "/config//certs/ca"; a value not listed, such as 1, leaves the bare root.
constexpr CertChoice kTrustFolders[] = {{0, "/phoneca"}, {2, "/ca"}};
constexpr CertChoice kDeviceCertificates[] = {{0, "/phonedev/WebServer.pem"}, {1, "/server/WebServer.pem"}};

// Both arrays are taken by reference: N comes from the table, and sizeof buffer is the full 100
// bytes, not the size of a pointer.
template <size_t N>
void cert_path(const CertChoice (&choices)[N], const char* key, char (&buffer)[kCertPathBuffer]) {
    const int value = configParser_GetConfigInt(key);
    const char* suffix = "";
    for (const CertChoice& choice : choices)
        if (choice.value == value) suffix = choice.suffix;
    std::memset(buffer, 0, sizeof buffer);
    std::snprintf(buffer, sizeof buffer, "%s%s", kCertsRoot, suffix);
}

// Changes the first occurrence only; a second one stays in the text, and a name that is not found
// changes nothing.
void replace_first(std::string& text, const char* name, const std::string& value) {
    const size_t at = text.find(name);
    if (at != std::string::npos) text.replace(at, std::strlen(name), value);
}

}  // namespace

void CTaskActionThreadManager::InitDownloadLib(const char* certDir, const char* serverCert) {
    dl_config_init();
    dl_log_init(2, 0);
    dl_set_log_module_level(0, 7);
    // Being static, it is read on the first call only; a later change of the address mode does not
    // reach this option through another call.
    static const int32_t useIpv6 = configParser_GetConfigInt("NetworkIPAddressMode") != 0 ? 1 : 0;
    SetDownloadLibUserAgent();

    char trustFolder[kCertPathBuffer];
    char deviceCertificate[kCertPathBuffer];
    cert_path(kTrustFolders, "HttpsCaCert", trustFolder);
    cert_path(kDeviceCertificates, "HttpsDevCert", deviceCertificate);
    const int32_t checkCn = configParser_GetConfigInt("HttpsCNValidation");
    const int32_t zero = 0;
    const int32_t maxFileSize = TA_DOWNLOAD_MAX_FILESIZE;
    // Options are passed by address: texts as their characters, numbers as a pointer to an
    // int32_t. The numbers therefore need named variables that live until the loop below is done.
    const struct {
        int id;
        const void* value;
        const char* refused;
    } options[] = {
        {DL_OPTIONS_SSL_CA_TRUST_PATH, certDir, "set DL_OPTIONS_SSL_CA_TRUST_PATH ERR!\n"},
        {DL_OPTIONS_SSL_CA_SERVER_FILE, serverCert, "set DL_OPTIONS_SSL_CA_SERVER_FILE ERR!\n"},
        {DL_OPTIONS_SSL_CA_TRUST_USE_PATH, trustFolder, "set DL_OPTIONS_SSL_CA_TRUST_USE_PATH ERR!\n"},
        {DL_OPTIONS_SSL_CA_SERVER_USE_FILE, deviceCertificate, "set DL_OPTIONS_SSL_CA_SERVER_USE_FILE ERR!\n"},
        {DL_OPTIONS_SSL_CHECK_CN, &checkCn, "set DL_OPTIONS_SSL_CHECK_CN ERR!\n"},
        {DL_OPTIONS_SSL_METHOD, &zero, "set DL_OPTIONS_SSL_METHOD ERR!\n"},
        {DL_OPTIONS_SSL_TRUST, &zero, "set DL_OPTIONS_SSL_TRUST ERR!\n"},
        {DL_OPTIONS_USEIPV6, &useIpv6, "set DL_OPTIONS_USEIPV6 ERR!\n"},
        {DL_OPTIONS_MAX_REDIRECT, &kMaxRedirects, "set DL_OPTIONS_MAX_REDIRECT ERR!\n"},
        {DL_OPTIONS_TIMEOUT, &kTimeoutSeconds, "set DL_OPTIONS_TIMEOUT ERR!\n"},
        {DL_OPTIONS_MAX_FILESIZE, &maxFileSize, "set DL_OPTIONS_MAX_FILESIZE ERR!\n"},
    };
    for (const auto& option : options)
        if (dl_set_option(option.id, option.value) != 0) TA_LOG(LOGSINK_WARNING, "%s", option.refused);

    reload_distinct_ring();
    TA_LOG(LOGSINK_NORMAL, "InitDownloadLib end\n");
}

void CTaskActionThreadManager::SetDownloadLibUserAgent() {
    std::string agent = configParser_GetConfigString("HttpUserAgent");
    const std::string mac = netGetMACText(':', 0);
    std::string macWithoutColons = mac;
    // remove moves the kept characters forward and returns their new end, and erase cuts off the
    // rest: "00:1A" becomes "001A".
    macWithoutColons.erase(std::remove(macWithoutColons.begin(), macWithoutColons.end(), ':'), macWithoutColons.end());
    const char* hardware = str_dev_get_hardware_version();
    // "$MAC_NO_COLON" before "$MAC", so that the longer name is not taken for the shorter one.
    replace_first(agent, "$FW_VER", configParser_GetConfigString("PhoneFirmware"));
    // A std::string must not be built from a null pointer, so a missing version becomes an empty
    // text.
    replace_first(agent, "$HW_VER", hardware ? hardware : "");
    replace_first(agent, "$MAC_NO_COLON", macWithoutColons);
    replace_first(agent, "$MAC", mac);
    if (dl_set_option(DL_OPTIONS_USER_AGENT, agent.c_str()) != 0)
        TA_LOG(LOGSINK_WARNING, "set DL_OPTIONS_USER_AGENT ERR!\n");
}

void CTaskActionThreadManager::reload_distinct_ring() {
    for (int entry = 0; entry < kRingEntries; ++entry) {
        dl_ring_record record;
        // Clearing supplies the terminator of the text copied below. Each of the ten entries is
        // sent, also one without settings, which gets ringer 1 and an empty text.
        std::memset(&record, 0, sizeof record);
        record.entry = static_cast<uint8_t>(entry);
        char section[24];
        std::snprintf(section, sizeof section, "AlertInfo%d", entry);
        // Only the low byte fits the record: 257 becomes 1, and -1 becomes 255.
        record.ringer = static_cast<uint8_t>(orvGetRegistryInt(kRingSettings, section, "Ringer", kDefaultRinger) & 0xFF);
        const std::string text = ORV_SubClass::orvGetRegistryString(kRingSettings, section, "Text", "");
        // Longer text is cut at kRingTextMax bytes, which may split a multi-byte character.
        std::memcpy(record.text, text.data(), std::min(text.size(), kRingTextMax));
        if (dl_set_option(DL_OPTIONS_RING_CFG, &record) != 0) TA_LOG(LOGSINK_WARNING, "set DL_OPTIONS_RING_CFG ERR!\n");
    }
}

}  // namespace NS_TA
