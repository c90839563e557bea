// SettingsUpgradeServlet: load, reboot and reset, the upgrade preparation and upload, the stream
// of the upgrade library, the crash handler and the packet capture.
#include "SettingsUpgradeServlet.h"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "WebFileTree.h"
#include "WebPageDefs.h"
#include "WebPageHelpers.h"
#include "WebSharedState.h"
#include "boardctl.h"
#include "boardctl_proc.h"
#include "knobstore.h"
#include "orv_misc.h"
#include "orv_registry.h"
#include "pagelog.h"
#include "rootfs.h"

namespace {

// Serves firmware upgrade, reboot, factory reset and packet capture for the phone. "beforeupgrade"
// starts prepare() on a worker thread, which tells the phone, sets up the progress texts and kills
// most processes. "upgrade" then reads the multipart body up to the first image byte and hands
// this object to upui_Upgrade, which pulls the image through ReadStream until the closing
// boundary. If that fails, the same worker slot runs restartAfterFailure. m_uploadMutex guards the
// stream state, and m_workerMutex with m_working allows one background job at a time.
const char* const kNavigation[] = {"settings-upgrade", "settings-preference", "settings-datetime", "settings-autop",
                                   "settings-config",  "settings-dialplan",   "settings-voice",    "settings-ring",
                                   "settings-tones",   "settings-softkey",    "settings-tr069"};
const char* const kItems[] = {"PhoneVersionInfo", "PhoneResetToFactory", "PhoneRebootDevice", "PhoneUpgradeFirmware",
                              "PhonePcapTrace"};
using Access = ConfigPageServlet::Access;
constexpr ConfigPageServlet::Operation kOperations[] = {
    {"reset", Access::Write},         {"reboot", Access::Write},       {"upgrade", Access::Write},
    {"progress", Access::Read},       {"beforeupgrade", Access::Write}, {"ask", Access::Read},
    {"askUpgrade", Access::Read},     {"startcapture", Access::Write}, {"stopcapture", Access::Write},
    {"exportcapture", Access::Read},  {"rebootbeforeupgrade", Access::Write}, {"askRebootOK", Access::Read}};

constexpr MSGID BROAD_MSG_RESET_FACTORY = 0x10103;
constexpr MSGID BROAD_MSG_UPDATE_FIRMWARE = 0x10009;
constexpr MSGID BROAD_MSG_DEVICE_REBOOT = 0x1000A;
constexpr MSGID kUpgradeScreenStart = 0xB0001;
constexpr MSGID kUpgradeScreenShow = 0xB0003;
constexpr const char* kUpgradeScreen = "smGui";
constexpr MSGID SYS_MSG_START_CAPTURE = 0x200001;
constexpr MSGID SYS_MSG_STOP_CAPTURE = 0x200002;
constexpr MSGID SYS_MSG_QUERY_CAPTURE = 0x200003;
constexpr MSGID SYS_MSG_EXPORT_CAPTURE = 0x200005;
constexpr const char* kCaptureService = "app_pcapServer";
constexpr const char* kLoadPage = "/servlet?p=settings-upgrade&q=load";

// Names are compared with the one in /proc/<pid>/stat, case included, which is why "SipApp.sh" and
// "sipapp.sh" both appear. Linux cuts that name to 15 characters, so a longer entry would not
// match.
const char* const kStopped[] = {"SipApp.sh", "ScreenApp.sh", "VpmApp.sh", "phoneapp.sh", "sipapp.sh"};
// prepare() kills what is not named here, apart from the exceptions in stop_processes. A program
// that must outlive the preparation has to be added.
const char* const kKept[] = {"sh",      "-sh",       "lighttpd", "webhost", "syslogd",
                             "openvpn", "dot1x.exe", "flasher",  "telnetd", "busybox"};
constexpr std::size_t kHeaderLimit = 1024;
constexpr std::size_t kStreamBlock = 4096;
constexpr std::size_t kSendBlock = 1024;
constexpr int kClipFileLimit = 1024;
constexpr int kPrepareWaitMs = 5000;
constexpr int kSaveLogsWaitMs = 3000;
constexpr int kWatchdogWaitMs = 10000;

bool is(const char* text, const char* word) { return text != nullptr && std::strcmp(text, word) == 0; }

template <std::size_t N>
bool listed(const char* const (&names)[N], const std::string& name) {
    return std::any_of(std::begin(names), std::end(names), [&](const char* one) { return name == one; });
}

std::string escaped(std::string text) {
    ReplaceSpecailStrs(text);
    return text;
}

void show_notice(HttpResponse* response, const char* label) {
    response->setTemplate(kNoticeTemplate, TMPL_add_var(nullptr, "noticeLabel", label, nullptr));
}

LRESULT send_capture(MSGID id) { return msgSendMsgToThread(msgGetThreadByName(kCaptureService), id, 0, 0); }

// Only letters, digits, ".", "_" and "-"; anything else becomes "_".
std::string file_name_safe(std::string text) {
    for (char& c : text) {
        // isalnum is undefined for negative values, which a plain char can hold, hence the cast.
        // "1.2/3 b" becomes "1.2_3_b".
        const unsigned char u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) || c == '.' || c == '_' || c == '-')) c = '_';
    }
    return text;
}

bool write_text(const char* path, const char* text) {
    FILE* file = rootfs_fopen(path, "w");
    if (file == nullptr) return false;
    const bool written = std::fputs(text, file) >= 0;
    // fclose stands first so that the file is closed even after a failed fputs. It also flushes
    // the buffer, so some write errors show up only here.
    return std::fclose(file) == 0 && written;
}

std::string read_small(const std::string& path) {
    FILE* file = rootfs_fopen(path.c_str(), "rb");
    if (file == nullptr) return "";
    // One read of at most 512 bytes is enough for its uses: the start of a stat file, and whether
    // a command line is empty. A file that is gone gives the same empty text as an empty one.
    char block[512];
    const std::size_t got = std::fread(block, 1, sizeof block, file);
    std::fclose(file);
    return std::string(block, got);
}

// Appends a file to the response in blocks; -1 when it does not exist, 0 when it cannot be
// opened, 1 when sent.
int send_file(HttpResponse* response, const std::string& path) {
    // A missing file is told apart from one that cannot be opened because exportCapture goes on
    // after -1 but stops after 0.
    if (rootfs_access(path.c_str(), F_OK) != 0) return -1;
    FILE* file = rootfs_fopen(path.c_str(), "rb");
    if (file == nullptr) {
        WebDebug::warn("PhoneUpgradeServlet::exportCapture(). failed to open file");
        return 0;
    }
    char block[kSendBlock];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;)
        response->write(block, 1, static_cast<unsigned>(got));
    std::fclose(file);
    return 1;
}

// Reads the body one byte at a time until `pattern` has been read (the Part's simple matcher:
// a differing byte restarts the match and is not compared again). With `collected` every byte
// is appended to it, at most `limit` bytes. False when the body ends first or the limit is hit.
bool read_through(HttpRequest* request, const std::string& pattern, std::string* collected, std::size_t limit) {
    std::size_t position = 0;
    while (position < pattern.size()) {
        char byte;
        // Single bytes are read so that nothing after the pattern is taken from the body: after
        // the last header match, the next byte received is the first of the image.
        if (request->receiveBlockData(&byte, 1) != 1) return false;
        if (collected != nullptr) {
            // Tested before the byte is added, so the text stays within the limit. The collected
            // text includes the pattern itself; without "collected" the limit has no effect.
            if (collected->size() >= limit) return false;
            collected->push_back(byte);
        }
        position = byte == pattern[position] ? position + 1 : 0;
    }
    return true;
}

// The phone's programs under /proc: {pid, name} of those with a command line.
std::vector<std::pair<pid_t, std::string>> phone_processes() {
    std::vector<std::pair<pid_t, std::string>> found;
    DIR* folder = rootfs_opendir("/proc");
    if (folder == nullptr) return found;
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Accepts names that are numbers throughout, so entries such as "self" and "meminfo" are
        // passed over.
        if (end == entry->d_name || *end != '\0' || pid <= 0) continue;
        const std::string base = "/proc/" + std::string(entry->d_name);
        const std::string stat = read_small(base + "/stat");
        // The line starts like "123 (sh) S", and the text between the parentheses is the name. A
        // process that ended since the folder was read gives an empty text and is skipped.
        const std::size_t open = stat.find('(');
        const std::size_t close = open == std::string::npos ? std::string::npos : stat.find(')', open + 1);
        if (close == std::string::npos) continue;
        found.emplace_back(static_cast<pid_t>(pid), stat.substr(open + 1, close - open - 1));
    }
    ::closedir(folder);
    std::sort(found.begin(), found.end());
    return found;
}

// Sends signal 9 to every process that `chosen` picks, skipping this process, its parent,
// process 1 and kernel threads (no command line).
template <class Chosen>
void stop_processes(Chosen chosen) {
    // Killing this process would end the work halfway, so it and its parent are left out before
    // "chosen" is asked.
    const pid_t self = getpid();
    const pid_t parent = getppid();
    for (const auto& process : phone_processes()) {
        if (process.first == self || process.first == parent || process.first == 1) continue;
        // phone_processes does not look at the command line, so kernel threads are filtered out
        // here, together with processes that have ended meanwhile.
        if (read_small("/proc/" + std::to_string(process.first) + "/cmdline").empty()) continue;
        if (!chosen(process.second)) continue;
        boardx_signal_process(process.first, SIGKILL);
    }
}

// Writes the decimal number into `out` (async-signal-safe); its length.
std::size_t format_number(int number, char* out) {
    char digits[12];
    std::size_t count = 0;
    // Negating after the conversion to unsigned also works for the smallest int, whose negation
    // would overflow as an int.
    unsigned value = number < 0 ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number);
    // Digits come out last first, so 15 is held as '5', '1' and turned round below. The do loop
    // makes 0 yield one digit.
    do digits[count++] = static_cast<char>('0' + value % 10);
    while ((value /= 10) != 0);
    std::size_t length = 0;
    if (number < 0) out[length++] = '-';
    while (count > 0) out[length++] = digits[--count];
    return length;
}

void Signal_process(int number) {
    // Signal 15 gives "Signal_process handle [15]!". The fixed text takes 23 bytes, a number at
    // most 11 and the end 3, so 64 bytes suffice. The line is built by hand and sent with write
    // because printf and the log may not be called in a signal handler.
    char line[64] = "Signal_process handle [";
    std::size_t length = std::strlen(line);
    length += format_number(number, line + length);
    std::memcpy(line + length, "]!\n", 3);
    length += 3;
    ssize_t ignored = ::write(STDERR_FILENO, line, length);
    (void)ignored;
    // Returning from a real memory fault would run the faulting instruction again. Restoring the
    // default action and raising the signal lets the process end with its usual cause. For the
    // other signals the handler returns and the process carries on.
    if (number == SIGABRT || number == SIGBUS || number == SIGSEGV) {
        ::signal(number, SIG_DFL);
        ::raise(number);
    }
}

}  // namespace

// The empty bodies let an upgrader override just the steps it cares about.
IUpgrader::~IUpgrader() = default;
void IUpgrader::OnRomBegin() {}
void IUpgrader::OnDoneRomJudge() {}
void IUpgrader::OnDownload(int, int) {}
void IUpgrader::OnRomEnd() {}
void IUpgrader::OnPrevInstall(const char*, const char*) {}
void IUpgrader::OnSyncInstall() {}
void IUpgrader::OnDoneInstall(const char*, const char*, bool) {}

bool UpgradeStopsProcess(const std::string& name) { return listed(kStopped, name); }
bool UpgradeKeepsProcess(const std::string& name) { return listed(kKept, name); }

extern "C" void Signal_active() {
    for (const int number : {1, 3, 6, 7, 9, 10, 11, 12, 15, 19}) {
        // The braces clear the flags, so SA_RESTART is not set and a blocking call can return with
        // EINTR, which the waitpid loop in restartAfterFailure handles.
        struct sigaction action {};
        action.sa_handler = Signal_process;
        sigemptyset(&action.sa_mask);
        ::sigaction(number, &action, nullptr);  // 9 and 19 are refused by the system
    }
}

SettingsUpgradeServlet::SettingsUpgradeServlet() : ConfigPageServlet([] {
    Page page;
    page.id = "settings-upgrade";
    page.logName = "SettingsUpgradeServlet";
    page.navigationKeys = {kNavigation, static_cast<int>(sizeof kNavigation / sizeof kNavigation[0])};
    page.itemKeys = {kItems, static_cast<int>(sizeof kItems / sizeof kItems[0])};
    page.tr069 = true;
    page.moreOperations = {kOperations, static_cast<int>(sizeof kOperations / sizeof kOperations[0])};
    return page;
}()) {}

SettingsUpgradeServlet::~SettingsUpgradeServlet() {
    std::lock_guard<std::mutex> hold(m_workerMutex);
    // Destroying a std::thread that is still joinable ends the program, so the destructor waits
    // for the job, however long its sleeps last.
    if (m_worker.joinable()) m_worker.join();
}

template <class Work>
bool SettingsUpgradeServlet::runOnWorker(Work work) {
    std::lock_guard<std::mutex> hold(m_workerMutex);
    if (m_working) return false;
    // A finished thread stays joinable until joined, and assigning over it would end the program.
    // The wait is short, since m_working is already false and the job is done.
    if (m_worker.joinable()) m_worker.join();
    // Set before the thread starts, so a second request cannot slip in before the job begins; the
    // thread clears it when the work is done.
    m_working = true;
    m_worker = std::thread([this, work] {
        work();
        m_working = false;
    });
    return true;
}

int SettingsUpgradeServlet::loadConfig(HttpRequest* request, HttpResponse* response) {
    TMPL_varlist* list = TMPL_add_var(nullptr, "firmware", escaped(configParser_GetConfigString("PhoneFirmware")).c_str(),
                                      "hardware", escaped(str_dev_get_hardware_version()).c_str(), nullptr);
    list = showItemsByLevel(list, request);
    // The capture service is asked on each load, so the page shows its current answer, not a
    // remembered one.
    const std::string state = std::to_string(send_capture(SYS_MSG_QUERY_CAPTURE));
    list = TMPL_add_var(list, "pcapUpdate", state.c_str(), nullptr);
    list = GetTR069Supported(list);
    setPageTemplate(response, list);
    return 1;
}

int SettingsUpgradeServlet::writeConfig(HttpRequest*, HttpResponse* response) {
    // The page has no values to save; its actions run as separate operations.
    response->setStatus(404);
    return 0;
}

int SettingsUpgradeServlet::runOperation(const char* name, HttpRequest* request, HttpResponse* response) {
    if (is(name, "reset")) return reset(response);
    if (is(name, "reboot")) return reboot(response);
    if (is(name, "upgrade")) return upgrade(request, response);
    if (is(name, "progress")) {
        response->print("%s", "<p>done</p>");
        return 1;
    }
    if (is(name, "beforeupgrade")) return beforeUpgrade(response);
    if (is(name, "ask")) {
        const LRESULT state = msgSendMsgToThread(msgGetThreadByName(kPhoneThread), PHONE_MSG_GETWORKSTATUS, 0, 1);
        // "true" means that the phone thread answered 0 to the status question.
        response->print("%s", state == 0 ? "true" : "false");
        return 1;
    }
    if (is(name, "askUpgrade")) {
        // Reports whether a preparation was requested, not whether it has finished.
        response->print("%s", m_upgradeBegun ? "true" : "false");
        return 1;
    }
    if (is(name, "startcapture")) return startCapture(response, true);
    if (is(name, "stopcapture")) return startCapture(response, false);
    if (is(name, "exportcapture")) return exportCapture(response);
    if (is(name, "rebootbeforeupgrade")) return rebootBeforeUpgrade(response);
    // The one name left is "askRebootOK", which has a fixed answer. A name added to kOperations
    // without a branch above would end up here too.
    WebDebug::info("SettingsUpgradeServlet::askRebootOK() Begin");
    response->print("%s", "false");
    WebDebug::info("SettingsUpgradeServlet::askRebootOK() End");
    return 1;
}

int SettingsUpgradeServlet::reboot(HttpResponse* response) {
    // Recorded before the message goes out, since the phone may act on it at once.
    configParser_SetConfigString("UpdateStatus", "reboot");
    msgPostMsgToThread(msgGetThreadByName(kPhoneThread), BROAD_MSG_SPHONE_REBOOT, 2, 0);
    show_notice(response, "setInterval$settings-upgrade$Rebooting , please wait ...");
    return 1;
}

int SettingsUpgradeServlet::reset(HttpResponse* response) {
    configParser_SetConfigString("UpdateStatus", "RESETFACTORY");
    msgBroadpostThreadMsg(BROAD_MSG_RESET_FACTORY, 0, 0);
    show_notice(response, "setInterval$settings-upgrade$Resetting , please wait ...");
    return 1;
}

int SettingsUpgradeServlet::rebootBeforeUpgrade(HttpResponse*) {
    WebDebug::info("SettingsUpgradeServlet::rebootBeforeUpgrade() Begin");
    // Both variables and the registry files are written before the reboot message, because the
    // restart may come at any time after it.
    userenv_set("bWebUpgrade", "1");
    userenv_set("BOOTMODE", "safemode");
    orvRegFlushAllFile();
    msgPostMsgToThread(msgGetThreadByName(kPhoneThread), BROAD_MSG_SPHONE_REBOOT, 2, 0);
    WebDebug::info("SettingsUpgradeServlet::rebootBeforeUpgrade() End");
    return 1;
}

int SettingsUpgradeServlet::beforeUpgrade(HttpResponse*) {
    // Set before the worker starts, so "askUpgrade" answers "true" at once.
    m_upgradeBegun = true;
    // prepare() sleeps for at least five seconds and would hold up the answer, so it runs on the
    // worker. A repeated request during that time starts nothing new.
    if (!runOnWorker([this] { prepare(); })) WebDebug::warn("SettingsUpgradeServlet: the preparation runs already");
    return 1;
}

void SettingsUpgradeServlet::prepare() {
    msgSendMsgToThread(msgGetThreadByName(kPhoneThread), BROAD_MSG_UPDATE_FIRMWARE, 0, 0);
    // A text that is no number gives 0 and skips the wait.
    const long seconds = std::strtol(configParser_GetConfigString("SipUnregisterOnReboot").c_str(), nullptr, 10);
    if (seconds > 0) {
        msgBroadpostThreadMsg(BROAD_MSG_DEVICE_REBOOT, 0, 0);
        // The limit is applied before multiplying, so the product fits an int: 10 gives 10000 ms,
        // and 5000 is cut to 3600 seconds, or 3600000 ms.
        orvSleep(static_cast<int>(std::min<long>(seconds, 3600) * 1000));
    }
    WebDebug::info("SettingsUpgradeServlet::upgrade() 2");
    orvSleep(kPrepareWaitMs);
    // An answer of 1 stops the preparation before any shared text is changed or any process
    // killed.
    if (msgSendMsgToThread(msgGetThreadByName(kUpgradeScreen), kUpgradeScreenStart, 0, 0) == 1) {
        WebDebug::warn("Firmware Upgrading, can't launch once more !");
        return;
    }
    // The start values are written before the show message, so a screen that reads them on that
    // message does not find those of an earlier run.
    writeShareText("romTranStat", "preparing", 32);
    writeShareText("romTranInfo", "", 260);
    writeShareText("romRecvSize", "0", 12);
    msgBroadpostThreadMsg(kUpgradeScreenShow, 0, 0);
    WebDebug::info("write ShareText.");
    // The scripts go first, because one still running could start its program again after the
    // sweep below.
    stop_processes([](const std::string& name) { return UpgradeStopsProcess(name); });
    // Each pass works on a snapshot of /proc, so the second one catches processes that started
    // during the first.
    for (int pass = 0; pass < 2; ++pass) stop_processes([](const std::string& name) { return !UpgradeKeepsProcess(name); });
}

int SettingsUpgradeServlet::upgrade(HttpRequest* request, HttpResponse* response) {
    // Held for the whole upload, because ReadStream works on members that belong to one request; a
    // second upload waits here.
    std::lock_guard<std::mutex> hold(m_uploadMutex);
    response->setContextType("text/html");
    const char* type = request->getContextType();
    // Everything after the first "=" is taken as the boundary: "multipart/form-data; boundary=XyZ"
    // gives "XyZ".
    const char* equals = type != nullptr ? std::strchr(type, '=') : nullptr;
    // Each break leads to the restart after the block; a zero result from upui_Upgrade is the one
    // way to return before it.
    do {
        if (equals == nullptr) {
            WebDebug::warn("lpszBoundText is null");
            break;
        }
        const std::string boundary = equals + 1;
        if (!read_through(request, "--" + boundary + "\r\n", nullptr, 0)) break;
        WebDebug::info("Post head matched!!!!");
        std::string header;
        // Takes the first header line of the part; the next call takes the remaining lines up to
        // the blank line. The two together leave the body at the start of the image.
        if (!read_through(request, "\r\n", &header, kHeaderLimit - 1)) {
            WebDebug::warn("szFormHeader is error");
            break;
        }
        WebDebug::info("Form Header(%s)!!!!", header.c_str());
        header.clear();
        if (!read_through(request, "\r\n\r\n", &header, kHeaderLimit - 1)) {
            WebDebug::warn("\r\n\r\n is error");
            break;
        }
        WebDebug::info("Block Header(%s)!!!!", header.c_str());
        write_text("/tmp/upgade", "2");
        WebDebug::info("Set userenv [NeedSync] to [1] ... ");
        // Set ahead of the upgrade and put back to "0" if the library fails; success leaves it at
        // "1".
        if (userenv_set("NeedSync", "1") != 0) {
            WebDebug::error("Fail to set user env 'NeedSync' to value '1' !");
            break;
        }
        // The stream members must be ready before upui_Upgrade, which gets this object and reads
        // through it. Clearing m_pending and the flags drops what an earlier upload left behind.
        m_request = request;
        // The line break before the closing boundary belongs to the delimiter, so it is not
        // delivered as part of the image.
        m_delimiter = "\r\n--" + boundary;
        m_pending.clear();
        m_bodyEnded = m_imageEnded = false;
        const int result = upui_Upgrade(this, 1);
        // The request is valid for this call only; with the pointer cleared, a later ReadStream
        // returns 0.
        m_request = nullptr;
        if (result == 0) return 1;
        WebDebug::error("Fail to upgrade!");
        userenv_set("NeedSync", "0");
    } while (false);
    // The restart sleeps for 13 seconds in all, so it runs on the worker and the request can be
    // answered first.
    if (!runOnWorker([this] { restartAfterFailure(); }))
        WebDebug::warn("SettingsUpgradeServlet: the restart is under way already");
    return 1;
}

void SettingsUpgradeServlet::restartAfterFailure() {
    // The old log folder is removed first, so the saved one holds the files of this run alone.
    // This must happen before the restart steps below.
    RemoveTree("/config/data/log/");
    CopyTree("/tmp/log", "/config/data/log");
    orvSleep(kSaveLogsWaitMs);
    write_text("/proc/keypad/watchdog", "1");
    // The reboot command follows only after this wait.
    orvSleep(kWatchdogWaitMs);
    // The argument array takes pointers to writable characters, so the path is a local array and
    // not a literal; the null ends the list.
    char program[] = "/sbin/reboot";
    char* const argv[] = {program, nullptr};
    const pid_t pid = rootfs_spawn(program, argv);
    if (pid < 0) {
        WebDebug::error("SettingsUpgradeServlet: the reboot command cannot be started");
        return;
    }
    int status = 0;
    // A signal can interrupt the wait, which is then repeated; any other error ends it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

int SettingsUpgradeServlet::OpenStream() {
    WebDebug::info("cgiServer not need open stream !");
    // Nothing to open: upgrade() has already moved the body to the first image byte.
    return 1;
}

// With items of one byte, the returned item count is the number of bytes.
int SettingsUpgradeServlet::ReadStream(void* buffer, int length) { return ReadStream(buffer, 1, length); }

int SettingsUpgradeServlet::ReadStream(void* buffer, int size, int count) {
    // Works like fread: up to "count" items of "size" bytes, returning the number of whole items.
    if (buffer == nullptr || size <= 0 || count <= 0 || m_request == nullptr) return 0;
    const std::size_t want = static_cast<std::size_t>(size) * static_cast<std::size_t>(count);
    auto* out = static_cast<char*>(buffer);
    std::size_t got = 0;
    while (got < want && !m_imageEnded) {
        const std::size_t found = m_pending.find(m_delimiter);
        std::size_t ready = found;
        if (found == std::string::npos) {
            // Without a match, the tail may be the start of a delimiter that continues in the next
            // block, so one byte less than its length is held back. For a delimiter of 7 bytes and
            // 4096 pending, 4090 are released and 6 stay. After the end of the body nothing can
            // follow, so all are released.
            const std::size_t keep = m_bodyEnded ? 0 : m_delimiter.size() - 1;
            ready = m_pending.size() > keep ? m_pending.size() - keep : 0;
        }
        if (ready > 0) {
            const std::size_t taken = std::min(ready, want - got);
            std::memcpy(out + got, m_pending.data(), taken);
            m_pending.erase(0, taken);
            got += taken;
            continue;
        }
        // Reached when the delimiter stands at the very front, so every image byte before it has
        // been delivered.
        if (found != std::string::npos) {
            m_imageEnded = true;
            break;
        }
        if (m_bodyEnded) break;
        char block[kStreamBlock];
        const long read = m_request->receiveBlockData(block, sizeof block);
        // An error and the regular end of the body are treated alike; the loop then runs on to
        // hand out the bytes held back.
        if (read <= 0) {
            m_bodyEnded = true;
        } else {
            m_pending.append(block, static_cast<std::size_t>(read));
        }
    }
    // Bytes of an unfinished item go back for the next call.
    const std::size_t whole = got / static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
    // With size 4 and 10 bytes read, 8 are delivered as two items and the last 2 return to the
    // front of m_pending, ahead of any later bytes.
    if (whole < got) m_pending.insert(0, out + whole, got - whole);
    // Tells a broken upload from a finished one: -1 means that the body ended without a delimiter
    // and nothing is left, while a regular end of the image gives 0.
    if (whole == 0 && m_bodyEnded && !m_imageEnded && m_pending.empty()) {
        WebDebug::warn("SettingsUpgradeServlet: the body ended inside the image");
        return -1;
    }
    return static_cast<int>(whole / static_cast<std::size_t>(size));
}

void SettingsUpgradeServlet::CloseStream() {}

int SettingsUpgradeServlet::startCapture(HttpResponse* response, bool start) {
    send_capture(start ? SYS_MSG_START_CAPTURE : SYS_MSG_STOP_CAPTURE);
    // Both answers are dropped; the page loaded by the redirect asks for the state again.
    send_capture(SYS_MSG_QUERY_CAPTURE);
    response->sendRedirect(kLoadPage);
    return 1;
}

int SettingsUpgradeServlet::exportCapture(HttpResponse* response) {
    const time_t now = netGetLocalTime();
    struct tm local {};
    localtime_r(&now, &local);
    // The firmware text goes into a path and a response header, so other characters are replaced
    // before either is built.
    const std::string firmware = file_name_safe(configParser_GetConfigString("PhoneFirmware"));
    char name[320];
    // The time parts are not padded: firmware "1.2.3" at 09:05:07 gives "1.2.3_9_5_7.pcap".
    std::snprintf(name, sizeof name, "%s_%d_%d_%d.pcap", firmware.c_str(), local.tm_hour, local.tm_min, local.tm_sec);
    const std::string file = std::string("/tmp/") + name;
    // Sent before the file is read, since the service is to write it under this name. The size
    // counts the closing zero, so the receiver gets a terminated string.
    msgSendMsgToThreadEx(msgGetThreadByName(kCaptureService), SYS_MSG_EXPORT_CAPTURE, 0, 0,
                         static_cast<int>(file.size() + 1), file.c_str());
    response->setContextType("application/octet-stream");
    const std::string disposition = std::string("attachment; filename=") + name;
    response->setHeader("Content-disposition", disposition.c_str());
    response->setHeader("Accept-Ranges", "bytes");
    response->setHeader("Expires", "-1");
    const std::string prefix = configParser_GetConfigString("PacketCapClipFilePrefix");
    // A text that is no number counts as 0, and the result is kept between 0 and 1024, which
    // bounds the loop below.
    const int count = std::min(kClipFileLimit, std::max(0, std::atoi(configParser_GetConfigString("PacketCapFileCount").c_str())));
    // The exported file goes first, and the clip files are appended to the same response body in
    // number order.
    int result = send_file(response, file);
    bool sent = result == 1;
    // With prefix "/tmp/clip" and count 3 the files are "/tmp/clip-0.pcap" to "/tmp/clip-2.pcap".
    // A missing one (-1) is passed over, while one that cannot be opened (0) ends the loop.
    for (int clip = 0; clip < count && result != 0 && !prefix.empty(); ++clip) {
        result = send_file(response, prefix + "-" + std::to_string(clip) + ".pcap");
        sent = sent || result == 1;
    }
    // The message is for the case where no file existed; once any bytes have been sent, text would
    // become part of the download.
    if (!sent && result != 0) {
        WebDebug::warn("PhoneUpgradeServlet::exportCapture() Invalid file name.");
        response->print("%s", "Invalid file name.");
    }
    return 1;
}

extern "C" HttpServlet* createSettingsUpgradeServlet() { return new SettingsUpgradeServlet(); }
