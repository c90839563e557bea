#pragma once
// "settings-voice": echo cancellation, silence suppression, comfort noise and the jitter buffer.
// A write stores the posted keys; only with "JitterType" (stored as "JitterAdaptive") is the
// change broadcast (ST_VOICE) and the browser sent back to the page. Operations other than
// "load" and "write" get an empty answer with no status of their own.
#include "ConfigPageServlet.h"

class SettingsVoiceServlet : public ConfigPageServlet {
public:
    SettingsVoiceServlet();

    int onRequest(HttpRequest* request, HttpResponse* response) override;
    int writeConfig(HttpRequest* request, HttpResponse* response) override;
};

extern "C" HttpServlet* createSettingsVoiceServlet();
