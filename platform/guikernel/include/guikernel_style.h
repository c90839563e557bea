#pragma once
// The phone's widget style and the image cache it draws with.
#include <QPixmap>
#include <QProxyStyle>
#include <QString>

// The phone's style: the platform's base style, with the images of the image cache where the
// phone has its own. Its construction is recorded in the stand-ins' journal (component
// "guikernel").
class qKestrelStyle : public QProxyStyle {
public:
    qKestrelStyle();
};

// Images by index, registered with the logical path of the image file ("/phone/resource/...");
// the file is read through the platform path root when the image is first asked for. A later
// registration of an index replaces the earlier one. Main thread only.
class myPxCache {
public:
    // Indexes 0 to kIndexLimit - 1; others are refused with a log line. Recorded in the journal.
    static constexpr int kIndexLimit = 64;

    static void RegisterImage(int index, const QString& path);
    // The registered logical path; empty when none.
    static QString ImagePath(int index);
    // The image; a null pixmap when none is registered or the file cannot be read.
    static QPixmap Image(int index);
    // Tests: forgets every registration.
    static void guikernelx_clear();
};
