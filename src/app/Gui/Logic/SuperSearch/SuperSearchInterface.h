#pragma once
// Flat functions of the combined search for the other libraries.
#include <string>

// An entry of the combined search: a name and one number.
struct SuperSearchItemData {
    std::string m_strDisplayName;
    std::string m_strNumber;
};

// Runs the search controller's pre-initialisation; its result, 0 without the controller.
int SuperSearch_PreInit();
