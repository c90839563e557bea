#pragma once
// The page "contacts-preview": the contact import and export buttons of the local contacts.
// XML files are exchanged with the phone application through /config/data/contact_xported.xml
// and a synchronous request; CSV files are exported from the contact file, previewed from an
// upload (the table of its rows stays with the servlet until another page is asked for) and
// imported with a field chosen for each column. One request of this page runs at a time.
#include <mutex>
#include <string>
#include <vector>

#include "ConfigPageServlet.h"
#include "ContactsCsv.h"

// Adds "noticeLabel" with the text of an import error code; 0 adds nothing.
void SetUploadErrorNotice(TMPL_varlist*& list, int code);

class ContactsFileOperatorServlet : public ConfigPageServlet {
public:
    ContactsFileOperatorServlet();

    int onRequest(HttpRequest* request, HttpResponse* response) override;
    // Drops the CSV table.
    int destory() override;
    // This page has no load or write.
    int loadConfig(HttpRequest* request, HttpResponse* response) override;
    int writeConfig(HttpRequest* request, HttpResponse* response) override;

    int uploadContactXMLFile(HttpRequest* request, HttpResponse* response);
    int downloadContactXMLFile(HttpRequest* request, HttpResponse* response);
    int downloadContactCSVFile(HttpRequest* request, HttpResponse* response);
    int uploadContactCSVFile(HttpRequest* request, HttpResponse* response);
    int importCSV(HttpRequest* request, HttpResponse* response);

    // Replaces the CSV table with the rows of the data; the number of rows.
    int parseCSV(const char* data, int length);
    const CsvTable& csvTable() const { return m_table; }

    TMPL_loop* GetContactParametersLoop();
    TMPL_loop* GetCVSOptionloop(int columns);
    TMPL_loop* GetTitleLoop();
    TMPL_loop* GetCSVContactLoop(bool titleRow, int columns);

protected:
    int runOperation(const char* name, HttpRequest* request, HttpResponse* response) override;
    const char* levelKey(HttpRequest*) const override { return "contacts-basic"; }

private:
    void DeleteCSVDate();

    std::mutex m_request;
    CsvTable m_table;
};

// The position of the first mapping entry whose decimal value is `index`, or -1.
int GetColIndexByEnumIndex(CSV_CONTACT_INDEX index, const std::vector<std::string>& mapping);

extern "C" HttpServlet* createContactsFileOperatorServlet();
