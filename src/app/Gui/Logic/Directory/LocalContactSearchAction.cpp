// The background search of the local phone book.
#include "LocalContactSearchAction.h"

#include <new>

namespace NS_DIRECTORY {
namespace {

// Runs a phone book search as a task whose settings and result are shared between the requester
// and the worker under one mutex. The setters go through Store, which compares and assigns under
// the lock. Read copies the settings, searches without the lock and then publishes the page for
// GetSearchResult. The create and destroy functions at the end handle the caller's reference to
// the job.
template <class Value>
void Store(std::mutex& mutex, Value& stored, const Value& value) {
    std::lock_guard<std::mutex> lock(mutex);
    if (stored != value) stored = value;
}

}  // namespace

CLocalContactSearchAction::CLocalContactSearchAction() : m_pHelper(std::make_unique<CContactGeneralSearchHelper>()) {
    m_nRequestType = NS_TA::TA_REQUEST_LOCAL_CONTACT_SEARCH;
}

bool CLocalContactSearchAction::Exec() { return IsRead() ? Read() : Write(); }

bool CLocalContactSearchAction::Read() {
    // Without a helper the run ends here and the result page of the run before stays in place.
    if (!m_pHelper) {
        SetTaskActionErrorType(NS_TA::TA_MEMORY_ERROR);
        return false;
    }
    // The settings as they are now: the requester may set the next ones meanwhile.
    ContactGeneralSearchItemListData page;
    std::string key;
    int groupId = 0;
    bool multiNumber = false;
    {
        // One lock covers all five settings, but a requester changing several takes it once for
        // each, so a run may see only some of the new values.
        std::lock_guard<std::mutex> lock(m_mutex);
        page.m_nIndexFrom = m_nBeginIndex;
        page.m_nCountToGet = m_nCount;
        key = m_strSearchString;
        groupId = m_nSearchGroupId;
        multiNumber = m_bShowMutlNumber;
    }
    // Searched without the lock, so that setters and getters do not wait for the whole search.
    const bool found = m_pHelper->Search(&page, groupId, key, multiNumber);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Published even when the search failed, so the error kind, not the page, tells whether
        // the run succeeded.
        m_result = std::move(page);
    }
    SetTaskActionErrorType(found ? NS_TA::TA_SUCCESS : NS_TA::TA_SEARCH_FAILED);
    return found;
}

bool CLocalContactSearchAction::Write() {
    SetTaskActionErrorType(NS_TA::TA_UPLOAD_NOT_SUPPORTED);
    return false;
}

void CLocalContactSearchAction::SetSearchString(const std::string& key) { Store(m_mutex, m_strSearchString, key); }
void CLocalContactSearchAction::SetSearchGroupId(int groupId) { Store(m_mutex, m_nSearchGroupId, groupId); }
void CLocalContactSearchAction::SetShowMutlNumber(bool multiNumber) { Store(m_mutex, m_bShowMutlNumber, multiNumber); }
void CLocalContactSearchAction::SetSearchBeginIndex(int begin) { Store(m_mutex, m_nBeginIndex, begin); }
void CLocalContactSearchAction::SetSearchCount(int count) { Store(m_mutex, m_nCount, count); }

std::string CLocalContactSearchAction::GetSearchString() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strSearchString;
}
int CLocalContactSearchAction::GetSearchGroupId() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nSearchGroupId;
}
bool CLocalContactSearchAction::IsShowMutlNumber() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bShowMutlNumber;
}
int CLocalContactSearchAction::GetSearchBeginIndex() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nBeginIndex;
}
int CLocalContactSearchAction::GetSearchCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nCount;
}

// Returns a copy made under the lock, so a later run cannot change the page while the caller reads
// it.
ContactGeneralSearchItemListData CLocalContactSearchAction::GetSearchResult() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_result;
}

void CLocalContactSearchAction::ResetKey() {
    if (m_pHelper) m_pHelper->ResetKey();
}

}  // namespace NS_DIRECTORY

NS_DIRECTORY::CLocalContactSearchAction* TaskAction_CreateLocalContactSearchAction() {
    auto* job = new (std::nothrow) NS_DIRECTORY::CLocalContactSearchAction;
    if (job == nullptr) return nullptr;
    // This is the caller's reference, which the destroy function gives back.
    job->AddRef();
    job->SetCreatFlag(true);
    return job;
}

void TaskAction_DestroyLocalContactSearchAction(NS_DIRECTORY::CLocalContactSearchAction* job) {
    // Releases the reference instead of deleting the job, which may still be referenced elsewhere.
    if (job != nullptr) job->Release();
}
