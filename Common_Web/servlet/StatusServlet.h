#pragma once
// The page "status": versions, the network state for IPv4 and IPv6, MAC and link, the line state
// of every account and the chain of expansion modules on /dev/exp0. It only reads; every text of
// the board, the driver and the accounts reaches the page escaped.
#include "ConfigPageServlet.h"

class StatusServlet : public ConfigPageServlet {
public:
    StatusServlet();

    int loadConfig(HttpRequest* request, HttpResponse* response) override;
    // This page has no write.
    int writeConfig(HttpRequest* request, HttpResponse* response) override;
};

// The name of an expansion module type: 0 "Pavo", 1 "Lyra", 2 "EHS", 5 "Vela", any other "EXP".
const char* ExpansionModuleName(int type);

extern "C" HttpServlet* createStatusServlet();
