#pragma once
// The remote XML phone books. Until they can be configured and downloaded, the model answers as
// one with nothing configured: no books, no names, and a reload that always reports a change.
#include <list>
#include <string>

namespace NS_DIRECTORY {

class CContactRemoteModel {
public:
    // The model, created at the first call.
    static CContactRemoteModel* GetInstance();
    static void ReleaseInstance();

    // Reads the configuration again; 1.
    int ReloadConfigure();
    bool IsRemoteContactConfigured() const;
    std::string GetDisplayName() const;
    std::string GetConfiguredItemName(int index) const;
    // Every configured book's name, in index order.
    void GetConfiguredNames(std::list<std::string>* names) const;

private:
    CContactRemoteModel() = default;

    static CContactRemoteModel* m_pInst;
};

}  // namespace NS_DIRECTORY
