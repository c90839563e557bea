#pragma once
// The conversions of the earlier firmware's XML data files into the current forms. Each reads
// its whole source into records, then writes its target from them, and answers whether it wrote
// the target; a failed conversion leaves its target as it was. The sources stay as they are,
// except the door-phone file, which is converted in place.
class xmlTranslator {
public:
    // Every conversion below, in this order; each one runs whatever the others gave.
    static void TranslateAll();

    // contactData.xml to contact_list.xml and contact_group_list.xml.
    static bool ContactG1ToG2();
    // dialplan.xml to DialPlan.xml, dialnow.xml to DialNow.xml.
    static bool DialPlanG1ToG2();
    static bool DialNowG1ToG2();
    // dsskey.xml to memkey.xml.
    static bool DSSKeyG1ToG2();
    // doorphonedata.xml, rewritten in place; a file already in the current form is left alone.
    static bool DoorPhoneG1ToG2();
    // remotebook.xml to remote_phonebook_list.xml.
    static bool RemoteBookG1ToG2();
};
