#pragma once
// The network pages: "network" (the Internet port over IPv4 and IPv6: DHCP, PPPoE or static),
// "network-pcport" (the PC port, router or bridge, and its DHCP server) and, in
// NetworkAdvServlet.h, "network-adv". Key-table pages whose write stores the posted keys and,
// with "reboot" = "true", broadcasts ST_NETWORK and shows that the phone restarts; without it
// the page is shown again as its load shows it. The PPPoE password and the 802.1X password are
// never shown; the mask posted back keeps them.
#include "ConfigPageServlet.h"

class NetworkPageServlet : public ConfigPageServlet {
public:
    explicit NetworkPageServlet(const Page& page) : ConfigPageServlet(page) {}

    int writeConfig(HttpRequest* request, HttpResponse* response) override;

protected:
    // The page's level is that of its own tab.
    const char* levelKey(HttpRequest* request) const override { return page().navigationKeys.keys[0]; }
};

class NetworkServlet : public NetworkPageServlet {
public:
    NetworkServlet();

protected:
    int storeValues(HttpRequest* request, int account) override;
};

class NetworkPCPortServlet : public NetworkPageServlet {
public:
    NetworkPCPortServlet();

protected:
    int storeValues(HttpRequest* request, int account) override;
};

// Stores the posted secret under `key` unless it is missing or the mask; the store's result.
int StorePostedSecret(HttpRequest* request, const char* key);

extern "C" HttpServlet* createNetworkServlet();
extern "C" HttpServlet* createNetworkPCPortServlet();
