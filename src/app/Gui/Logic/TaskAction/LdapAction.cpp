// The LDAP search job over the LDAP client wrapper.
#include "LdapAction.h"

#include <sys/time.h>

#include <cstring>

#include "dirquery.h"

namespace NS_TA {
namespace {

constexpr size_t kKeyBufferSize = 50;  // the longest key is one shorter
constexpr timeval kResultTimeout{15, 0};

}  // namespace

bool LDAPITEMINFO::CompareItem(const LDAPITEMINFO& a, const LDAPITEMINFO& b) {
    if (a.strName != b.strName) return a.strName < b.strName;
    return a.strNumber < b.strNumber;
}

CLdapAction::CLdapAction() { m_nRequestType = TA_REQUEST_LDAP; }

// Needed because a Read that fails after binding returns without unbinding. A later Read reuses
// that connection, and otherwise it is closed here.
CLdapAction::~CLdapAction() { Final(); }

bool CLdapAction::Exec() { return IsRead() ? Read() : Write(); }

bool CLdapAction::Write() {
    SetTaskActionErrorType(TA_LDAP_WRITE_NOT_SUPPORTED);
    return true;
}

bool CLdapAction::MyBind() {
    if (!m_bBound) {
        trelvik_ldap_bind(&m_hLdap);
        // Success is judged by the handle the wrapper filled in, not by its return value.
        m_bBound = m_hLdap != nullptr;
    }
    return m_bBound;
}

bool CLdapAction::MyUnBind() {
    if (m_bBound && m_hLdap) m_bBound = trelvik_ldap_ubind(&m_hLdap) != 0;
    m_hLdap = nullptr;
    m_nMsgId = 0;
    return m_bBound;
}

void CLdapAction::TakeEntries(const trelvik_ldap_entry* chain) {
    for (const trelvik_ldap_entry* record = chain; record; record = record->next) {
        const bool equal = m_strNumber == record->number;
        if (m_bExactMatch && !equal) continue;
        // The strings are copied into the list, so the items outlive the chain that Read frees
        // afterwards.
        m_listData.push_back(LDAPITEMINFO{record->name, record->number});
        if (m_bExactMatch) break;
    }
}

bool CLdapAction::Read() {
    Init();
    m_listData.clear();
    // The handle is tested besides the flag because MyUnBind clears the handle even when the flag
    // stays set.
    if (!m_bBound || !m_hLdap) {
        SetTaskActionErrorType(TA_LDAP_NOT_BOUND);
        return false;
    }
    if (m_strNumber.empty()) {
        SetTaskActionErrorType(TA_LDAP_KEY_EMPTY);
        return false;
    }
    // Leaves room for the terminator: 49 characters fit the 50-byte buffer, whose zero fill ends
    // the key.
    if (m_strNumber.size() >= kKeyBufferSize) {
        SetTaskActionErrorType(TA_LDAP_SEARCH_FAILED);
        return false;
    }
    char key[kKeyBufferSize] = {};
    std::memcpy(key, m_strNumber.data(), m_strNumber.size());
    int msgId = 0;
    if (!trelvik_ldap_search(&m_hLdap, &msgId, key)) {
        SetTaskActionErrorType(TA_LDAP_SEARCH_FAILED);
        return false;
    }
    m_nMsgId = msgId;
    // A copy, because the wrapper takes a pointer to a timeval it may change.
    timeval timeout = kResultTimeout;
    trelvik_ldap_entry* chain = nullptr;
    if (!trelvik_ldap_result(&m_hLdap, m_nMsgId, &timeout, &chain)) {
        SetTaskActionErrorType(TA_LDAP_RESULT_FAILED);
        return false;
    }
    // An arrived result counts as success even with no matching entries; the list is then empty.
    SetTaskActionErrorType(TA_SUCCESS);
    TakeEntries(chain);
    if (chain) trelvik_ldap_memfree(chain);
    if (m_bSort) m_listData.sort(LDAPITEMINFO::CompareItem);
    MyUnBind();
    return true;
}

}  // namespace NS_TA
