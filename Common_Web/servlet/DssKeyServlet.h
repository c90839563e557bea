#pragma once
// The page "dsskey": the programmable keys of a module ("model" 1 line keys in three pages
// ("linepage"), 2 the phone's fixed keys, 3 an expansion module ("extno", from 1)) as rows of
// type, value, line, label and extension, through the programmable-key model. "load" shows a
// page, "write" stores it, "typeChanged" answers the columns of a key for a newly chosen type
// (text the page's script reads), "reset" puts the fixed keys back to their factory state.
//
// Texts reach the page escaped; a Meet-Me key's stored access code is shown masked, and the
// mask posted back keeps it. The level of the module's section decides the role's access.
#include <string>

#include "ConfigPageServlet.h"
#include "DssKeyModel.h"

// The type's name as the page shows it, into `name` (64 bytes at least); `name`. Type 40 is
// "PTT" on the fixed keys.
char* GetDKtypeDisplay(char* name, int type, DSSK_MODEL_TYPE model);

// The answer of "typeChanged" for a key the model filled: the key's flags, its four texts and
// the choice lists, each text as a quoted script string (backslash, double quote and control
// characters escaped, "<" as \u003c).
std::string TypeChangeAnswer(const DssKey& key, int keyIndex);

class DssKeyServlet : public ConfigPageServlet {
public:
    DssKeyServlet();

    int init() override;
    int destory() override;

    int loadConfig(HttpRequest* request, HttpResponse* response) override;
    int writeConfig(HttpRequest* request, HttpResponse* response) override;
    TMPL_varlist* showItemsByLevel(TMPL_varlist* list, HttpRequest* request) override;

protected:
    int runOperation(const char* name, HttpRequest* request, HttpResponse* response) override;
    const char* levelKey(HttpRequest* request) const override;

private:
    int typeChanged(HttpRequest* request, HttpResponse* response);
    int resetDefault(HttpRequest* request, HttpResponse* response);
    DssKey_Model_Base* model();

    DssKey_Model_Base* m_model = nullptr;
};

extern "C" HttpServlet* createDssKeyServlet();
