// The XML browser's jobs: the base and the image scaling.
#include "XMLBrowserAction.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "XmlBrowserLog.h"
#include "orv_file.h"
#include "orv_named.h"
#include "rootfs.h"

namespace {

// Scales one image per job by running an outside program and turning its one-character answer into
// an error code. Exec checks the request, then holds a named mutex while it clears the answer
// file, starts the program, waits for it and reads the answer. The waiting polls, so that a
// program that hangs can be stopped at the time limit.
constexpr char kScaleProgram[] = "/phone/scripts/imageScale.sh";
constexpr char kScaleAnswer[] = "/tmp/imageScale.out";
constexpr char kScaleMutex[] = "imageScaleOut";
constexpr auto kScaleTimeLimit = std::chrono::seconds(30);
constexpr auto kScalePoll = std::chrono::milliseconds(10);

// Waits for the program, killing it once the time limit has passed.
void wait_for(pid_t child) {
    // The steady clock keeps the limit right when the phone's wall clock is set during the wait.
    const auto deadline = std::chrono::steady_clock::now() + kScaleTimeLimit;
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        // With WNOHANG, waitpid gives 0 while the program still runs. An error other than EINTR
        // means there is no child left to wait for.
        if (ended == child || (ended < 0 && errno != EINTR)) return;
        if (std::chrono::steady_clock::now() >= deadline) {
            XB_LOG(LOGSINK_WARNING, "image scaling did not end, stopped\n");
            kill(child, SIGKILL);
            // SIGKILL cannot be ignored, so this blocking wait collects the killed child and
            // leaves no zombie behind.
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return;
        }
        std::this_thread::sleep_for(kScalePoll);
    }
}

// The program's answer: the result file's text without a line end after it.
std::string scale_answer() {
    std::string text = ORV_FileHelper::orvDumpTextFileA(kScaleAnswer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

CXMLBrowserAction::CXMLBrowserAction(LOAD_OPT_TYPE actionType) : m_eActionType(actionType) {
    m_nRequestType = NS_TA::TA_REQUEST_XML_BROWSER;
}

CImageCompressAction::CImageCompressAction(const std::string& imageFile, const CompressImgParam& param)
    : CXMLBrowserAction(LOAD_OPT_COMPRESS), m_strImageFile(imageFile), m_param(param) {}

bool CImageCompressAction::Exec() {
    m_param.m_bSuccess = false;
    if (m_param.m_nWidth < 1 || m_param.m_nHeight < 1) {
        XB_LOG(LOGSINK_NORMAL, "Invalid compress param.\n");
        m_nError = kInvalidSize;
        return false;
    }
    if (!ORV_MiscHelper::pathFileExist(m_strImageFile.c_str())) {
        m_nError = kInputMissing;
        return false;
    }
    std::vector<std::string> args = {kScaleProgram,
                                     m_strImageFile,
                                     std::to_string(m_param.m_nWidth),
                                     std::to_string(m_param.m_nHeight),
                                     m_param.m_strOutFile,
                                     std::to_string(m_param.m_nLimit)};
    std::string command;
    std::vector<char*> argv;
    for (std::string& arg : args) {
        command += (command.empty() ? "" : " ") + arg;
        // The pointers lead into the strings of args, so args must neither change nor go away
        // before the spawn has used them.
        argv.push_back(&arg[0]);
    }
    argv.push_back(nullptr);

    // The lock shared with the other jobs and processes that run the scaling program.
    ORV_BaseHelper::chMutex mutex;
    mutex.OpenMutex(kScaleMutex);
    mutex.Lock();
    rootfs_unlink(kScaleAnswer);
    XB_LOG(LOGSINK_NORMAL, "system: %s\n", command.c_str());
    const pid_t child = rootfs_spawn(kScaleProgram, argv.data());
    // A failed spawn skips the wait, and the answer then decides as usual.
    if (child > 0) wait_for(child);
    const std::string answer = scale_answer();
    mutex.Unlock();
    mutex.CloseMutex();

    if (answer == "2") {
        XB_LOG(LOGSINK_NORMAL, "Too hight of resolution!\n");
        m_nError = kTooLarge;
    } else {
        // The answer must match exactly: "1" is success, while an empty text or something like
        // "10" becomes kFailed.
        m_nError = answer == "1" ? kSuccess : kFailed;
    }
    m_param.m_bSuccess = m_nError == kSuccess;
    return true;
}
