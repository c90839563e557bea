#pragma once
// The certificate pages of the phone's HTTPS client, over the transfer library's certificate
// calls: "server-cert" (the device certificate: the uploaded one or the factory's, by
// "HttpsDevCert") and "trusted-cert" (the trusted certificates, the trust set chosen by
// "HttpsCaCert", only trusted servers, the host-name check). "load" lists, "write" stores the
// choices (and with "reboot" = "true" asks the phone application to restart), "upload" installs
// the file of the field "certificatefile", "delete" removes installed certificates. The texts of
// the certificates reach the page escaped.
#include "ConfigPageServlet.h"

class CertPageServlet : public ConfigPageServlet {
public:
    explicit CertPageServlet(const Page& page) : ConfigPageServlet(page) {}

    int writeConfig(HttpRequest* request, HttpResponse* response) override;

protected:
    const char* levelKey(HttpRequest* request) const override { return page().navigationKeys.keys[0]; }
    int runOperation(const char* name, HttpRequest* request, HttpResponse* response) override;
    // Sets the transfer library's options from the stored choices.
    virtual void applyChoices() = 0;
    // Installs the moved upload; the library's result.
    virtual int install() = 0;
    // The notice of a failed install.
    virtual std::string installNotice(int result) const = 0;
    // Logs an upload that could not be moved into place (`stored` may be null); the notice.
    virtual std::string moveFailed(const char* stored) const = 0;
    virtual const char* movedUpload() const = 0;
    virtual int remove(HttpRequest* request, HttpResponse* response) = 0;
    void showNotice(HttpResponse* response, const std::string& text) const;

private:
    int upload(HttpRequest* request, HttpResponse* response);
};

class ServerCertServlet : public CertPageServlet {
public:
    ServerCertServlet();

    int init() override;
    // Sets the device certificate in use from "HttpsDevCert"; 1.
    int SetServerCertsPath();

protected:
    TMPL_varlist* addPageVariables(TMPL_varlist* list, HttpRequest* request, int account) override;
    void applyChoices() override { SetServerCertsPath(); }
    int install() override;
    std::string installNotice(int result) const override;
    std::string moveFailed(const char* stored) const override;
    const char* movedUpload() const override;
    int remove(HttpRequest* request, HttpResponse* response) override;
};

class TrustedCertServlet : public CertPageServlet {
public:
    TrustedCertServlet();

    int init() override;
    // Sets the trust set in use from "HttpsCaCert"; 1.
    int SetTrustedCertsPath();

protected:
    TMPL_varlist* addPageVariables(TMPL_varlist* list, HttpRequest* request, int account) override;
    void applyChoices() override;
    int install() override;
    std::string installNotice(int result) const override;
    std::string moveFailed(const char* stored) const override;
    const char* movedUpload() const override;
    int remove(HttpRequest* request, HttpResponse* response) override;
};

extern "C" HttpServlet* createServerCertServlet();
extern "C" HttpServlet* createTrustedCertServlet();
