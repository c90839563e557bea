#pragma once
// The error texts of refused phone-book operations and the one current error id of the phone
// application, which the refusing library sets and the screen that asked reads afterwards.
#include <atomic>
#include <map>
#include <string>

#include "CommonUnitsInstance.h"

namespace NS_CU {

class CRError {
public:
    static CRError* GetInstance();
    static void ReleaseInstance();

    // Makes the id current; returns the previous one.
    int SetErrorId(int id);
    // The id's text; "Undefined Error!" for an id without one.
    std::string RGetStringByErrorId(int id) const;
    // The current id's text; empty for an id without one.
    std::string RGetErrorInfo() const;

private:
    friend class CInstanceHolder<CRError>;
    CRError() = default;
    void MyInit();

    std::map<int, std::string> m_mapError;
    std::atomic<int> m_iErrorId{0};
    static CInstanceHolder<CRError> m_pInst;
};

}  // namespace NS_CU
