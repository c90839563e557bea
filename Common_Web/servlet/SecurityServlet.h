#pragma once
// The page "security": the web users of the password file as a choice, and the change of a
// web password. The administrator sets any identity's password, "var" its own and "user"'s,
// "user" only its own; changing one's own password needs the old one. The users listed are those
// the signed-in identity may change ("var" only while "AdvancedVarEnabled" is not "0").
#include "ConfigPageServlet.h"

class SecurityServlet : public ConfigPageServlet {
public:
    SecurityServlet();

    int loadConfig(HttpRequest* request, HttpResponse* response) override;
    int writeConfig(HttpRequest* request, HttpResponse* response) override;

private:
    void showNotice(HttpResponse* response, const char* label) const;
};

extern "C" HttpServlet* createSecurityServlet();
