// Helper of the killed-writer test: opens the phone book of its root (PHONE_ROOT) and renames its
// contact "zz-a" to "zz-b" and back again (starting from the one it finds), each rename rewriting
// the whole contact file, until it is killed. Prints "writing" once the first rewrite is done.
#include <cstdio>
#include <string>

#include "ContactGeneralModel.h"

int main() {
    NS_DIRECTORY::CContactGeneralModel* model = NS_DIRECTORY::CContactGeneralModel::GetInstance();
    std::string name = model->IsContactExist("zz-a") ? "zz-a" : "zz-b";
    for (bool first = true;; first = false) {
        NS_DIRECTORY::ContactGeneralItemData renamed;
        renamed.m_strDisplayName = name == "zz-a" ? "zz-b" : "zz-a";
        renamed.m_strGroupName = "All Contacts";
        if (model->UpdateContactData(name, renamed) < 0) return 1;
        name = renamed.m_strDisplayName;
        if (first) {
            std::puts("writing");
            std::fflush(stdout);
        }
    }
}
