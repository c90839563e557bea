// The error texts of refused phone-book operations.
#include "RError.h"

#include "CommonUnitsInterface.h"

namespace NS_CU {
namespace {

// Looks up the text for an error id and holds one current id for the whole process. MyInit fills
// the map from kErrorTexts, SetErrorId replaces the current id, and the two lookups read the map
// by a given id or by the current one. The flat functions at the end forward to the shared
// instance.
struct ErrorText {
    int id;
    const char* text;
};
// Ids -6 (read-only group) and -14 (no network) are set too and have no text.
constexpr ErrorText kErrorTexts[] = {
    {-1, "Group name already existed!"},
    {-2, "Contact name already existed!"},
    {-3, "Invalid group id!"},
    {-4, "Group not existed!"},
    {-5, "Contact not existed!"},
    {-7, "Contact list is full!"},
    {-8, "Sorry,Only 30 Blacklists are allowed!"},
    {-9, "Group list is full!"},
    {-10, "Contact is not local!"},
    {-12, "Contact is not black!"},
    {-13, "Contact is syncing!"},
    {-50, "Fail to alloc memory!"},
    {-100, "Args Error!"},
};
constexpr char kUndefinedError[] = "Undefined Error!";

}  // namespace

CInstanceHolder<CRError> CRError::m_pInst;

CRError* CRError::GetInstance() { return m_pInst.Get(); }

void CRError::ReleaseInstance() { m_pInst.Release(); }

void CRError::MyInit() {
    for (const ErrorText& error : kErrorTexts) m_mapError[error.id] = error.text;
}

// The exchange stores the new id and hands back the old one in one atomic step, so no id set by
// another thread slips in between.
int CRError::SetErrorId(int id) { return m_iErrorId.exchange(id); }

std::string CRError::RGetStringByErrorId(int id) const {
    const auto found = m_mapError.find(id);
    return found != m_mapError.end() ? found->second : kUndefinedError;
}

// With -6 current this returns an empty string, while RGetStringByErrorId(-6) returns "Undefined
// Error!". Reading leaves the id current.
std::string CRError::RGetErrorInfo() const {
    const auto found = m_mapError.find(m_iErrorId.load());
    return found != m_mapError.end() ? found->second : std::string();
}

}  // namespace NS_CU

int CommonUnits_SetErrorId(int id) { return NS_CU::CRError::GetInstance()->SetErrorId(id); }

std::string CommonUnits_RGetStringByErrorId(int id) { return NS_CU::CRError::GetInstance()->RGetStringByErrorId(id); }

std::string CommonUnits_GetErrorInfo() { return NS_CU::CRError::GetInstance()->RGetErrorInfo(); }
