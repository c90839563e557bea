// Migrated dial rules in use: the tool converts the earlier rule files, then the call logic's
// dial rules load the converted files and dial by them.
#include <string>

#include "DialRuleController.h"
#include "datamigrate_fixture.h"

namespace datamigrate_test {
namespace {

TEST_F(DataMigrateTest, MigratedDialRulesAreTheOnesTheCallLogicDialsBy) {
    install("dialplan.xml", "/config/data/dialplan.xml");
    install("dialnow.xml", "/config/data/dialnow.xml");
    ASSERT_EQ(run({"dev"}).exitCode, 0);

    CDialRuleController& rules = *CDialRuleController::GetControllerInstance();
    ASSERT_TRUE(rules.LoadDialRule(DIAL_RULE_ALL));
    std::string dialled;
    EXPECT_TRUE(rules.GetReplaceNumber("0049", dialled, 0));  // "Account" 0,1: line 1, the first account
    EXPECT_EQ(dialled, "+49");
    EXPECT_FALSE(rules.GetReplaceNumber("0049", dialled, 2));
    EXPECT_TRUE(rules.IsDialNowNumber("123", 0));  // "1xx" on every line
    EXPECT_FALSE(rules.IsDialNowNumber("1234", 0));
    rules.UnLoadDialRule(DIAL_RULE_ALL);
    // The files were usable: none was put aside.
    EXPECT_FALSE(root_.exists("/config/data/DialPlan.xml.bad"));
    EXPECT_FALSE(root_.exists("/config/data/DialNow.xml.bad"));
}

}  // namespace
}  // namespace datamigrate_test
