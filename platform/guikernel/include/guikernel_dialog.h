#pragma once
// The base class of the screens' dialogs. The stand-in's dialogs draw nothing: they carry their
// class name and the data they were prepared with.
#include <string>

class CBaseDialog {
public:
    CBaseDialog(std::string className, std::string name);
    virtual ~CBaseDialog() = default;
    CBaseDialog(const CBaseDialog&) = delete;
    CBaseDialog& operator=(const CBaseDialog&) = delete;

    const std::string& GetDlgClassName() const { return class_name_; }
    const std::string& GetDlgName() const { return name_; }

    // Prepares the dialog before it is first shown with its data (none: 0). Recorded in the
    // stand-ins' journal (component "guikernel").
    virtual void SetData(void* data);
    bool IsPrepared() const { return prepared_; }

private:
    std::string class_name_;
    std::string name_;
    bool prepared_ = false;
};
