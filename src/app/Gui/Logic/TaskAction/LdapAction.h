#pragma once
// A job that looks a key (a telephone number, as a rule) up in the LDAP directory and keeps the
// matching entries as name and number pairs. It runs on the LDAP worker, "ThreadPostLDAP".
#include <cstdint>
#include <list>
#include <string>

#include "TaskAction.h"

struct trelvik_ldap_session;
struct trelvik_ldap_entry;

namespace NS_TA {

struct LDAPITEMINFO {
    std::string strName;
    std::string strNumber;

    // By name, then by number, byte-wise.
    static bool CompareItem(const LDAPITEMINFO& a, const LDAPITEMINFO& b);
};

class CLdapAction : public CTaskAction {
public:
    CLdapAction();
    // Unbinds a connection that is still bound.
    ~CLdapAction() override;

    // Read() when the read flag is set, else Write().
    bool Exec() override;
    // The search: binds, searches the number, waits at most 15 s for the result, keeps its entries
    // (with the exact-match flag only the first whose number equals the key; with the sort flag
    // sorted by CompareItem, equal items in their order) and unbinds. False with 55 when no
    // connection could be bound, 56 for an empty number, 57 for a number of 50 characters or more
    // (the server is not asked) or a refused search, 59 when no result arrived; the list is then
    // empty.
    bool Read();
    // LDAP jobs have no write direction: 60, true.
    bool Write();

    bool Init() { return MyBind(); }
    bool Final() { return MyUnBind(); }

    std::string GetNumber() const { return m_strNumber; }
    std::list<LDAPITEMINFO>& GetDataList() { return m_listData; }
    const std::list<LDAPITEMINFO>& GetDataList() const { return m_listData; }

    // Set by the creator before the job runs.
    void SetNumber(const std::string& number) { m_strNumber = number; }
    void SetSortFlag(bool sort) { m_bSort = sort; }
    void SetExactMatchFlag(bool exact) { m_bExactMatch = exact; }

private:
    // Binds unless bound; whether bound now.
    bool MyBind();
    // Unbinds when bound; the bound flag stays set when the unbind failed. Clears the handle and
    // the message id in every case; whether still bound.
    bool MyUnBind();
    // Appends the records of the chain (with the exact-match flag: the first whose number is the key).
    void TakeEntries(const trelvik_ldap_entry* chain);

    trelvik_ldap_session* m_hLdap = nullptr;  // the wrapper's connection, null when not bound
    std::list<LDAPITEMINFO> m_listData;
    std::string m_strNumber;
    bool m_bSort = false;
    bool m_bBound = false;
    bool m_bExactMatch = false;
    int32_t m_nMsgId = 0;
};

}  // namespace NS_TA
