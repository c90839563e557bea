// The shared base of the XSI requests.
#include "XSIActionCmdBase.h"

namespace {

// Gives XSI requests their default charset, UTF-8, and turns error codes into short texts by
// searching a small table in order. A code missing from the table, such as 404, gives "Unknown",
// so the text is always set.
struct FailText {
    int error;
    const char* text;
};

constexpr FailText kFailTexts[] = {
    {400, "Bad Request"}, {401, "auth error"}, {403, "Forbidden"}, {408, "Time out"}, {500, "server error"},
};

}  // namespace

CXSIActionCmdBase::CXSIActionCmdBase() : m_strCharset("UTF-8") {}

CXSIActionCmdBase::CXSIActionCmdBase(EActionMethod method) : m_eActionMethod(method), m_strCharset("UTF-8") {}

CXSIActionCmdBase::~CXSIActionCmdBase() = default;

void CXSIActionCmdBase::GetFailCodeString(std::string& text, NS_TA::TaskActionErrorType error) const {
    for (const FailText& fail : kFailTexts) {
        if (fail.error == error) {
            text = fail.text;
            return;
        }
    }
    text = "Unknown";
}
