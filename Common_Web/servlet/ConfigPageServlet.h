#pragma once
// The protocol of the settings pages over configuration-key tables. "q" names the operation:
// "load" renders <template folder>/<page>.htm from the page's keys, "write" stores the posted
// values unless a call is in progress, announces BROAD_MSG_CONFIG_CHANGE and sends the browser
// back to "/servlet?p=<page>&q=load"; a page may add operations of its own; anything else gets
// status 404. Before an operation runs, the page's own level entry (the navigation key named
// like the page, or the one levelKey names) decides whether the session's role may read or write the page; a refused
// request gets the jurisdiction notice and changes nothing.
//
// Account pages (keyType FILETYPE_ACCOUNT) read and write the keys of one account: "acc" names
// it on load (any number), "var_accountID" on write (0 to GetAccountMax() - 1, else nothing is
// written or answered); the template gets "var_accountID" and "accountLoop", the announcement
// carries the account in lParam and the redirect adds "&acc=<account>".
#include <cstddef>

#include "HttpServlet.h"
#include "WebConfigTable.h"
#include "orv_msg.h"

class ConfigPageServlet : public HttpServlet {
public:
    struct KeyTable {
        const char* const* keys = nullptr;
        int count = 0;
    };
    // The table of a constant array of keys.
    template <std::size_t N>
    static constexpr KeyTable tableOf(const char* const (&keys)[N]) {
        return {keys, static_cast<int>(N)};
    }
    // How a write is announced: posted to the phone application or broadcast to every queue.
    enum class Announce { Post, Broadcast };
    // Reading operations are refused to a role the page is hidden from; writing ones also to a
    // role that may only read it.
    enum class Access { Read, Write };
    struct Operation {
        const char* name;
        Access access;
    };
    struct OperationTable {
        const Operation* operations = nullptr;
        int count = 0;
    };
    struct Page {
        const char* id = "";
        FILETYPE keyType = FILETYPE_PHONE;
        const char* logName = "";  // the class name in the log lines of the account checks
        KeyTable loadKeys;
        KeyTable writeKeys;
        KeyTable navigationKeys;  // of the page's section, in the show-level text first
        KeyTable itemKeys;        // of the page's items, after them
        WPARAM area = 0;
        Announce announce = Announce::Broadcast;
        bool announceOnlyChanges = false;  // stay silent when no store changed a value
        bool tr069 = false;                // the template gets "supportTR069"
        OperationTable moreOperations;     // beside "load" and "write"
    };

    explicit ConfigPageServlet(const Page& page) : m_page(page) {}

    int init() override { return 0; }
    int onRequest(HttpRequest* request, HttpResponse* response) override;
    int destory() override { return 0; }

    virtual int loadConfig(HttpRequest* request, HttpResponse* response);
    virtual int writeConfig(HttpRequest* request, HttpResponse* response);
    // Adds "ShowLevel", "Identity" (the session's role) and "devtypeInfo"; the list.
    virtual TMPL_varlist* showItemsByLevel(TMPL_varlist* list, HttpRequest* request);

    // An account number as the pages read it: decimal, no digits giving 0, kept within int.
    static int accountNumber(const char* text);

protected:
    // The account a load is for (0 on phone-wide pages); false when the page shows nothing.
    virtual bool loadAccount(HttpRequest* request, HttpResponse* response, int& account);
    // The account a write is for (0 on phone-wide pages); false when nothing is to be written.
    virtual bool writeAccount(HttpRequest* request, HttpResponse* response, int& account);
    // The page's own variables, added after its key table; the list.
    virtual TMPL_varlist* addPageVariables(TMPL_varlist* list, HttpRequest* request, int account) { return list; }
    // Stores the posted values (the write table); 1 when a store changed a value, else 0.
    virtual int storeValues(HttpRequest* request, int account);
    // Runs one of the page's further operations.
    virtual int runOperation(const char* name, HttpRequest* request, HttpResponse* response) { return 0; }
    // The navigation key whose level decides the role's access to this request (the page id;
    // a page made of several sections names the section the request is for).
    virtual const char* levelKey(HttpRequest* request) const { return m_page.id; }

    const Page& page() const { return m_page; }
    bool accountPage() const { return m_page.keyType == FILETYPE_ACCOUNT; }
    // BROAD_MSG_CONFIG_CHANGE the page's way.
    void announceChange(WPARAM area, LPARAM lParam) const;
    void redirectToLoad(HttpResponse* response, int account) const;
    // "ShowLevel" over the navigation keys and these item keys, "Identity" and "devtypeInfo".
    TMPL_varlist* addShowLevel(TMPL_varlist* list, HttpRequest* request, const KeyTable& items) const;
    void setPageTemplate(HttpResponse* response, TMPL_varlist* list) const;

private:
    const Operation* findOperation(const char* name) const;
    bool mayRun(const Operation& operation, HttpRequest* request) const;

    Page m_page;
};
