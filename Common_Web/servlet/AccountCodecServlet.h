#pragma once
// The page "account-codec": the audio codecs of one account in two lists, enabled (in the
// order they are offered) and disabled, and the new arrangement the user posts. A codec slot i
// (0 to 18) is kept in the account keys AccountAudio<i>Type, ...Switch and ...Priority.
#include <string>

#include "ConfigPageServlet.h"
#include "VeskList.h"

// One codec of the page.
struct Codec_Info {
    int codecIndex = 0;          // slot 0 to 18
    bool codecEnabled = false;
    std::string codecName;
    int codecPriority = 0;       // stored on load; on write the position in the enabled list (from 1), 0 disabled
};

// Appends the account's codecs in slot order (no unused slot, no iLBC while "ILBCEnable" is 0).
// 0 for a null list or a negative account, else 1.
int GetCodecConfigData(VeskList<Codec_Info>* list, int account);
// Sorts by priority, ascending; equal priorities keep their order. 0 for a null list, else 1.
int SortAudioByPriority(VeskList<Codec_Info>* list);
// Appends a codec per entry "<name>:<slot>": enabled ones with their position (from 1, every
// entry counting) as priority, disabled ones with 0. Entries without ":", with an empty name or
// with a slot outside 0 to 18 are skipped. 1.
int PutCodecData2List(VeskList<Codec_Info>& out, VeskList<std::string>& entries, bool enabled);

class AccountCodecServlet : public ConfigPageServlet {
public:
    AccountCodecServlet();

protected:
    bool loadAccount(HttpRequest* request, HttpResponse* response, int& account) override;
    bool writeAccount(HttpRequest* request, HttpResponse* response, int& account) override;
    TMPL_varlist* addPageVariables(TMPL_varlist* list, HttpRequest* request, int account) override;
    int storeValues(HttpRequest* request, int account) override;
};

extern "C" HttpServlet* createAccountCodecServlet();
