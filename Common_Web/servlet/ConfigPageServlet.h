#pragma once
// The protocol of the settings pages over configuration-key tables: "load" renders
// <template folder>/<page>.htm from the page's keys, "write" stores the posted values unless a
// call is in progress, announces BROAD_MSG_CONFIG_CHANGE (wParam the page's area, lParam 0) and
// sends the browser back to "/servlet?p=<page>&q=load"; any other "q" gets status 404.
#include "HttpServlet.h"
#include "WebConfigTable.h"
#include "orv_msg.h"

class ConfigPageServlet : public HttpServlet {
public:
    struct KeyTable {
        const char* const* keys = nullptr;
        int count = 0;
    };
    // How a write is announced: posted to the phone application or broadcast to every queue.
    enum class Announce { Post, Broadcast };
    // One page; every key is phone-wide.
    struct Page {
        const char* id;
        KeyTable loadKeys;
        KeyTable writeKeys;
        KeyTable navigationKeys;  // of the page's section, in the show-level text first
        KeyTable itemKeys;        // of the page's items, after them
        WPARAM area;
        Announce announce;
        bool announceOnlyChanges;  // stay silent when no store changed a value
        bool tr069;                // the template gets "supportTR069"
    };

    explicit ConfigPageServlet(const Page& page) : m_page(page) {}

    int init() override { return 0; }
    int onRequest(HttpRequest* request, HttpResponse* response) override;
    int destory() override { return 0; }

    virtual int loadConfig(HttpRequest* request, HttpResponse* response);
    virtual int writeConfig(HttpRequest* request, HttpResponse* response);
    // Adds "ShowLevel", "Identity" (the session's role) and "devtypeInfo"; the list.
    virtual TMPL_varlist* showItemsByLevel(TMPL_varlist* list, HttpRequest* request);

protected:
    // The page's own variables, added after its key table; the list.
    virtual TMPL_varlist* addPageVariables(TMPL_varlist* list, HttpRequest* request) { return list; }
    // Stores the posted values (the write table); 1 when a store changed a value, else 0.
    virtual int storeValues(HttpRequest* request);

    const Page& page() const { return m_page; }

private:
    Page m_page;
};
