#pragma once
// The loader of the XML browser: downloads objects and images, parses object files and scales
// images as background jobs, keeps the pending loads and hands each result on the main thread to
// the screen-object manager (CElementManager::OnLoadFile). A result whose load was cancelled, or
// whose key another load of the same key has used already, is thrown away.
//
// Downloads go to the next unique load file ("/tmp/XmlBrowserFile<n>.xml") with the user name and
// password of "XmlBrowserUser" and "XmlBrowserPassword", which the transfer library sends only to
// a server that asks for them. Main thread only.
#include <memory>
#include <string>

#include "TaskActionCallbackBase.h"
#include "VeskList.h"
#include "XMLBrowserAction.h"

namespace NS_TA {
class CNetworkFileAction;
}
class CXMLParseAction;
class CImageCompressAction;

// One pending load. Freeing it removes its local file (that of a finished download), if any.
struct LoadParam {
    LoadParam() = default;
    LoadParam(const LoadParam&) = delete;
    LoadParam& operator=(const LoadParam&) = delete;
    ~LoadParam();

    std::string m_strKey;  // the URL while it downloads, then the local file while it is parsed
    std::string m_strLocalPath;
    int m_nLoadFlags = 0;
    int m_nElementID = -1;  // -1: the result creates a new screen object
    LOAD_FILE_TYPE m_eFileType = LOAD_FILE_NONE;
};

class CXMLBrowserLoadMng : public NS_TA::CTaskActionCallbackBase {
public:
    static CXMLBrowserLoadMng* GetInstance();
    ~CXMLBrowserLoadMng() override;

    // Starts a load of `path` (a URL with option bit 1, else a local file): bit 1 downloads, else
    // bit 2 parses an XML object, else bit 4 scales an image with a copy of `param`
    // (CompressImgParam*); other bits only add the pending entry. False when nothing started.
    bool LoadFile(const char* path, int loadFlags, LOAD_FILE_TYPE fileType, int elementId, void* param);
    // Frees every pending load; running jobs finish and their results are thrown away. True.
    bool CancelLoad();

    void OnTaskActionCallback(NS_TA::CTaskAction* job) override;

    // The pending list: adding a key that is there already adds nothing (true); the first entry of
    // a key; freeing it.
    bool AddLoadParam(const std::string& key, int loadFlags, LOAD_FILE_TYPE fileType, int elementId);
    LoadParam* GetLoadParam(const std::string& key) const;
    void DeleteLoadParam(const std::string& key);
    int GetLoadParamCount() const { return m_listParam.size(); }

private:
    CXMLBrowserLoadMng() = default;

    bool StartDownload(const char* url);
    bool StartParse(const std::string& file);
    bool StartCompress(const std::string& file, const CompressImgParam& param);
    bool StartJob(NS_TA::CTaskAction* job);

    void OnDownloadDone(NS_TA::CNetworkFileAction* job);
    void OnParseDone(CXMLParseAction* job);
    void OnCompressDone(CImageCompressAction* job);
    // Takes the entry out of the list, so that the result's receiver cannot free it; null when
    // it is not there.
    std::unique_ptr<LoadParam> TakeLoadParam(LoadParam* entry);

    VeskList<LoadParam*> m_listParam;
};
