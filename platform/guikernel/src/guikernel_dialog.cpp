// The dialog base class.
#include "guikernel_dialog.h"

#include <cstdint>

#include "stubjournal.h"

CBaseDialog::CBaseDialog(std::string className, std::string name)
    : class_name_(std::move(className)), name_(std::move(name)) {}

void CBaseDialog::SetData(void* data) {
    // The data is neither kept nor read, only its address is journalled. Nothing resets the flag,
    // so the dialog stays prepared after the first call.
    prepared_ = true;
    stubjournal::record("guikernel", "CBaseDialog::SetData",
                        {stubjournal::text("class", class_name_),
                         stubjournal::number("data", static_cast<long long>(reinterpret_cast<uintptr_t>(data)))});
}
