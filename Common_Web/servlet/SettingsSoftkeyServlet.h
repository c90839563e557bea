#pragma once
// The page "settings-softkey": the soft-key layout of each call state. A state is a top-level
// element of a layout file /config/softkey/<file>.xml with the sections "Default" (restored by
// reset), "Enable" (the keys shown, in order) and "Disable", each of "Key" elements whose
// "Type" names the soft key. The page names a state "<file>.xml:<state>" ("callStates"; a file
// alone means its first state, "Dialing.xml" when none is posted). "load" shows the state's
// two lists and the states of every file, "write" stores the two posted lists and
// "CustomSoftkeySwitch", "reset" puts the state's default layout back.
//
// While "BSFTActive" is "0" the server-feature keys are held back from the page; a write puts
// those of the state being written into its "Disable" section after the posted ones. An
// identifier longer than 63 characters, or whose file part is not a plain file name, names no
// file the page can load.
#include "ConfigPageServlet.h"

class SettingsSoftkeyServlet : public ConfigPageServlet {
public:
    SettingsSoftkeyServlet();

    int loadConfig(HttpRequest* request, HttpResponse* response) override;
    int writeConfig(HttpRequest* request, HttpResponse* response) override;

protected:
    int runOperation(const char* name, HttpRequest* request, HttpResponse* response) override;

private:
    int resetDefault(HttpRequest* request, HttpResponse* response);
};

extern "C" HttpServlet* createSettingsSoftkeyServlet();
