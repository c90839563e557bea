#pragma once
// Translation between the real paths of media files and their stored form: a prefix naming the
// storage area ("Resource:", "Booked:", "Config:", "Default:") and the file name, per file kind.
// The table is filled once at the first use; then only read, from any thread.
#include <map>
#include <set>
#include <string>

#include "CommonUnitsInstance.h"

namespace NS_CU {

class CPathHider {
public:
    static CPathHider* GetInstance();
    static void ReleaseInstance();

    // A file lying directly in one of the kind's folders gets its stored form; any other path
    // stays. The path is translated in place and returned.
    std::string ToHide(std::string& path, int kind) const;
    // A text beginning with one of the kind's prefixes gets the real folder in place of the
    // prefix; any other text stays. The path is translated in place and returned.
    std::string ToReal(std::string& path, int kind) const;

private:
    friend class CInstanceHolder<CPathHider>;
    CPathHider() = default;
    void MyInit();

    std::map<std::string, std::string> m_mapHideToReal;  // prefix "__" kind -> folder
    std::map<std::string, std::string> m_mapRealToHide;  // folder "__" kind -> prefix
    std::set<std::string> m_setPrefix;
    static CInstanceHolder<CPathHider> m_pInst;
};

}  // namespace NS_CU
