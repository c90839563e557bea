#pragma once
// The background search of the local phone book: a job of its own kind that the model keeps and
// hands to the contact-search worker with each new key. It owns a search helper, so that a key
// typed one character further only narrows its last matches.
//
// The settings are written on the requester's thread while an earlier run may still be going on
// the worker: they and the result page are guarded by the job's own lock; each run works on a
// copy of the settings and publishes its page when it ends.
#include <memory>
#include <mutex>
#include <string>

#include "ContactData.h"
#include "ContactGeneralSearchHelper.h"
#include "TaskAction.h"

namespace NS_DIRECTORY {

class CLocalContactSearchAction : public NS_TA::CTaskAction {
public:
    CLocalContactSearchAction();

    // Read() in read mode, else Write().
    bool Exec() override;
    // Searches with the settings taken at its start into the result page (error kind 0, or 70 when
    // the search failed, 40 without a helper).
    bool Read();
    // Refused: error kind 46.
    bool Write();

    // Each stores the value when it differs from the stored one.
    void SetSearchString(const std::string& key);
    void SetSearchGroupId(int groupId);
    void SetShowMutlNumber(bool multiNumber);
    void SetSearchBeginIndex(int begin);
    void SetSearchCount(int count);
    std::string GetSearchString() const;
    int GetSearchGroupId() const;
    bool IsShowMutlNumber() const;
    int GetSearchBeginIndex() const;
    int GetSearchCount() const;

    // The page of the last run that ended.
    ContactGeneralSearchItemListData GetSearchResult() const;
    // The next run searches afresh.
    void ResetKey();

private:
    std::unique_ptr<CContactGeneralSearchHelper> m_pHelper;
    mutable std::mutex m_mutex;  // the settings and the result
    ContactGeneralSearchItemListData m_result;
    std::string m_strSearchString;
    int m_nSearchGroupId = -1;
    int m_nBeginIndex = 0;
    int m_nCount = 0;
    bool m_bShowMutlNumber = false;
};

}  // namespace NS_DIRECTORY

// A new search job with one reference (null when it cannot be made), owned by the caller and given
// back with TaskAction_DestroyLocalContactSearchAction (nothing for null).
NS_DIRECTORY::CLocalContactSearchAction* TaskAction_CreateLocalContactSearchAction();
void TaskAction_DestroyLocalContactSearchAction(NS_DIRECTORY::CLocalContactSearchAction* job);
