// SettingsConfigServlet: load and write, the export and import of the configuration archive, the
// password switch, the system log download and the custom factory files.
#include "SettingsConfigServlet.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "WebFileTree.h"
#include "WebPageDefs.h"
#include "WebPageHelpers.h"
#include "WebTarReader.h"
#include "WebUpload.h"
#include "knobstore.h"
#include "knobstore_mapper.h"
#include "orv_cipher.h"
#include "orv_named.h"
#include "orv_registry.h"
#include "pagelog.h"
#include "rootfs.h"

namespace {

// Serves the configuration page and moves whole configurations in and out of the phone as tar
// archives. Uploads run through one chain: receive_archive checks and moves the file,
// unpack_configuration unpacks it into a staging folder and finds the configuration in it, and
// apply_configuration copies it to its target. Exports go the other way, from a copied folder
// through pack to send_file, which deletes the archive after sending. Copies from and into /config
// are made under WriterLock, which must be released before anything writes through the
// configuration store. After an import the account passwords are switched if the lock setting
// changed.
const char* const kLoadKeys[] = {"SyslogServerName", "ServerLogLevel", "FactoryConfigCustomEnabled", "SysLogLevel"};
// "SysLogLevel" is stored separately by writeConfig, and "FactoryConfigCustomEnabled" is only
// shown.
const char* const kWriteKeys[] = {"SyslogServerName", "ServerLogLevel"};
const char* const kNavigation[] = {"settings-config", "settings-preference", "settings-datetime", "settings-upgrade",
                                   "settings-autop",  "settings-dialplan",   "settings-voice",    "settings-ring",
                                   "settings-tones",  "settings-softkey",    "settings-tr069"};
const char* const kItems[] = {"PhoneOptConfigfile", "PhoneOptFactoryConfigfile", "PhoneSyslog", "PhoneSystemlogLevel"};
// Each name needs its branch in runOperation, where "delFactory" has none of its own and is what
// remains after the others.
constexpr ConfigPageServlet::Operation kOperations[] = {
    {"export", ConfigPageServlet::Access::Read},        {"import", ConfigPageServlet::Access::Write},
    {"exportsyslog", ConfigPageServlet::Access::Read},  {"importFactory", ConfigPageServlet::Access::Write},
    {"delFactory", ConfigPageServlet::Access::Write}};

// The exclusion works by name, so this must stay the text the other ini writers use.
constexpr const char* kMutexName = "WRLockiniFileName";
constexpr const char* kUploadPattern = "/tmp/fileupload_XXXXXX";
constexpr const char* kImportArchive = "/tmp/importfile.tar";
constexpr const char* kFactoryArchive = "/tmp/config.tar";
constexpr const char* kFactoryTree = "/phone/factory/";
constexpr const char* kConfigRoot = "/config";
// The last part, "factory", becomes the top folder of the exported archive, and that is the folder
// unpack_configuration looks for, so an export can be imported again.
constexpr const char* kExportFolder = "/tmp/factory";
constexpr const char* kExportArchive = "/tmp/config.bin";
constexpr const char* kLogFolder = "/tmp/log";
// Placed in the log folder so that the listings written to it are packed along with the logs.
constexpr const char* kLogFile = "/tmp/log/000000000000.log";
constexpr const char* kLogArchive = "/tmp/syslog.tar";
constexpr const char* kCustomFactory = "/data/customfactory";
// Beside their targets: the import's on the temporary file system, the factory files' on the one
// of /data, so that they can take the place of /data/customfactory in one step.
constexpr const char* kImportStaging = "/tmp/.config-import";
constexpr const char* kFactoryStaging = "/data/.customfactory-import";
constexpr const char* kTar = "/bin/tar";
constexpr const char* kIfconfig = "/sbin/ifconfig";
constexpr const char* kPs = "/sbin/ps";
// An uploaded archive holds a configuration folder: well below the flash it is copied to.
constexpr off_t kArchiveMax = 16 * 1024 * 1024;
constexpr std::size_t kSendBlock = 1024;
// Room for 255 characters and the terminator.
constexpr std::size_t kPasswordBuffer = 256;

constexpr const char* kImportError = "setTimeout$settings-config$Error:Import config error!";

template <std::size_t N>
ConfigPageServlet::KeyTable table(const char* const (&keys)[N]) {
    return {keys, static_cast<int>(N)};
}

bool is(const char* text, const char* word) { return text != nullptr && std::strcmp(text, word) == 0; }
bool exists(const std::string& path) { return rootfs_access(path.c_str(), F_OK) == 0; }
// Uses lstat, so a symbolic link to a folder does not count as a folder.
bool is_folder(const std::string& path) {
    struct stat st;
    return rootfs_lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void show_notice(HttpResponse* response, const char* label) {
    response->setTemplate(kNoticeTemplate, TMPL_add_var(nullptr, "noticeLabel", label, nullptr));
}

// Must run before the first byte of the file is written, since headers precede the body. "-1" is
// no valid date, which HTTP caches take as already expired.
void set_download_headers(HttpResponse* response, const char* file) {
    response->setContextType("text/xml");
    const std::string disposition = std::string("attachment; filename=") + file;
    response->setHeader("Content-disposition", disposition.c_str());
    response->setHeader("Accept-Ranges", "bytes");
    response->setHeader("Expires", "-1");
}

// The named lock every ini writer takes, held for the object's life. Nothing under it may write
// through the configuration store, which takes it itself.
class WriterLock {
public:
    // Blocks of code open their own scope around this object, because its destructor is what ends
    // the lock.
    WriterLock() {
        if (mutex_.OpenMutex(kMutexName) == 0 || mutex_.Lock(-1) == 0)
            WebDebug::error("settings_config_servlet: FileLock.OpenMutex(\"WRLockiniFileName\") failed");
    }
    ~WriterLock() {
        // Unlocks before closing, while the handle is still valid.
        mutex_.Unlock();
        mutex_.CloseMutex();
    }
    // A copy would unlock and close the same mutex a second time.
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

private:
    ORV_BaseHelper::chMutex mutex_;
};

// Runs a program of the root with fixed arguments (no shell) and waits for it; its standard
// output goes to the end of the file `output` when one is named. True when it exited with 0.
bool run(const std::vector<std::string>& arguments, const char* output = nullptr) {
    std::vector<char*> argv;
    // The pointers lead into the strings of `arguments`, which outlive the call. The cast is only
    // for the signature; the strings are not modified.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // For the log only. The program gets the separate arguments, so a space inside one does not
    // split it.
    std::string command;
    for (const std::string& argument : arguments) command += (command.empty() ? "" : " ") + argument;
    WebDebug::info("Command:%s", command.c_str());
    pid_t pid = -1;
    if (output == nullptr) {
        pid = rootfs_spawn(arguments[0].c_str(), argv.data());
    } else {
        // As rootfs_spawn, with the listing's file as standard output.
        const std::string program = rootfs::map(arguments[0]);
        // O_APPEND lets several listings follow one another in one file. O_CLOEXEC keeps this
        // descriptor out of the program, which sees only the copy made on its standard output.
        const int fd = rootfs_open(output, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        // Either failure ends here, and a descriptor that was opened is closed first.
        if (fd < 0 || program.empty()) {
            if (fd >= 0) ::close(fd);
            return false;
        }
        // Must live until the spawn, as the environment list holds a pointer to its characters.
        std::string rootEntry = std::string("PHONE_ROOT=") + rootfs_root();
        // The inherited environment without its "PHONE_ROOT" entry, so that the program sees a
        // single one with the current root.
        std::vector<char*> env;
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
            if (std::strncmp(*entry, "PHONE_ROOT=", 11) != 0) env.push_back(*entry);
        env.push_back(rootEntry.data());
        env.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
        const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(fd);
        // posix_spawn returns its error instead of setting errno; it is copied there for the
        // common message below, and the process number is made invalid because it was not set.
        if (rc != 0) {
            errno = rc;
            pid = -1;
        }
    }
    if (pid < 0) {
        WebDebug::warn("%s cannot be started: %s", arguments[0].c_str(), std::strerror(errno));
        return false;
    }
    int status = 0;
    // A signal can interrupt the wait, which is then simply resumed.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal did not exit by itself and counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Packs the folder `member` of `folder` into `archive` with the system's tar.
bool pack(const char* archive, const char* folder, const char* member) {
    // tar opens the paths itself, so it needs the mapped ones. `member` stays relative to the
    // folder after "-C", which makes the names in the archive start with it.
    return run({kTar, "-cf", rootfs::map(archive), "-C", rootfs::map(folder), member});
}

// Sends the file in blocks of at most 1024 bytes and removes it; false when it cannot be opened.
bool send_file(HttpResponse* response, const char* path) {
    FILE* file = rootfs_fopen(path, "rb");
    if (file == nullptr) return false;
    char block[kSendBlock];
    // A file of 2500 bytes goes out as 1024, 1024 and 452 bytes; the next read returns 0 and ends
    // the loop.
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) response->write(block, 1, got);
    std::fclose(file);
    // The archives sent are made anew for each request, so nothing needs them afterwards.
    rootfs_unlink(path);
    return true;
}

// The received upload of `field`, moved to `archive`; false (with the error notice shown and
// nothing left behind) when there is none, it cannot be moved or it is too large.
bool receive_archive(HttpRequest* request, HttpResponse* response, const char* field, const char* archive,
                     const char* logName) {
    request->receiveUploadFile(kUploadPattern);
    const char* stored = ReceivedUploadPath(request, field, kUploadPattern);
    WebDebug::info("SettingsConfigServlet::%s() filename = %s", logName, stored != nullptr ? stored : "");
    if (stored == nullptr) {
        show_notice(response, kImportError);
        return false;
    }
    // The move gives the upload a fixed name, which the callers then unpack and delete.
    if (RenameUploadFile(stored, archive) != 1) {
        WebDebug::warn("rename file failed:%s", archive);
        rootfs_unlink(stored);
        show_notice(response, kImportError);
        return false;
    }
    struct stat st;
    // lstat with the test for a regular file refuses a link or a folder. The limit itself,
    // 16777216 bytes, still passes.
    if (rootfs_lstat(archive, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kArchiveMax) {
        WebDebug::warn("%s: the archive is larger than %lld bytes", archive, static_cast<long long>(kArchiveMax));
        rootfs_unlink(archive);
        show_notice(response, kImportError);
        return false;
    }
    return true;
}

// Unpacks the archive into a fresh `staging` folder; the folder of its configuration ("factory/"
// or "phone/factory/"), or "" when the archive is refused or holds neither.
std::string unpack_configuration(const char* archive, const char* staging) {
    // The staging folder is left as it is in every case, even on refusal; the caller removes it
    // when it has finished with the returned path.
    TarUnpackReport report;
    if (!MakeEmptyFolder(staging) || !UnpackTarArchive(archive, staging, report)) {
        WebDebug::warn("%s not unpacked: %s", archive, report.error.c_str());
        return "";
    }
    WebDebug::info("%s: %d files, %d folders, %d members skipped", archive, report.files, report.folders,
                   report.skipped);
    // The order decides when an archive holds both: "factory" at the top wins.
    for (const char* folder : {"/factory", "/phone/factory"}) {
        const std::string path = std::string(staging) + folder;
        if (is_folder(path)) return path;
    }
    WebDebug::warn("%s holds no configuration folder", archive);
    return "";
}

// Copies the unpacked configuration into `target` and its "htpasswd" into `target`/data.
bool apply_configuration(const std::string& source, const std::string& target) {
    // The tree is copied first, and the password file follows only if that worked.
    if (!CopyTree(source, target)) return false;
    const std::string passwords = source + "/htpasswd";
    struct stat st;
    // An archive without a regular "htpasswd" is a success: the password file is then not written
    // separately.
    if (rootfs_lstat(passwords.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    const std::string data = target + "/data";
    // The target may be a freshly staged tree without this folder. For the target "/config" the
    // file becomes "/config/data/htpasswd", the one the security page works on.
    if (rootfs_mkdir_p(data.c_str(), 0755) != 0) return false;
    FILE* in = rootfs_fopen(passwords.c_str(), "rb");
    if (in == nullptr) return false;
    std::string content;
    char block[kSendBlock];
    // Appended by length, so a zero byte in the file does not cut the content short.
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, in)) > 0;) content.append(block, got);
    std::fclose(in);
    // Keeps the permission bits of the unpacked file; the mask removes the file type from the
    // mode.
    return rootfs_replace_file((data + "/htpasswd").c_str(), content.data(), content.size(), st.st_mode & 07777) == 0;
}

// Finds where account passwords are stored, so that file, section and key come from the mapping
// and are not repeated here. Null when the list cannot be had or has no such row.
const CIniConfigInfo* account_password_row() {
    std::list<const CIniConfigInfo*> rows;
    if (!CConfigMapper::GetAllEncryptConfig(rows)) return nullptr;
    for (const CIniConfigInfo* row : rows)
        if (row->m_strConfigName == "AccountPassword") return row;
    return nullptr;
}

// The file of an account: the row's path with its "%d" replaced by the account's number.
std::string account_file(std::string path, int account) {
    // Only the first "%d" is replaced, so a path ending in "%d.cfg" ends in "3.cfg" for account 3.
    // A path without it is the same file for each account.
    const std::size_t at = path.find("%d");
    if (at != std::string::npos) path.replace(at, 2, std::to_string(account));
    return path;
}

}  // namespace

// Derives the number of accounts from the first character of the hardware version and, for '1' and
// '4', from the sixteen-accounts flag.
int GetMaxAccountNum() {
    const int sixteen = orvGetRegistryInt("/trelvik/factory/voip/AccountNum.cfg", "AccountNum", "IsAccountNum16", 0);
    const std::string version = ORV_SubClass::orvGetRegistryString("/tmp/InitSave", "OLD_VER", "HwVer", "1.0.0.0");
    switch (version.empty() ? '\0' : version[0]) {
        case '1': return sixteen != 0 ? 16 : 6;
        case '2': return 6;
        case '3': case '7': case '8': return 2;
        case '4': return sixteen != 0 ? 13 : 3;
        default: return 3;
    }
}

// Switches the stored passwords of the accounts from `first` up to but not including `last`: 0 and
// 6 cover accounts 0 to 5. An account that fails is logged and the others go on; the result is 1
// either way.
int EncrpptPassword(int first, int last, bool encipher) {
    // The store counts an enciphered value as its plain text, so a set would not change the form:
    // the stored text is switched in the account's file itself.
    const CIniConfigInfo* row = account_password_row();
    if (row == nullptr) return 1;
    if (first < 0) first = 0;
    // Bounds the loop by the store's own limit, whatever number the caller derived.
    if (last > KNOBSTORE_ACCOUNT_LIMIT) last = KNOBSTORE_ACCOUNT_LIMIT;
    for (int account = first; account < last; ++account) {
        const std::string file = account_file(row->m_strIniFile, account);
        std::string value = ORV_SubClass::orvGetRegistryString(file.c_str(), row->m_strSection.c_str(), row->m_strKey.c_str(), "");
        // There is nothing to switch in an empty value, and one of 256 characters or more is left
        // as stored.
        if (value.empty() || value.size() >= kPasswordBuffer) {
            explicit_bzero(value.data(), value.size());
            continue;
        }
        char out[kPasswordBuffer] = {};
        const int switched = encipher ? pw_data_encrypt(value.c_str(), out) : pw_data_decrypt(value.c_str(), out);
        // The file is written only when the conversion succeeded; otherwise the stored text stays
        // in its former form.
        if (switched != 0 && orvSetRegistryString(file.c_str(), row->m_strSection.c_str(), row->m_strKey.c_str(), out) == 0)
            WebDebug::warn("the password of account %d could not be switched", account);
        // explicit_bzero, because a plain memset of a buffer no longer used may be removed by the
        // compiler and the password would stay in memory.
        explicit_bzero(out, sizeof out);
        explicit_bzero(value.data(), value.size());
    }
    return 1;
}

SettingsConfigServlet::SettingsConfigServlet() : ConfigPageServlet([] {
    Page page;
    page.id = "settings-config";
    page.logName = "SettingsConfigServlet";
    page.loadKeys = table(kLoadKeys);
    page.writeKeys = table(kWriteKeys);
    page.navigationKeys = table(kNavigation);
    page.itemKeys = table(kItems);
    page.tr069 = true;
    // The count is computed, so a new row in kOperations is picked up by itself.
    page.moreOperations = {kOperations, static_cast<int>(sizeof kOperations / sizeof kOperations[0])};
    return page;
}()) {}

// The variable is added only when the factory tree is there; its absence is the "no".
TMPL_varlist* SettingsConfigServlet::addPageVariables(TMPL_varlist* list, HttpRequest*, int) {
    if (is_folder(kFactoryTree)) list = TMPL_add_var(list, "ExistFactory", "true", nullptr);
    return list;
}

// Stores the form and then does one of two things: with "reboot" it shows the notice and asks the
// phone thread to restart, otherwise it sends the browser to the load.
int SettingsConfigServlet::writeConfig(HttpRequest* request, HttpResponse* response) {
    if (IsInTalking(response)) {
        WebDebug::info("Talking,please wait...");
        return 1;
    }
    storeValues(request, 0);
    // Not part of the write table, so it is stored by its own call that takes the value from the
    // request.
    writeConfigOperate(FILETYPE_PHONE, "SysLogLevel", request, 0);
    if (is(request->getParameter("reboot"), "true")) {
        show_notice(response, "setInterval$settings-config$Rebooting , please wait ...");
        msgPostMsgToThread(msgGetThreadByName(kPhoneThread), BROAD_MSG_SPHONE_REBOOT, 2, 0);
        return 1;
    }
    // A redirect instead of the page itself, so that reloading in the browser does not post the
    // form again.
    redirectToLoad(response, 0);
    return 1;
}

// The single check for a call in progress covers all operations, exports included.
int SettingsConfigServlet::runOperation(const char* name, HttpRequest* request, HttpResponse* response) {
    if (IsInTalking(response)) {
        WebDebug::info("Talking,please wait...");
        return 1;
    }
    if (std::strcmp(name, "export") == 0) return exportConfig(response);
    if (std::strcmp(name, "import") == 0) return importConfig(request, response);
    if (std::strcmp(name, "exportsyslog") == 0) return exportSyslog(response);
    if (std::strcmp(name, "importFactory") == 0) return importFactory(request, response);
    return deleteFactory(response);
}

// Builds a copy of the configuration, packs it and sends it. The names come from /phone/factory/
// and the contents from /config: an entry "system" there makes /config/system go to
// /tmp/factory/system.
int SettingsConfigServlet::exportConfig(HttpResponse* response) {
    set_download_headers(response, "config.bin");
    {
        // The inner block keeps writers out only while the files are copied; it ends before the
        // configuration store is used again below.
        WriterLock lock;
        DIR* listing = rootfs_opendir(kFactoryTree);
        if (listing != nullptr) {
            // Starts from an empty folder so that files of an earlier export do not get into this
            // one.
            MakeEmptyFolder(kExportFolder);
            while (const dirent* entry = ::readdir(listing)) {
                const std::string name = entry->d_name;
                if (name == "." || name == "..") continue;
                const std::string from = std::string(kConfigRoot) + "/" + name;
                // A factory entry with no counterpart in /config is left out.
                if (exists(from)) CopyTree(from, std::string(kExportFolder) + "/" + name);
            }
            ::closedir(listing);
            // Certificates and the autop code file are taken out of the copy, not out of /config.
            // The doubled slash counts as one, so both paths lie in the export folder.
            RemoveTree("/tmp//factory/certs");
            rootfs_unlink("/tmp//factory/system/autop_code.cfg");
        }
    }
    // Has to come between copying and packing, so that the archive is made from the cleaned copy.
    if (configParser_GetConfigString("ExportCFGClearPWD") == "1") configParser_CleanPassword("/tmp//factory/", kConfigRoot);
    if (is_folder(kExportFolder)) pack(kExportArchive, "/tmp", "factory");
    // The archive is complete by now, and the unpacked copy would only take up the temporary file
    // system.
    RemoveTree(kExportFolder);
    if (!send_file(response, kExportArchive))
        WebDebug::warn("SettingsConfigServlet::exportConfig() End. failed to open file");
    return 1;
}

// Replaces parts of the running configuration, so the order matters: check the upload, find the
// phone thread, note the old state, unpack, copy under the lock, adapt the passwords, restart.
int SettingsConfigServlet::importConfig(HttpRequest* request, HttpResponse* response) {
    if (!receive_archive(request, response, "ConfigFileName", kImportArchive, "importConfig")) return 1;
    const HTHREAD phone = msgGetThreadByName(kPhoneThread);
    // Without the phone thread nobody could carry out the restart, so the import stops before
    // anything in /config has changed.
    if (phone == 0) {
        show_notice(response, "setTimeout$settings-config$Failed");
        rootfs_unlink(kImportArchive);
        return 1;
    }
    // Written before the lock is taken below, as the configuration store takes that lock itself.
    configParser_SetConfigString("UpdateStatus", "ImportConfigFile");
    msgSendMsgToThreadTimeoutEx(phone, BROAD_MSG_IMPORT_CONFIG, 0, 0, 0, nullptr, 3000);
    RemoveTree("/tmp/phone");
    RemoveTree(kExportFolder);
    const int oldAccounts = GetMaxAccountNum();
    // Must be read before the copy, which may bring another "EnLock" with it. The old account
    // number is only logged.
    const bool wasLocked = configParser_GetConfigInt("EnLock") == 1;
    const std::string source = unpack_configuration(kImportArchive, kImportStaging);
    rootfs_unlink(kImportArchive);
    bool applied = false;
    if (!source.empty()) {
        // Held for the copy alone; the password switch further down writes to configuration files
        // again and runs after its release.
        WriterLock lock;
        applied = apply_configuration(source, kConfigRoot);
    }
    RemoveTree(kImportStaging);
    if (!applied) {
        show_notice(response, kImportError);
        return 1;
    }
    // Read again, because the imported files may have changed what the calls before the copy
    // returned.
    const int newAccounts = GetMaxAccountNum();
    const bool locked = configParser_GetConfigInt("EnLock") == 1;
    WebDebug::info("iNewAccountNum = %d, iOldAccountNum = %d", newAccounts, oldAccounts);
    // The stored form of the passwords follows the lock setting. If "EnLock" went from 0 to 1 the
    // passwords of all accounts below `newAccounts` are enciphered, from 1 to 0 deciphered, and
    // with no change they stay as they are.
    if (locked != wasLocked) EncrpptPassword(0, newAccounts, locked);
    show_notice(response, "setInterval$settings-config$Configuration updating ...");
    msgPostMsgToThread(phone, BROAD_MSG_SPHONE_REBOOT, 0, 0);
    return 1;
}

// Adds a snapshot of the network interfaces and the processes to the logs and sends them as one
// archive.
int SettingsConfigServlet::exportSyslog(HttpResponse* response) {
    set_download_headers(response, "syslog.tar");
    rootfs_mkdir_p(kLogFolder, 0755);
    // Results are not checked: a listing that fails does not keep the logs from being sent. Both
    // append to the same file, interfaces first.
    run({kIfconfig}, kLogFile);
    run({kPs}, kLogFile);
    pack(kLogArchive, "/tmp", "log");
    if (!send_file(response, kLogArchive))
        WebDebug::warn("SettingsConfigServlet::exportConfig() End. failed to open file");
    return 1;
}

// Stores the upload as the custom factory configuration. The running configuration is not touched,
// so neither the writer lock nor a restart is needed.
int SettingsConfigServlet::importFactory(HttpRequest* request, HttpResponse* response) {
    if (!receive_archive(request, response, "FactoryConfig", kFactoryArchive, "importFactory")) return 1;
    const std::string source = unpack_configuration(kFactoryArchive, kFactoryStaging);
    rootfs_unlink(kFactoryArchive);
    bool placed = false;
    if (!source.empty()) {
        // "htpasswd" goes to data/ of the staged folder, which then takes the place of the former one.
        const std::string staged = std::string(kFactoryStaging) + "/.placed";
        // Each step runs only if the one before it succeeded, so the former custom files are
        // replaced only by a completely prepared folder.
        placed = MakeEmptyFolder(staged) && apply_configuration(source, staged) && ReplaceFolder(staged, kCustomFactory);
    }
    // Takes away the unpacked archive, along with the ".placed" folder if it was not moved out.
    RemoveTree(kFactoryStaging);
    show_notice(response, placed ? "setTimeout$settings-config$Success:Import your factory config OK!" : kImportError);
    return 1;
}

// Removes the uploaded custom files only; the tree in /phone/factory/ stays.
int SettingsConfigServlet::deleteFactory(HttpResponse* response) {
    if (exists(kCustomFactory) && RemoveTree(kCustomFactory)) {
        show_notice(response, "setTimeout$settings-config$Success:Delete user factory config OK!");
    } else {
        show_notice(response, "setTimeout$settings-config$Error:User factory config doesn't exist!");
    }
    return 1;
}

extern "C" HttpServlet* createSettingsConfigServlet() { return new SettingsConfigServlet(); }
