#pragma once
// The busy-lamp-field list key: one entry of a resource list that a server keeps for an account.
// Until its behaviour is built it reports its type, label and value, calls its value, and a press
// does nothing.
#include <string>

#include "DssKeyBLF.h"
#include "ORVLib/_chString.h"

class CDssKeyBLFList : public CDssKeyBLFBase {
public:
    CDssKeyBLFList();
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
    std::string GetCallOutNumber() const override;
    // The entry's fields, set from the list.
    void SetLabel(const std::string& label) { m_strLabel = label; }
    void SetValue(const std::string& value) { m_strValue = value; }
    void SetExt(const std::string& extension) { m_strExtension = extension; }
    void SetRemoteName(const ORV_StringHelper::chReferenceStringT<char>& name) { m_strRemoteName = name; }
    std::string GetRemoteName() const { return m_strRemoteName; }
    // Empties the key: label "BLF List", remote status 3, no value and no extension (the remote
    // name stays).
    void ResetDsskeyInfo();

private:
    std::string m_strRemoteName;
};
