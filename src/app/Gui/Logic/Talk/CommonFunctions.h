#pragma once
// Free functions shared by the whole call logic: the timer idiom, key classification, number
// clean-up, SIP targets, random call ids, masking of password digits, the failure text of a call,
// and printing and comparing media records. Main thread only; the configuration keys are read at
// each call.
//
// Timer idiom: an owner keeps one int member per timer; while the timer runs it holds the interval
// in milliseconds, -1 means not running. The member's address is the base library's thread-timer
// id, which comes back as wParam of TM_TIMER at every expiry until the timer is cancelled.
#include <sys/time.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "CallLogInterface.h"
#include "orv_msg.h"
#include "ua/core/sipua_records.h"

// Key codes of the channel keys that can end a call.
constexpr int PHONE_KEY_HANDFREE = 0x1000039;       // the hands-free (speaker) key
constexpr int PHONE_KEY_HANDSET_ON_HOOK = 0x2000080;
constexpr int PHONE_KEY_HANDSET_OFF_HOOK = 0x2000081;
constexpr int PHONE_KEY_EHS_ON_HOOK = 0x2000085;    // the wireless headset going on hook

// What a codec comparison covers.
using CODEC_TYPE = int;
constexpr CODEC_TYPE CODEC_TYPE_AUDIO_VIDEO = 1;
constexpr CODEC_TYPE CODEC_TYPE_AUDIO = 2;
constexpr CODEC_TYPE CODEC_TYPE_VIDEO = 3;

// Results of NegotiationParamCodec.
constexpr int CODEC_MATCH_NONE = 0;
constexpr int CODEC_MATCH_AUDIO = 2;
constexpr int CODEC_MATCH_AUDIO_VIDEO = 3;  // for a video-only comparison: video matches
constexpr int CODEC_MATCH_VIDEO_ONE_SIDE = 4;

// A text field of a record from the SIP program, read within its width (it may lack its NUL).
template <std::size_t N>
std::string RecordText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}
// Texts equal without regard to case.
bool IsSameTextNoCase(const std::string& a, const std::string& b);

// Starts the timer of `timer` with its interval (0 or less: 1 ms), id = &timer; leaves the
// interval used in the member.
void SetTimer(int& timer);
// False when the member holds -1; else sets it to -1, kills the timer and gives true.
bool CancelTimer(int& timer);
// The timer id of a member, as TM_TIMER carries it.
inline uintptr_t TimerId(const int& timer) { return reinterpret_cast<uintptr_t>(&timer); }

// Every character is '0' to '9' (an empty text is all digits; a null text is not).
bool IsAllDigit(const char* text);
// '0' to '9', '*', '#' and 'A' to 'D'.
bool IsDigitKey(int key);
// "KeyAsSendSwitch" 1: '#' sends; 2: '*' sends; otherwise neither.
bool IsSendDigitKey(int key);
// The channel key leaves no audio path, so the call should end.
bool IsChannelKeyToExit(int key);
// The programmable-key types that place or pick up a call: pick-up, call park, voice mail, speed
// dial, intercom, line, busy-lamp field, group pick-up, paging and busy-lamp-field list.
bool IsCallingDsskeyType(int type);
// The same types but the line key.
bool IsCallingNonLineDsskeyType(int type);
// The text the entry box takes for the key under the input method "DialingIMEName".
std::string GetDigitKeyString(int key);

void ReplaceChar(std::string& text, char from, char to);
// Every occurrence of `from`, left to right and not overlapping; an empty `from` changes nothing.
void ReplaceSubString(std::string& text, std::string from, std::string to);
// Removes every character of "CallNumFilter", compared per UTF-16 code unit.
void RemoveInvalidChar(std::string& number);
// A copy of the number with the "PSWDialLength" characters after the prefix "PSWDialPrefix" shown
// as '*' while "EnablePSWDial" is on.
std::string HidePSW(const std::string& number);
// The reason to show for a failed call (lParam the SIP status, extra data the reason text).
std::string GetCodeShowInfo(ORV_MsgQueueHelper::msgObject& msg);
// The text without CR, LF and NUL, fit for a one-line configuration value.
std::string OneLineText(const std::string& text);
// Stores the last call's party from a call-history entry: the redial keys for a dialled call, the
// call-return keys for any other; each value on one line (OneLineText).
void SaveCallBackKeys(const CallLogAddItemData& item);

// Longest user or host part that the two functions below produce.
constexpr std::size_t kSipPartMax = 99;
// Splits "[sip:]user@host" into `user` and `host` (buffers of at least kSipPartMax + 1 bytes):
// without '@' the whole text goes to `user` and `host` is left as it is. Each part is cut at
// kSipPartMax characters. Null buffers are not written.
void GetSipInfoFromURI(std::string uri, char* user, char* host);
// The transfer target of a number: "sip:user@host" for "user@host" (a '*' in the host read as
// '.'), "sip:number@server" for a bare number, the number itself without server.
std::string FormatSIPNumber(const std::string& number, const std::string& server);

// A random call id above 10 (0 to 10 are the ids of multicast pages), from the system generator
// seeded anew from the time of day at each call.
int GetRand();
bool IsValidIP(const char* text);
// The local time packed as year % 100 << 26 | month << 22 | day << 17 | hour << 12 | minute << 6 |
// second in 32 bits (wrapping as on the 32-bit target), sign-extended.
int64_t GetCurrentTick();

// Logs every field of the record; a null record is reported as a failed check.
void PrintVoice(VOICE_PARAM* param);
// Both given and their first 1120 bytes equal.
bool VoiceParamCompare(const VOICE_PARAM* a, const VOICE_PARAM* b);
// Compares the negotiated codecs of two records (names without regard to case): a CODEC_MATCH_*.
int NegotiationParamCodec(VOICE_PARAM* a, VOICE_PARAM* b, CODEC_TYPE which);

// Test seam of GetRand: the time read, the seeding and the draw (by default gettimeofday, srand
// and rand); talkx_rand_reset_hooks puts those back.
struct talkx_rand_hooks_t {
    int (*read_time)(struct timeval* now);
    void (*seed)(unsigned int seed);
    int (*draw)();
};
talkx_rand_hooks_t* talkx_rand_hooks();
void talkx_rand_reset_hooks();
