#pragma once
// The key-table feature pages: ACD auto-available ("features-acd", ST_ACD posted on a change),
// action URLs ("features-actionurl", ST_ACTIONURL broadcast always), audio ("features-audio":
// ST_CALLWAITING broadcast always, or with "reboot" = "true" the phone restarts), Bluetooth
// ("features-bluetooth": a change of the switch is told to the Bluetooth worker; its load has
// only "devtypeInfo" besides the key), call pickup and park ("features-callpickup", never told),
// intercom ("features-intercom", ST_INTERCOM posted on a change) and transfer
// ("features-transfer": ST_SIP_ADVANCED broadcast when a key of its second group changed).
#include "FeaturesPageBase.h"

class FeaturesACDServlet : public FeaturesPageServlet {
public:
    FeaturesACDServlet();
};

class FeaturesActionurlServlet : public FeaturesPageServlet {
public:
    FeaturesActionurlServlet();
};

class FeaturesAudioServlet : public FeaturesPageServlet {
public:
    FeaturesAudioServlet();

protected:
    int finishWrite(HttpRequest* request, HttpResponse* response, bool changed) override;
};

class FeaturesBluetoothServlet : public FeaturesPageServlet {
public:
    FeaturesBluetoothServlet();

    TMPL_varlist* showItemsByLevel(TMPL_varlist* list, HttpRequest* request) override;

protected:
    int storeValues(HttpRequest* request, int account) override;
};

class FeaturesCallpickupServlet : public FeaturesPageServlet {
public:
    FeaturesCallpickupServlet();
};

class FeaturesIntercomServlet : public FeaturesPageServlet {
public:
    FeaturesIntercomServlet();
};

class FeaturesTransferServlet : public FeaturesPageServlet {
public:
    FeaturesTransferServlet();

protected:
    int storeValues(HttpRequest* request, int account) override;
};

extern "C" HttpServlet* createFeaturesACDServlet();
extern "C" HttpServlet* createFeaturesActionurlServlet();
extern "C" HttpServlet* createFeaturesAudioServlet();
extern "C" HttpServlet* createFeaturesBluetoothServlet();
extern "C" HttpServlet* createFeaturesCallpickupServlet();
extern "C" HttpServlet* createFeaturesIntercomServlet();
extern "C" HttpServlet* createFeaturesTransferServlet();
