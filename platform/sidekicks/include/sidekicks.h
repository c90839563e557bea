#pragma once
// The door phones (door stations) that the phone knows, looked up by their number.
//
// The list is /config/data/doorphonedata.xml (through the platform path root), read at each call:
//   <DoorPhone>
//     <item display_name="Gate" phone_number="1009" unlock_pin="*1" send_audio="1" send_video="0"
//           photo="/config/data/doorphone/gate.jpg"/>
//   </DoorPhone>
// Attributes that are missing read as empty, and send_audio / send_video as 1; a flag is on unless
// it reads as 0. Without the file (the default) or with a file that does not load there are no door
// phones. Only the first kMaxDoorPhones items and files of at most kMaxDoorPhoneFileBytes count.
#include <cstddef>
#include <string>

struct DoorPhoneEntry {
    std::string strNumber;
    std::string strName;
    std::string strPhoto;         // path of the station's picture
    std::string strOpenDoorCode;  // DTMF digits that open the door
    bool bSendAudio = true;       // the station sends audio
    bool bSendVideo = true;       // the station sends video
};

constexpr std::size_t kMaxDoorPhones = 100;
constexpr long kMaxDoorPhoneFileBytes = 256 * 1024;

// The first door phone whose number equals `number` (exactly): true and, when `entry` is given,
// the entry copied there. False for a null or empty number or when none has it.
bool application_FindDoorPhoneByNumber(const char* number, DoorPhoneEntry* entry = nullptr);

// The picture of the door phone with that number; empty when there is none.
std::string application_GetDoorPhonePhoto(const char* number);
