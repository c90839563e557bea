#pragma once
// The firmware upgrade library: `upui_Upgrade` pulls an image through the caller's stream and
// tells it each step. The caller derives from IUpgrader and supplies the bodies of its virtual
// operations (the step operations may stay empty).
//
// This build stores the image as <root>/tmp/upgrade/rom.bin and installs nothing; it keeps the
// shared texts "romTranStat" (32 bytes: "receiving", then "done" or "failed") and "romRecvSize"
// (12 bytes: the bytes received, decimal) up to date, the named objects the web pages write.
class IUpgrader {
public:
    virtual ~IUpgrader();
    virtual int OpenStream() = 0;
    // Up to `length` bytes; the number read, 0 at the end of the image, below 0 on a failure.
    virtual int ReadStream(void* buffer, int length) = 0;
    virtual void CloseStream() = 0;
    virtual void OnRomBegin();
    virtual void OnDoneRomJudge();
    virtual void OnDownload(int received, int total);
    virtual void OnRomEnd();
    virtual void OnPrevInstall(const char* version, const char* path);
    virtual void OnSyncInstall();
    virtual void OnDoneInstall(const char* version, const char* path, bool done);
};

// Receives and "installs" an image: 0 on success, -1 when the stream could not be opened or read,
// delivered nothing, or the image could not be stored.
extern "C" int upui_Upgrade(IUpgrader* upgrader, int mode);
