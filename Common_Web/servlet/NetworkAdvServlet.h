#pragma once
// The page "network-adv": VLAN, LLDP, QoS, RTP ports, SNMP, the web server, 802.1X with its
// certificate files in /config/dot1x/, OpenVPN with its configuration in /config/openvpn/, the
// port links and registration surge prevention. "uploadCaFile" places an 802.1X certificate
// ("type" "ca" or "client"), "upload" an OpenVPN archive; both answer with upload-result.htm,
// "result" = "success" once the upload is in place.
//
// An OpenVPN archive is unpacked into a folder of its own (regular files and folders only) that
// replaces /config/openvpn/ only when the whole archive unpacked: otherwise the former
// configuration stays.
#include "NetworkServlet.h"

class NetworkAdvServlet : public NetworkPageServlet {
public:
    NetworkAdvServlet();

protected:
    TMPL_varlist* addPageVariables(TMPL_varlist* list, HttpRequest* request, int account) override;
    int storeValues(HttpRequest* request, int account) override;
    int runOperation(const char* name, HttpRequest* request, HttpResponse* response) override;

private:
    int uploadCertificate(HttpRequest* request, HttpResponse* response);
    int uploadVpnArchive(HttpRequest* request, HttpResponse* response);
};

extern "C" HttpServlet* createNetworkAdvServlet();
