// Busy-lamp-field list bodies (see DssKeyBLFListParse.h).
#include "DssKeyBLFListParse.h"

#include "DssKeyLog.h"
#include "DssKeyTypes.h"

namespace {

// The rank of a status: the lower, the stronger.
int StatusLevel(int status) {
    // Ringing and calling out share rank 1, so between them the earlier entry wins in GetStatus.
    // Other codes rank 10, below unknown, and so never replace it.
    switch (status) {
        case CN_BLF_STATUS_BUSY: return 0;
        case CN_BLF_STATUS_RINGING:
        case CN_BLF_STATUS_CALLOUT: return 1;
        case CN_BLF_STATUS_PARKED: return 2;
        case CN_BLF_STATUS_IDLE: return 3;
        case CN_BLF_STATUS_UNKOWN: return 4;
        default: return 10;
    }
}

}  // namespace

int CBLFListParse::Parse(const char*) { return 0; }

// Counts n down along the list: for n = 2 two entries are passed and the third is returned. The
// list keeps ownership of the entry.
BLF_DATE* CBLFListParse::GetInfo(int n) {
    if (n < 0) return nullptr;
    for (const auto& entry : m_listData)
        if (n-- == 0) return entry.get();
    return nullptr;
}

int CBLFListParse::GetStatus(const ORV_StringHelper::chReferenceStringT<char>& value) const {
    // Unknown has rank 4 and stands when no entry matches. Entries idle, busy, parked lower the
    // rank to 3, then 0, and busy stays.
    int status = CN_BLF_STATUS_UNKOWN;
    for (const auto& entry : m_listData)
        if (value == entry->strValue.c_str() && StatusLevel(entry->status) < StatusLevel(status)) status = entry->status;
    DSSKEY_LOG(LOGSINK_DETAIL, "CBLFListParse::GetStatus(strValue = %s): %d\n", static_cast<const char*>(value), status);
    return status;
}

CLocalFileOperation::CLocalFileOperation(const std::string& text, bool isBody)
    : NS_TA::CLocalFileAction(text), m_bIsBody(isBody) {}

bool CLocalFileOperation::Read() {
    if (m_bIsBody) {
        // The constructor handed the text to the base as a path; a body is moved to the content
        // and the path emptied.
        SetFileContent(GetFilePath());
        SetFilePath(std::string());
    } else if (!NS_TA::CLocalFileAction::Read()) {
        return false;
    }
    DSSKEY_LOG(LOGSINK_NORMAL, "CLocalFileOperation:: Parse BLF List\n");
    return m_parse.Parse(GetFileContent().c_str()) != 0;
}

void BLFList_RegisterMSGHandler() {}

void BLFList_PostKeyStatusUpdateMsg(int line, CBLFListParse*) {
    DSSKEY_LOG(LOGSINK_NORMAL, "VOID BLFList_PostKeyStatusUpdateMsg(nLineID = %d)\n", line);
}
