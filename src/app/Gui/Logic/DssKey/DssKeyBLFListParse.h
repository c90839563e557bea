#pragma once
// Busy-lamp-field list bodies: the entries of one list (BLF_DATE, CBLFListParse), the background
// job that parses a body off the main thread (CLocalFileOperation), and the list processor's
// messages.
// Until the parser is built a body yields a full list without entries (every list key of the
// account is emptied), the entries of a list are set by its maker (Append, SetFullList), the
// processor registers no message and hands the pickup menu nothing.
#include <list>
#include <memory>
#include <string>

#include "LocalFileAction.h"
#include "ORVLib/_chString.h"

// One monitored user of a list.
struct BLF_DATE {
    std::string strLabel;         // the resource's name
    std::string strValue;         // the monitored user (user part of its URI)
    std::string strExt;           // the monitored user's extension
    char status = 3;              // BLF_STATUS_CODE
    std::string strRemoteName;    // the other party of the user's call
    std::string strRemoteNumber;  // its user part
};

class CBLFListParse {
public:
    // 1 when a list was found in the body and loaded, 0 otherwise.
    int Parse(const char* body);
    // The entry n (from 0) in list order; null outside the list.
    BLF_DATE* GetInfo(int n);
    // The strongest status of the entries of the user: talking beats ringing and calling out,
    // which beat parked, which beats idle, which beats no information (3, also without entries).
    int GetStatus(const ORV_StringHelper::chReferenceStringT<char>& value) const;
    // 1 for a full list (every entry of the account's list), 0 for a partial one.
    int IfFullList() const { return m_iFullList; }

    void Append(const BLF_DATE& entry) { m_listData.push_back(std::make_unique<BLF_DATE>(entry)); }
    void SetFullList(int full) { m_iFullList = full; }

private:
    std::list<std::unique_ptr<BLF_DATE>> m_listData;
    int m_iFullList = 1;
};

// The job of one list body: its Read (on a worker thread) takes the body, or the file it names,
// and parses it.
class CLocalFileOperation : public NS_TA::CLocalFileAction {
public:
    // The text is the body itself (isBody true) or the path of a file holding it.
    CLocalFileOperation(const std::string& text, bool isBody);
    bool Read() override;

    void SetBLFListLine(int line) { m_iLine = line; }
    int GetBLfListLine() const { return m_iLine; }
    CBLFListParse* GetBLFListParse() { return &m_parse; }

private:
    bool m_bIsBody;
    int m_iLine = -1;
    CBLFListParse m_parse;
};

// Registers the list processor's messages; called once by the key manager's start-up.
void BLFList_RegisterMSGHandler();
// Hands the pickup menu the records of the list keys of the account after a list update.
void BLFList_PostKeyStatusUpdateMsg(int line, CBLFListParse* parse);
