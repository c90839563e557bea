// The XML data conversions in their order.
#include "datamigrate_xmlTranslator.h"

// Walks a fixed table of function pointers and drops each answer; a new conversion runs only once
// it is listed here.
void xmlTranslator::TranslateAll() {
    using Conversion = bool (*)();
    static constexpr Conversion kConversions[] = {&ContactG1ToG2,  &DialPlanG1ToG2,  &DialNowG1ToG2,
                                                  &DSSKeyG1ToG2,   &DoorPhoneG1ToG2, &RemoteBookG1ToG2};
    for (Conversion conversion : kConversions) conversion();
}
