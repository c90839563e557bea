// The error texts of refused phone-book operations and the current error id.
#include <gtest/gtest.h>

#include <string>

#include "CommonUnitsInterface.h"

namespace {

// Checks the lookup of error texts by id and the current error id, which outlives each call. It
// expects that id to start at 0, so no earlier code in the process may have set one.
TEST(RErrorTest, TheCurrentIdAndEveryTextAreReadBack) {
    // Before any refusal.
    EXPECT_EQ(CommonUnits_GetErrorInfo(), "");
    EXPECT_EQ(CommonUnits_RGetStringByErrorId(0), "Undefined Error!");

    struct Case {
        int id;
        const char* text;  // null: the id has no text
    };
    const Case cases[] = {
        {-1, "Group name already existed!"},
        {-2, "Contact name already existed!"},
        {-3, "Invalid group id!"},
        {-4, "Group not existed!"},
        {-5, "Contact not existed!"},
        {-6, nullptr},
        {-7, "Contact list is full!"},
        {-8, "Sorry,Only 30 Blacklists are allowed!"},
        {-9, "Group list is full!"},
        {-10, "Contact is not local!"},
        {-11, nullptr},
        {-12, "Contact is not black!"},
        {-13, "Contact is syncing!"},
        {-14, nullptr},
        {-50, "Fail to alloc memory!"},
        {-100, "Args Error!"},
        {1, nullptr},
    };
    // Follows the id set in the round before, since the setter returns the one it replaces.
    int previous = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(CommonUnits_RGetStringByErrorId(c.id), c.text ? c.text : "Undefined Error!");
        EXPECT_EQ(CommonUnits_SetErrorId(c.id), previous) << "the setter returns the id it replaced";
        // For an id without a text, such as -6, this gives an empty string, while the lookup by id
        // gives "Undefined Error!".
        EXPECT_EQ(CommonUnits_GetErrorInfo(), c.text ? c.text : "");
        previous = c.id;
    }
    // Reading does not clear the id.
    EXPECT_EQ(CommonUnits_SetErrorId(0), 1);
    EXPECT_EQ(CommonUnits_GetErrorInfo(), "");
}

}  // namespace
