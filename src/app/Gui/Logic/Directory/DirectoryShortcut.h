#pragma once
// The directory shortcut list. Until its file is read, a reload finds nothing to change.
namespace NS_DIRECTORY {

class CDirectoryShortcut {
public:
    static CDirectoryShortcut* GetInstance();
    static void ReleaseInstance();

    // Reads the shortcut list again.
    void ReloadShortcutList();

private:
    CDirectoryShortcut() = default;

    static CDirectoryShortcut* m_pInst;
};

}  // namespace NS_DIRECTORY
