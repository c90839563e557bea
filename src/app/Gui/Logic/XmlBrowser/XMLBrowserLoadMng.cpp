// The loader of the XML browser.
#include "XMLBrowserLoadMng.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "ElementManager.h"
#include "TaskActionInterface.h"
#include "URLHelpers.h"
#include "XMLBrowserManager.h"
#include "XMLParseAction.h"
#include "XmlBrowserLog.h"
#include "knobstore.h"
#include "orv_file.h"
#include "rootfs.h"
#include "uistub_xmlbrowser.h"

namespace {

// The largest object file that is parsed.
constexpr off_t kMaxObjectFile = 0x100000;
constexpr unsigned kTipMs = 3000;
// The image path handed on with a download result.
constexpr size_t kPathBuffer = 512;

void remove_file(const std::string& path) {
    if (!path.empty() && ORV_MiscHelper::pathFileExist(path.c_str())) rootfs_unlink(path.c_str());
}

// A new job of the loader with the one reference its creator holds.
template <class Job, class... Args>
Job* new_job(Args&&... args) {
    Job* job = new Job(std::forward<Args>(args)...);
    job->AddRef();
    job->SetCreatFlag(true);
    return job;
}

CXMLBrowserManager* browser() { return CXMLBrowserManager::GetInstance(); }

}  // namespace

// The entry owns the download named in m_strLocalPath, so destroying the entry removes that file.
// A local file given to LoadFile for parsing or scaling stays, because its path goes into
// m_strKey.
LoadParam::~LoadParam() { remove_file(m_strLocalPath); }

CXMLBrowserLoadMng* CXMLBrowserLoadMng::GetInstance() {
    static CXMLBrowserLoadMng loader;
    return &loader;
}

CXMLBrowserLoadMng::~CXMLBrowserLoadMng() { CancelLoad(); }

// The first step asked for picks the job, in the order download, parse, compress. Flags 3
// (download and parse) start a download, and OnDownloadDone starts the parse later. The entry is
// added after the job has started, which relies on the result coming back through this thread's
// queue and not during this call.
bool CXMLBrowserLoadMng::LoadFile(const char* path, int loadFlags, LOAD_FILE_TYPE fileType, int elementId,
                                  void* param) {
    if (path == nullptr) {
        XB_LOG(LOGSINK_NORMAL, "XMLBrowser: no file to load !\n");
        return false;
    }
    if (loadFlags == 0) {
        XB_LOG(LOGSINK_NORMAL, "XMLBrowser: not specified load option !\n");
        return false;
    }
    // Results come back to the thread that asks for the load, the main thread.
    if (ORV_MsgQueueHelper::chThreadLocal* thread = ORV_MsgQueueHelper::chProcessLocal::GetCurrentLocalThread())
        SetCallBackThread(thread);
    if (loadFlags & LOAD_OPT_DOWNLOAD) {
        if (!StartDownload(path)) {
            XB_LOG(LOGSINK_NORMAL, "XMLBrowser: download failed !\n");
            return false;
        }
    } else if (loadFlags & LOAD_OPT_PARSE) {
        if (fileType != LOAD_FILE_XML) {
            XB_LOG(LOGSINK_NORMAL, "XMLBrowser: not support file type to parse !\n");
            return false;
        }
        if (!StartParse(path)) return false;
    } else if (loadFlags & LOAD_OPT_COMPRESS) {
        if (fileType != LOAD_FILE_IMAGE || param == nullptr) {
            XB_LOG(LOGSINK_NORMAL, "XMLBrowser: not support file type to compress !\n");
            return false;
        }
        if (!StartCompress(path, *static_cast<const CompressImgParam*>(param))) return false;
    }
    return AddLoadParam(path, loadFlags, fileType, elementId);
}

// Running jobs are not stopped. Their results later find no entry and are dropped by the handlers
// below. Deleting node->value leaves the node itself intact, so node->next can still be read until
// clear().
bool CXMLBrowserLoadMng::CancelLoad() {
    for (auto* node = m_listParam.begin(); node != m_listParam.end(); node = node->next) delete node->value;
    m_listParam.clear();
    return true;
}

// The job's creation reference is given up whether or not the start worked, so callers must not
// touch the job afterwards.
bool CXMLBrowserLoadMng::StartJob(NS_TA::CTaskAction* job) {
    job->SetSync(false);
    job->SetCallback(this);
    const bool started = TaskAction_ExecAction(job);
    job->Release();  // the worker and the hand-back hold their own references
    return started;
}

bool CXMLBrowserLoadMng::StartDownload(const char* url) {
    XB_LOG(LOGSINK_NORMAL, "Download [%s]\n", NS_TA::UrlForLog(url).c_str());
    // Each download gets its own local name, so two loads of one URL do not write to the same
    // file.
    const std::string local = CXMLBrowserManager::GetUniqueFileName();
    NS_TA::CNetworkFileAction* job = TaskAction_CreateNetworkFileAction(local.c_str(), url);
    if (job == nullptr) return false;
    job->SetUsername(configParser_GetConfigString("XmlBrowserUser"));
    job->SetPassword(configParser_GetConfigString("XmlBrowserPassword"));
    job->SetRead(true);
    return StartJob(job);
}

bool CXMLBrowserLoadMng::StartParse(const std::string& file) { return StartJob(new_job<CXMLParseAction>(file)); }

bool CXMLBrowserLoadMng::StartCompress(const std::string& file, const CompressImgParam& param) {
    return StartJob(new_job<CImageCompressAction>(file, param));
}

// Parse and scaling jobs share one request type, so the cast tells them apart.
void CXMLBrowserLoadMng::OnTaskActionCallback(NS_TA::CTaskAction* job) {
    if (job == nullptr) return;
    if (job->GetRequestType() == NS_TA::TA_REQUEST_NETWORK_FILE) {
        if (auto* download = dynamic_cast<NS_TA::CNetworkFileAction*>(job)) OnDownloadDone(download);
    } else if (job->GetRequestType() == NS_TA::TA_REQUEST_XML_BROWSER) {
        if (auto* parse = dynamic_cast<CXMLParseAction*>(job))
            OnParseDone(parse);
        else if (auto* compress = dynamic_cast<CImageCompressAction*>(job))
            OnCompressDone(compress);
    }
}

void CXMLBrowserLoadMng::OnDownloadDone(NS_TA::CNetworkFileAction* job) {
    const int error = job->GetTaskActionErrorType();
    XB_LOG(LOGSINK_NORMAL, "NetworkFile download result id: %d\n", error);
    const std::string& local = job->GetFilePath();
    // The remote URL is the key under which LoadFile stored the entry.
    LoadParam* entry = GetLoadParam(job->GetFilePathRemote());
    if (entry == nullptr) {
        XB_LOG(LOGSINK_NORMAL, "abandon download result [%s]\n", NS_TA::UrlForLog(job->GetFilePathRemote()).c_str());
        // No entry owns this file, so it has to be removed by hand.
        remove_file(local);
        return;
    }
    if (error != NS_TA::TA_SUCCESS) {
        remove_file(local);  // an empty body is stored before the job calls it a failure
        // The entry leaves the list before the calls below, so a new load of the same URL started
        // from them gets an entry of its own.
        const std::unique_ptr<LoadParam> failed = TakeLoadParam(entry);
        browser()->ExitMessageBox();
        browser()->ShowMessageBox(XB_TIP_DOWNLOAD_FAILED, kTipMs);
        CElementManager::GetInstance()->OnLoadFile(failed->m_nLoadFlags, failed->m_nElementID, nullptr);
        return;
    }
    // From here on the entry owns the file, and every path that destroys the entry also removes
    // the download.
    entry->m_strLocalPath = local;
    if (entry->m_eFileType == LOAD_FILE_XML) {
        struct stat info {};
        // A file of exactly 0x100000 bytes (1048576) still passes. When stat fails, the size check
        // is skipped and the parse job deals with the file.
        if (rootfs_stat(local.c_str(), &info) == 0 && info.st_size > kMaxObjectFile) {
            // The returned pointer is dropped at once, which destroys the entry and deletes the
            // oversized file.
            TakeLoadParam(entry);
            browser()->ExitMessageBox();
            browser()->ShowMessageBox(XB_TIP_FILE_TOO_LARGE, kTipMs);
            return;
        }
        if (!StartParse(local)) {
            TakeLoadParam(entry);
            browser()->ExitMessageBox();
            browser()->ShowMessageBox(XB_TIP_PARSE_FAILED, kTipMs);
            return;
        }
        // The parse job reports its file and not the URL, so the key changes from the URL to the
        // local path for OnParseDone to find the entry.
        entry->m_strKey = local;
        return;
    }
    // The screen object copies the image away before the entry removes the download.
    const std::unique_ptr<LoadParam> image = TakeLoadParam(entry);
    char path[kPathBuffer] = {};
    // At most 511 characters are copied into the zeroed 512-byte buffer, so the text stays
    // terminated and a longer path is cut.
    std::strncpy(path, local.c_str(), sizeof path - 1);
    CElementManager::GetInstance()->OnLoadFile(image->m_nLoadFlags, image->m_nElementID, path);
}

void CXMLBrowserLoadMng::OnParseDone(CXMLParseAction* job) {
    const std::string& file = job->GetFilePath();
    // A cancelled load is thrown away, also when its parse failed (its file may have gone with it).
    const std::unique_ptr<LoadParam> entry = TakeLoadParam(GetLoadParam(file));
    if (entry == nullptr) {
        XB_LOG(LOGSINK_NORMAL, "abandon parsed task [%s]\n", file.c_str());
        return;
    }
    if (job->GetErrorCode() != CXMLParseAction::kNone) {
        XB_LOG(LOGSINK_NORMAL, "Parse XML Error. [%d]\n", job->GetErrorCode());
        browser()->ShowMessageBox(XB_TIP_PARSE_FAILED, kTipMs);
        return;
    }
    XMLParseData* records = job->TakeoutData();
    // On true the manager has taken the records over. On false they still belong to this method
    // and must be freed here.
    if (!CElementManager::GetInstance()->OnLoadFile(entry->m_nLoadFlags, entry->m_nElementID, records))
        ReleaseParseData(records);
}

void CXMLBrowserLoadMng::OnCompressDone(CImageCompressAction* job) {
    if (job->GetErrorCode() != CImageCompressAction::kSuccess)
        XB_LOG(LOGSINK_NORMAL, "Compress error [%d]\n", job->GetErrorCode());
    // The input image's path is the key here, as LoadFile was given it.
    const std::unique_ptr<LoadParam> entry = TakeLoadParam(GetLoadParam(job->GetImageFile()));
    if (entry == nullptr) {
        XB_LOG(LOGSINK_NORMAL, "abandon parsed task [%s]\n", job->GetImageFile().c_str());
        return;
    }
    // A failed scaling is handed on too, with m_bSuccess false. The parameter block is part of the
    // job, so the pointer is good only while the job lives.
    CElementManager::GetInstance()->OnLoadFile(entry->m_nLoadFlags, entry->m_nElementID, job->GetParam());
}

bool CXMLBrowserLoadMng::AddLoadParam(const std::string& key, int loadFlags, LOAD_FILE_TYPE fileType,
                                      int elementId) {
    // A key already listed keeps its first entry with its flags and element id. If a URL is loaded
    // for element 5 and again for 7 before the first result, the entry stays with 5. Both jobs
    // run, the first to finish uses the entry, and the other finds none and is abandoned.
    if (GetLoadParam(key) != nullptr) return true;
    auto* entry = new LoadParam;
    entry->m_strKey = key;
    entry->m_nLoadFlags = loadFlags;
    entry->m_eFileType = fileType;
    entry->m_nElementID = elementId;
    m_listParam.push_back(entry);
    return true;
}

LoadParam* CXMLBrowserLoadMng::GetLoadParam(const std::string& key) const {
    for (auto* node = m_listParam.begin(); node != m_listParam.end(); node = node->next)
        if (node->value->m_strKey == key) return node->value;
    return nullptr;
}

// Dropping the returned pointer destroys the entry together with its download. An unknown key does
// nothing.
void CXMLBrowserLoadMng::DeleteLoadParam(const std::string& key) { TakeLoadParam(GetLoadParam(key)); }

// Entries are matched by pointer, so null or an entry no longer listed gives null. That lets
// callers pass GetLoadParam's result on unchecked.
std::unique_ptr<LoadParam> CXMLBrowserLoadMng::TakeLoadParam(LoadParam* entry) {
    for (auto* node = m_listParam.begin(); node != m_listParam.end(); node = node->next) {
        if (node->value == entry) {
            // The loop has to end here, since the erased node's next must not be read.
            m_listParam.erase(node);
            return std::unique_ptr<LoadParam>(entry);
        }
    }
    return nullptr;
}
