#pragma once
// The page "settings-config": the log settings, the configuration archive (export and import,
// with the account passwords switched when the imported "EnLock" differs), the system log
// download and the custom factory files.
//
// Uploaded archives are unpacked by the tar reader into a fresh staging folder (regular files and
// folders only, names inside the folder) and copied from there; a damaged or refused archive
// changes nothing and restarts nothing.
#include "ConfigPageServlet.h"

// The number of accounts of this hardware: the first character of [OLD_VER] HwVer of
// /tmp/InitSave with [AccountNum] IsAccountNum16 of /trelvik/factory/voip/AccountNum.cfg.
int GetMaxAccountNum();

// Switches the stored "AccountPassword" of accounts first .. last - 1 to its enciphered form
// (encipher) or to its plain text; values already in that form stay. Returns 1.
int EncrpptPassword(int first, int last, bool encipher);

class SettingsConfigServlet : public ConfigPageServlet {
public:
    SettingsConfigServlet();

    int writeConfig(HttpRequest* request, HttpResponse* response) override;

protected:
    TMPL_varlist* addPageVariables(TMPL_varlist* list, HttpRequest* request, int account) override;
    int runOperation(const char* name, HttpRequest* request, HttpResponse* response) override;

private:
    int exportConfig(HttpResponse* response);
    int importConfig(HttpRequest* request, HttpResponse* response);
    int exportSyslog(HttpResponse* response);
    int importFactory(HttpRequest* request, HttpResponse* response);
    int deleteFactory(HttpResponse* response);
};

extern "C" HttpServlet* createSettingsConfigServlet();
