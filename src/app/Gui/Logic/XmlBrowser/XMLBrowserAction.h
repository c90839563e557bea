#pragma once
// The XML browser's own background jobs (request type 9): the base with its load action, and the
// scaling of a downloaded image through the outside scaling program.
#include <string>

#include "TaskAction.h"

// Load options, as bits: download, parse, compress (scale an image).
enum LOAD_OPT_TYPE : int {
    LOAD_OPT_DOWNLOAD = 1,
    LOAD_OPT_PARSE = 2,
    LOAD_OPT_COMPRESS = 4,
};

enum LOAD_FILE_TYPE : int {
    LOAD_FILE_NONE = 0,
    LOAD_FILE_XML = 1,
    LOAD_FILE_IMAGE = 2,
};

// The request and the result of one image scaling.
struct CompressImgParam {
    std::string m_strOutFile;  // where the scaled image goes
    int m_nWidth = 0;          // the target size, each at least 1
    int m_nHeight = 0;
    int m_nLimit = 0;  // handed unchanged to the scaling program
    bool m_bSuccess = false;
};

class CXMLBrowserAction : public NS_TA::CTaskAction {
public:
    explicit CXMLBrowserAction(LOAD_OPT_TYPE actionType);
    LOAD_OPT_TYPE GetActionType() const { return m_eActionType; }

private:
    LOAD_OPT_TYPE m_eActionType;
};

// Scales the input image by running "/phone/scripts/imageScale.sh" with the input file, the width,
// the height, the output file and the limit as its own arguments (no shell), and reads its answer
// from "/tmp/imageScale.out" ("1" scaled, "2" resolution too high). Running and reading happen
// under the named cross-process mutex "imageScaleOut", which the web pages take for the same
// program; the answer file is removed before the run, so that an earlier answer is never read
// again. A program that has not ended after 30 s is killed.
class CImageCompressAction : public CXMLBrowserAction {
public:
    enum Error { kSuccess = 0, kInputMissing = 1, kInvalidSize = 2, kTooLarge = 3, kFailed = 4 };

    CImageCompressAction(const std::string& imageFile, const CompressImgParam& param);
    // Sets the error; m_bSuccess when it is kSuccess. False when the program was not run.
    bool Exec() override;

    const std::string& GetImageFile() const { return m_strImageFile; }
    CompressImgParam* GetParam() { return &m_param; }
    int GetErrorCode() const { return m_nError; }

private:
    std::string m_strImageFile;
    CompressImgParam m_param;
    int m_nError = kSuccess;
};
