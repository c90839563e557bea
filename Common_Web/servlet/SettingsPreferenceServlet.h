#pragma once
// "settings-preference": web language, display levels, backlight time, watchdog, pre-dial and
// inter-digit settings, the wallpaper, the phone's ring and the unlock PIN, and the user's own
// ring tones and wallpapers ("upload", "deleteRing", "uploadWallpaper", "deleteWallpaper").
// Changes are told to the screen program ("app_vpScreen": backlight and contrast) and the phone
// application (backlight, wallpaper, ring files; the watchdog switch by broadcast). An upload
// keeps the browser's file name only when it is a plain file name; a deletion removes a plain
// file name inside the user's folder only.
#include <string>

#include "ConfigPageServlet.h"

class SettingsPreferenceServlet : public ConfigPageServlet {
public:
    SettingsPreferenceServlet();

    int writeConfig(HttpRequest* request, HttpResponse* response) override;

    // The user's media kinds that can be uploaded and deleted.
    struct Upload {
        const char* folder;
        int budget;  // bytes the folder may hold with the upload
        const char* pattern;
        const char* field;
        const char* logName;  // "ring", "Wallpaper"
        WPARAM area;
        LPARAM lParam;
    };

protected:
    TMPL_varlist* addPageVariables(TMPL_varlist* list, HttpRequest* request, int account) override;
    int runOperation(const char* name, HttpRequest* request, HttpResponse* response) override;

private:
    int upload(const Upload& kind, HttpRequest* request, HttpResponse* response);
    int deleteRing(HttpRequest* request, HttpResponse* response);
    int deleteWallpaper(HttpRequest* request, HttpResponse* response);
};

extern "C" HttpServlet* createSettingsPreferenceServlet();
