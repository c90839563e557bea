// Free functions shared by the call logic (see CommonFunctions.h).
#include "CommonFunctions.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "CallInfo.h"
#include "DssKeyInterface.h"
#include "TalkLog.h"
#include "VoiceChannelInterface.h"
#include "ORVLib/_chString.h"
#include "boardctl.h"
#include "knobstore.h"
#include "orv_trace.h"
#include "orv_utf.h"
#include "toolbelt.h"
#include "uistub_talk.h"

namespace {

using WideString = ORV_StringHelper::chReferenceStringT<unsigned short>;

// Bytes of the media record compared by VoiceParamCompare (the last 4 are not).
constexpr std::size_t kComparedVoiceBytes = 1120;

int read_time_of_day(struct timeval* now) { return gettimeofday(now, nullptr); }
void seed_generator(unsigned int seed) { srand(seed); }
int draw_from_generator() { return rand(); }

constexpr talkx_rand_hooks_t kRandDefaults = {read_time_of_day, seed_generator, draw_from_generator};
// A changeable copy of the defaults: GetRand calls through this table, so a replaced entry takes
// effect at the next call.
talkx_rand_hooks_t g_rand = kRandDefaults;

// The highest call id of a multicast page; a call never takes one of 0 to this.
constexpr int kHighestPageCallId = 10;

WideString Wide(const std::string& text) {
    const std::vector<unsigned short> units = ORV_StringHelper::chUTF8ToUTF16(text);
    return WideString(units.data(), static_cast<int>(units.size()));
}

// sscanf's "%[^@]@%s" over a text: `user` the text before the first '@' (at least one character),
// `host` the text after it from its first non-blank up to the next blank. Each part cut at
// kSipPartMax; a part that is not matched stays empty.
void SplitUserHost(const std::string& text, std::string& user, std::string& host) {
    // Both outputs are emptied first, so every early return below leaves an unmatched part empty
    // and callers can test for that.
    user.clear();
    host.clear();
    const std::string::size_type at = text.find('@');
    // With nothing before the '@' the pattern fails at its first part, so "@host" gives neither
    // user nor host.
    if (at == 0 || text.empty()) return;
    // Without an '@' the position is npos, the largest value, so the minimum becomes kSipPartMax
    // and the whole text, up to that length, is the user.
    user = text.substr(0, std::min(at, kSipPartMax));
    if (at == std::string::npos) return;
    const char* blanks = " \t\n\v\f\r";
    // Blanks right after the '@' are skipped and the next blank ends the host: "100@ pbx x" gives
    // user "100" and host "pbx".
    const std::string::size_type first = text.find_first_not_of(blanks, at + 1);
    if (first == std::string::npos) return;
    const std::string::size_type end = text.find_first_of(blanks, first);
    host = text.substr(first, std::min((end == std::string::npos ? text.size() : end) - first, kSipPartMax));
}

void CopyPart(char* out, const std::string& part) {
    if (out == nullptr) return;
    // At most 99 characters plus the NUL are written, which is why a buffer needs kSipPartMax + 1
    // bytes.
    const std::size_t length = std::min(part.size(), kSipPartMax);
    std::memcpy(out, part.data(), length);
    out[length] = '\0';
}

// Case counts, so "SIP:" is not recognised, and "sips:" fails at its fourth character. A text
// shorter than four characters simply compares unequal.
bool StartsWithSip(const std::string& text) { return text.compare(0, 4, "sip:") == 0; }

// One port set on either side is enough for the medium to count as present; it is absent only when
// both are 0.
bool HasAudio(const VOICE_PARAM& p) { return p.iAudioRemotePort != 0 || p.iAudioLocalPort != 0; }
bool HasVideo(const VOICE_PARAM& p) { return p.iVideoRemotePort != 0 || p.iVideoLocalPort != 0; }

int CompareAudio(const VOICE_PARAM& a, const VOICE_PARAM& b) {
    // Two records that both lack audio give no match, not an equal result.
    if (!HasAudio(a) || !HasAudio(b)) return CODEC_MATCH_NONE;
    // Payload number and codec name must agree in both directions. Rates, bandwidths and codec
    // parameters are not compared.
    const bool same = a.iAudioDecPayload == b.iAudioDecPayload &&
                      IsSameTextNoCase(RecordText(a.szAudioDecCodecName), RecordText(b.szAudioDecCodecName)) &&
                      a.iAudioEncPayload == b.iAudioEncPayload &&
                      IsSameTextNoCase(RecordText(a.szAudioEncCodecName), RecordText(b.szAudioEncCodecName));
    return same ? CODEC_MATCH_AUDIO : CODEC_MATCH_NONE;
}

int CompareVideo(const VOICE_PARAM& a, const VOICE_PARAM& b) {
    const bool videoA = HasVideo(a);
    const bool videoB = HasVideo(b);
    // Video in just one record has a result of its own, so a caller can tell it from two records
    // whose video codecs differ.
    if (videoA != videoB) return CODEC_MATCH_VIDEO_ONE_SIDE;
    if (!videoA) return CODEC_MATCH_NONE;
    const bool same = a.iVideoDecPayload == b.iVideoDecPayload &&
                      IsSameTextNoCase(RecordText(a.szVideoDecCodecName), RecordText(b.szVideoDecCodecName)) &&
                      a.iVideoEncPayload == b.iVideoEncPayload &&
                      IsSameTextNoCase(RecordText(a.szVideoEncCodecName), RecordText(b.szVideoEncCodecName));
    return same ? CODEC_MATCH_AUDIO_VIDEO : CODEC_MATCH_NONE;
}

// An SRTP option without its key: the crypto attribute's tag and suite (its first two words).
template <std::size_t N>
std::string WithoutKey(const char (&option)[N]) {
    const std::string text = RecordText(option);
    std::string::size_type end = text.find(' ');
    // Starts the second search at the second word, so several blanks between tag and suite do no
    // harm. "1 AES_CM_128_HMAC_SHA1_80 inline:..." is cut to "1 AES_CM_128_HMAC_SHA1_80". A text
    // of one or two words has no further blank, leaves npos here and is returned whole.
    if (end != std::string::npos) end = text.find(' ', text.find_first_not_of(' ', end));
    return text.substr(0, end);
}

#define PRINT_LINE(...) TALK_LOG(LOGSINK_NORMAL, __VA_ARGS__)

// The lines that the audio and the video part share, "<kind> Remote IP Address" to
// "<kind> Remote RTCP Port".
void PrintMedium(const char* kind, const std::string& remoteIp, int32_t localPort, int32_t localBandwidth,
                 int32_t localRtcpPort, int32_t remotePort, int32_t remoteBandwidth, int32_t remoteRtcpPort) {
    TALK_LOG(LOGSINK_NORMAL, "%s Param\n", kind);
    TALK_LOG(LOGSINK_NORMAL, "%s Remote IP Address:%s\n", kind, remoteIp.c_str());
    TALK_LOG(LOGSINK_NORMAL, "%s Local Port:%d\n", kind, localPort);
    TALK_LOG(LOGSINK_NORMAL, "%s Local Bandwidth:%d\n", kind, localBandwidth);
    TALK_LOG(LOGSINK_NORMAL, "%s Local RTCP Port:%d\n", kind, localRtcpPort);
    TALK_LOG(LOGSINK_NORMAL, "%s Remote Port:%d\n", kind, remotePort);
    TALK_LOG(LOGSINK_NORMAL, "%s Remote Bandwidth:%d\n", kind, remoteBandwidth);
    TALK_LOG(LOGSINK_NORMAL, "%s Remote RTCP Port:%d\n", kind, remoteRtcpPort);
}

}  // namespace

bool IsSameTextNoCase(const std::string& a, const std::string& b) {
    // The sizes are compared first because strncasecmp looks only at the given length: without
    // that check "g722" would equal the start of "g7221".
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// ---- Timers ----

void SetTimer(int& timer) {
    // Raising the interval to at least 1 also keeps a running timer from holding -1, the value
    // CancelTimer takes to mean not running.
    if (timer <= 0) timer = 1;
    // The id is the member's address, so the owner must not move or be destroyed while the timer
    // runs.
    timerSetThreadTimer(TimerId(timer), timer);
}

bool CancelTimer(int& timer) {
    // A timer that is not running is left alone, so cancelling twice is harmless and the result
    // tells whether one was running.
    if (timer == -1) return false;
    // Overwriting the value before the kill is fine, since TimerId takes the address of the member
    // and not its content.
    timer = -1;
    timerKillThreadTimer(TimerId(timer));
    return true;
}

// ---- Keys ----

bool IsAllDigit(const char* text) {
    if (text == nullptr) return false;
    for (; *text != '\0'; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

bool IsDigitKey(int key) {
    return (key >= '0' && key <= '9') || key == '*' || key == '#' || (key >= 'A' && key <= 'D');
}

bool IsSendDigitKey(int key) {
    // Read at each key press, so a changed setting applies to the next key.
    switch (configParser_GetConfigInt("KeyAsSendSwitch")) {
        case 1: return key == '#';
        case 2: return key == '*';
        default: return false;
    }
}

bool IsChannelKeyToExit(int key) {
    switch (key) {
        // Hands-free and handset must both be off by the time this is asked, so the caller has to
        // apply the key to the voice channel first.
        case PHONE_KEY_HANDFREE: return !voice_GetHandfreeStatus() && !voice_GetHandsetStatus();
        case PHONE_KEY_HANDSET_ON_HOOK:
            if (voice_IsCallCenterMode()) return false;
            // A call still carried by the headset survives putting the handset down; in
            // call-centre mode the hook never ends it.
            return !voice_GetHandfreeStatus() && !voice_GetHandsetStatus() &&
                   voice_GetCurrentChannel() != CHANNEL_HEADSET;
        case PHONE_KEY_EHS_ON_HOOK: return !voice_IsCallCenterMode() && voice_GetCurrentChannel() == CHANNEL_HEADSET;
        default: return false;
    }
}

bool IsCallingDsskeyType(int type) {
    switch (type) {
        case DT_PICKUP:
        case DT_CALLPARK:
        case DT_VOICEMAIL:
        case DT_SPEEDDIAL:
        case DT_INTERCOM:
        case DT_LINE:
        case DT_BLF:
        case DT_GROUP_PICKUP:
        case DT_PAGING:
        case DT_BLFLIST: return true;
        default: return false;
    }
}

// Builds on IsCallingDsskeyType, so a type added to that list counts here too.
bool IsCallingNonLineDsskeyType(int type) { return type != DT_LINE && IsCallingDsskeyType(type); }

std::string GetDigitKeyString(int key) {
    return talkUI_GetInputChar(configParser_GetConfigString("DialingIMEName"), key);
}

// ---- Numbers ----

void ReplaceChar(std::string& text, char from, char to) { std::replace(text.begin(), text.end(), from, to); }

void ReplaceSubString(std::string& text, std::string from, std::string to) {
    text = CommonAPI_TranslateString(text, from, to);
}

void RemoveInvalidChar(std::string& number) {
    const WideString filter = Wide(configParser_GetConfigString("CallNumFilter"));
    // Returning early with an empty filter avoids a conversion to UTF-16 and back that would
    // remove nothing.
    if (number.empty() || filter.IsEmpty()) return;
    const std::vector<unsigned short> units = ORV_StringHelper::chUTF8ToUTF16(number);
    const unsigned short* filterUnits = filter;
    const unsigned short* filterEnd = filterUnits + filter.GetLength();
    std::vector<unsigned short> kept;
    kept.reserve(units.size());
    // Works on code units so that a filter character of several UTF-8 bytes is matched as a whole
    // and not byte by byte. With the filter "-()" the number "(0)12-3" becomes "0123".
    for (unsigned short unit : units)
        if (std::find(filterUnits, filterEnd, unit) == filterEnd) kept.push_back(unit);
    number = ORV_StringHelper::chUTF16ToUTF8(kept);
}

std::string HidePSW(const std::string& number) {
    const std::string prefix = configParser_GetConfigString("PSWDialPrefix");
    if (configParser_GetConfigInt("EnablePSWDial") == 0 || number.empty() || number.size() < prefix.size())
        return number;
    // An empty prefix would match every number, so it turns masking off.
    if (prefix.empty() || number.compare(0, prefix.size(), prefix) != 0) return number;
    const long long length = configParser_GetConfigInt("PSWDialLength");
    // The end of the masked part is held to the end of the number. With prefix "12" and length 4,
    // "12345678" has end 6 and becomes "12****78", while "1234" has end 4 and becomes "12**". A
    // length of 0 or less masks nothing.
    const long long end = std::min<long long>(static_cast<long long>(number.size()),
                                              static_cast<long long>(prefix.size()) + length);
    std::string masked = number;
    for (long long at = static_cast<long long>(prefix.size()); at < end; ++at) masked[at] = '*';
    return masked;
}

std::string GetCodeShowInfo(ORV_MsgQueueHelper::msgObject& msg) {
    std::string info = configParser_GetConfigString("Code403Info");
    const char* reason = static_cast<const char*>(msg.GetExtraData());
    const int size = msg.GetExtraSize();
    // For status 403 a configured text takes precedence over the far end's reason; any other
    // status shows the reason if there is one. The reason is read within the size of the extra
    // data because it may lack its NUL.
    if (reason != nullptr && size > 0 && !(msg.lParam == 403 && !info.empty()))
        info.assign(reason, strnlen(reason, static_cast<std::size_t>(size)));
    return info;
}

std::string OneLineText(const std::string& text) {
    std::string line;
    for (char c : text)
        if (c != '\r' && c != '\n' && c != '\0') line += c;
    return line;
}

void SaveCallBackKeys(const CallLogAddItemData& item) {
    // The two sets of keys are independent: a received or missed call leaves the redial keys
    // untouched, and a dialled one leaves the call-return keys.
    if (item.iType == CT_DIALED) {
        configParser_SetConfigString("RedialName", OneLineText(item.strRemoteDisplayName));
        configParser_SetConfigString("RedialNumber", OneLineText(item.strRemoteNumber));
        configParser_SetConfigString("RedialServer", OneLineText(item.strRemoteServer));
    } else {
        // The local user name is kept here, where the redial keys hold the remote display name, so
        // the record shows which user the call was for.
        configParser_SetConfigString("CallReturnUser", OneLineText(item.strLocalUserName));
        configParser_SetConfigString("CallReturnNumber", OneLineText(item.strRemoteNumber));
        configParser_SetConfigString("CallReturnServer", OneLineText(item.strRemoteServer));
    }
}

void GetSipInfoFromURI(std::string uri, char* user, char* host) {
    // The prefix goes before the cut, so it does not use up any of the 99 characters.
    if (StartsWithSip(uri)) uri.erase(0, 4);
    uri.resize(std::min(uri.size(), kSipPartMax));  // the work buffer of 100 bytes
    if (uri.find('@') == std::string::npos) {
        CopyPart(user, uri);
        return;
    }
    std::string userPart, hostPart;
    SplitUserHost(uri, userPart, hostPart);
    // A part that was not matched leaves its buffer as it was, so a caller that tests the result
    // has to fill both buffers beforehand.
    if (!userPart.empty()) CopyPart(user, userPart);
    if (!hostPart.empty()) CopyPart(host, hostPart);
}

std::string FormatSIPNumber(const std::string& number, const std::string& server) {
    std::string user, host;
    // The split serves only to find a complete "user@host"; when either part is missing, the code
    // below goes back to the number as it was given.
    SplitUserHost(StartsWithSip(number) ? number.substr(4) : number, user, host);
    if (!user.empty() && !host.empty()) {
        ReplaceChar(host, '*', '.');
        RemoveInvalidChar(user);
        return "sip:" + user + "@" + host;
    }
    // Without a server no address can be formed, so the number goes back unchanged and unfiltered.
    if (server.empty()) return number;
    std::string cleaned = number;
    RemoveInvalidChar(cleaned);
    return "sip:" + cleaned + "@" + server;
}

// ---- Call ids and time ----

int GetRand() {
    struct timeval now {};
    g_rand.read_time(&now);
    // The seed is seconds plus microseconds. With the default hooks this is srand, which acts on
    // the whole process, so every call also restarts the sequence for other users of rand.
    g_rand.seed(static_cast<unsigned int>(now.tv_sec + now.tv_usec));
    int value;
    // Draws again until the value lies above the page ids: 7 and 10 are refused, 11 is taken. A
    // replaced draw hook must therefore give a value above 10 at some point, or the loop does not
    // end.
    do value = g_rand.draw();
    while (value <= kHighestPageCallId);
    return value;
}

bool IsValidIP(const char* text) { return netIsValidIP(text) != 0; }

int64_t GetCurrentTick() {
    const time_t now = netGetLocalTime();
    struct tm local {};
    localtime_r(&now, &local);
    // Unsigned values keep the shifts below well defined even where they reach the top bit.
    auto part = [](int value) { return static_cast<uint32_t>(value) & 0xFFFFu; };
    // Each part has its own bits, the year topmost, so within one run of years a later time gives
    // a larger number. For 2024-05-06 07:08:09 the year part is 24 << 26 = 1610612736 and the sum
    // 1632399881.
    const uint32_t packed = (part(local.tm_year % 100) << 26) + (part(local.tm_mon + 1) << 22) +
                            (part(local.tm_mday) << 17) + (part(local.tm_hour) << 12) + (part(local.tm_min) << 6) +
                            part(local.tm_sec);
    // From year 32 on, 32 << 26 sets bit 31, and the result becomes negative.
    return static_cast<int32_t>(packed);
}

// Hands out the live table, not a copy: what a caller writes there stays in force until
// talkx_rand_reset_hooks.
talkx_rand_hooks_t* talkx_rand_hooks() { return &g_rand; }
void talkx_rand_reset_hooks() { g_rand = kRandDefaults; }

// ---- Media records ----

void PrintVoice(VOICE_PARAM* param) {
    TALK_LOG(LOGSINK_NORMAL, "Print Voice Param\n");
    // The heading is logged before this check, so a null record still leaves a trace in the log.
    if (param == nullptr) {
        orvErrorMessage(false, "CommonFunctions", 281, "pTalkParam != NULL");
        return;
    }
    const VOICE_PARAM& p = *param;
    TALK_LOG(LOGSINK_NORMAL, "Voice Param:\n");
    PRINT_LINE("DTMF Payload:%d\n", p.iDTMFPayload);
    PRINT_LINE("Local IP Address:%s\n", RecordText(p.szLocalIP).c_str());

    PrintMedium("Audio", RecordText(p.szAudioRemoteIP), p.iAudioLocalPort, p.iAudioLocalBandwidth, p.iAudioLocalRTCPPort,
                p.iAudioRemotePort, p.iAudioRemoteBandwidth, p.iAudioRemoteRTCPPort);
    PRINT_LINE("Audio Codec Rate:%d\n", p.iAudioCodecRate);
    PRINT_LINE("Audio Dec Codec Payload:%d\n", p.iAudioDecPayload);
    PRINT_LINE("Audio Dec Codec Name:%s\n", RecordText(p.szAudioDecCodecName).c_str());
    PRINT_LINE("Audio Dec Codec Para:%s\n", RecordText(p.szAudioDecCodecPara).c_str());
    PRINT_LINE("Audio Enc Codec Payload:%d\n", p.iAudioEncPayload);
    PRINT_LINE("Audio Enc Codec Name:%s\n", RecordText(p.szAudioEncCodecName).c_str());
    PRINT_LINE("Audio Enc Codec Para:%s\n", RecordText(p.szAudioEncCodecPara).c_str());
    // Option texts pass through WithoutKey here and in the video part, so that tag and suite are
    // logged without the key parameters. A new SRTP line should do the same.
    PRINT_LINE("Audio SRTP Encode Option:(%s)\n", WithoutKey(p.szAudioSRTPEncodeOption).c_str());
    PRINT_LINE("Audio SRTP Decode Option:(%s)\n", WithoutKey(p.szAudioSRTPDecodeOption).c_str());
    PRINT_LINE("Audio Send Recv:%d\n", p.iAudioSendRecv);

    PrintMedium("Video", RecordText(p.szVideoRemoteIP), p.iVideoLocalPort, p.iVideoLocalBandwidth, p.iVideoLocalRTCPPort,
                p.iVideoRemotePort, p.iVideoRemoteBandwidth, p.iVideoRemoteRTCPPort);
    PRINT_LINE("Video Local xPos:%d\n", p.localVideo.x);
    PRINT_LINE("Video Local yPos:%d\n", p.localVideo.y);
    PRINT_LINE("Video Local Width:%d\n", p.localVideo.width);
    PRINT_LINE("Video Local Height:%d\n", p.localVideo.height);
    PRINT_LINE("Video Remote xPos:%d\n", p.remoteVideo.x);
    PRINT_LINE("Video Remote yPos:%d\n", p.remoteVideo.y);
    PRINT_LINE("Video Remote Width:%d\n", p.remoteVideo.width);
    PRINT_LINE("Video Remote Height:%d\n", p.remoteVideo.height);
    PRINT_LINE("Video Codec Rate:%d\n", p.iVideoCodecRate);
    PRINT_LINE("Video Dec Codec Payload:%d\n", p.iVideoDecPayload);
    PRINT_LINE("Video Dec Codec Name:%s\n", RecordText(p.szVideoDecCodecName).c_str());
    PRINT_LINE("Video Dec Codec Para:%s\n", RecordText(p.szVideoDecCodecPara).c_str());
    PRINT_LINE("Video Enc Codec Payload:%d\n", p.iVideoEncPayload);
    PRINT_LINE("Video Enc Codec Name:%s\n", RecordText(p.szVideoEncCodecName).c_str());
    PRINT_LINE("Video Enc Codec Para:%s\n", RecordText(p.szVideoEncCodecPara).c_str());
    PRINT_LINE("Video SRTP Encode Option:(%s)\n", WithoutKey(p.szVideoSRTPEncodeOption).c_str());
    PRINT_LINE("Video SRTP Decode Option:(%s)\n", WithoutKey(p.szVideoSRTPDecodeOption).c_str());
    PRINT_LINE("Video Send Recv:%d\n", p.iVideoSendRecv);
}

bool VoiceParamCompare(const VOICE_PARAM* a, const VOICE_PARAM* b) {
    if (a == nullptr || b == nullptr) return false;
    // Compares raw bytes, not texts: whatever stands behind a text's NUL within this range counts
    // as well, and codec names that differ only in case count as different.
    return std::memcmp(a, b, kComparedVoiceBytes) == 0;
}

int NegotiationParamCodec(VOICE_PARAM* a, VOICE_PARAM* b, CODEC_TYPE which) {
    if (a == nullptr || b == nullptr) return CODEC_MATCH_NONE;
    switch (which) {
        case CODEC_TYPE_AUDIO: return CompareAudio(*a, *b);
        case CODEC_TYPE_VIDEO: return CompareVideo(*a, *b);
        case CODEC_TYPE_AUDIO_VIDEO: {
            // Audio decides first: if it does not match, the result is no match even when the
            // video codecs are equal.
            if (CompareAudio(*a, *b) != CODEC_MATCH_AUDIO) return CODEC_MATCH_NONE;
            const int video = CompareVideo(*a, *b);
            // With matching audio, equal video gives 3 and video on one side only gives 4. No
            // video at all, or differing video codecs, falls back to 2, audio alone.
            return video != CODEC_MATCH_NONE ? video : CODEC_MATCH_AUDIO;
        }
        default: return CODEC_MATCH_NONE;
    }
}
