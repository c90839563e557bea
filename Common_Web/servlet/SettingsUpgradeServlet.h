#pragma once
// The page "settings-upgrade": versions, reboot, factory reset, the firmware upgrade and the
// packet capture.
//
// The upgrade: "ask" (in a call?), "beforeupgrade" (the phone is told, the registrations are
// withdrawn, the upgrade screen started and the programs the upgrade does not need stopped),
// "askUpgrade", then the form post "upgrade": the image is not stored by the page but read by
// the upgrade library straight from the request body through this servlet's stream, which ends
// at the end of the image's part. A failed upload saves the logs and restarts the phone.
// The waits of the preparation and of that restart run on a worker thread of the servlet, never
// in the request loop. Programs are stopped only through the board's process control.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "ConfigPageServlet.h"
#include "reflash.h"

class SettingsUpgradeServlet : public ConfigPageServlet, public IUpgrader {
public:
    SettingsUpgradeServlet();
    ~SettingsUpgradeServlet() override;

    int loadConfig(HttpRequest* request, HttpResponse* response) override;
    // This page has no write.
    int writeConfig(HttpRequest* request, HttpResponse* response) override;

    int OpenStream() override;
    int ReadStream(void* buffer, int length) override;
    // The next size x count bytes of the image: the number of whole items read, 0 at the end of
    // the image, -1 when the body ended before the image's part did.
    virtual int ReadStream(void* buffer, int size, int count);
    void CloseStream() override;

protected:
    int runOperation(const char* name, HttpRequest* request, HttpResponse* response) override;

private:
    int reboot(HttpResponse* response);
    int reset(HttpResponse* response);
    int upgrade(HttpRequest* request, HttpResponse* response);
    int beforeUpgrade(HttpResponse* response);
    int rebootBeforeUpgrade(HttpResponse* response);
    int startCapture(HttpResponse* response, bool start);
    int exportCapture(HttpResponse* response);
    // The preparation after the flag is set (worker thread).
    void prepare();
    // Saves the logs and restarts the phone (worker thread).
    void restartAfterFailure();
    // Runs `work` on the worker thread unless it is busy; false then.
    template <class Work>
    bool runOnWorker(Work work);

    // One upload at a time: the stream state below belongs to it.
    std::mutex m_uploadMutex;
    HttpRequest* m_request = nullptr;
    std::atomic<bool> m_upgradeBegun{false};
    // The image part's end ("\r\n--" boundary) and the bytes read ahead of it.
    std::string m_delimiter;
    std::string m_pending;
    bool m_bodyEnded = false;
    bool m_imageEnded = false;
    std::mutex m_workerMutex;
    std::thread m_worker;
    std::atomic<bool> m_working{false};
};

// Lets a crash of the web host reach the log and end the process: signals 1, 3, 6, 7, 10, 11,
// 12 and 15 write "Signal_process handle [<n>]!" to standard error; 6, 7 and 11 are then raised
// again with their default action.
extern "C" void Signal_active();

// The names the upgrade preparation stops (`stopFirst`), and those it keeps.
bool UpgradeStopsProcess(const std::string& name);
bool UpgradeKeepsProcess(const std::string& name);

extern "C" HttpServlet* createSettingsUpgradeServlet();
