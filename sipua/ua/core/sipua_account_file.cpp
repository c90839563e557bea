// Reader of the account file "sipAccount<N>.cfg" into the account's LineContext.
#include "ua/core/sipua_account_file.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "msg/util.h"
#include "orv_profile.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "ua/core/sipua_util.h"

namespace {

// Fills the LineContext of one account from its profile file, group by group.
// sipua_cfg_load_account opens the file once and hands the same handle to the section readers,
// each of which can also be called alone with a path. They share with_file, which checks the
// arguments and closes only a file it opened itself. The order matters for two of them: the
// account keys set use_outbound, the proxy step may clear it, and the registrar step then uses it
// together with the proxy hosts. Several values are corrected while they are read, so the record
// can differ from the text of the file.
constexpr int kCodecSections = 20;

// The section readers, by the name their error line gives them.
enum class reader_t { goc, gcsi, cf, gasi, gbsi, gdsi, gnsi, gssi, lac };

// The line of a reader called without a file or a destination.
void log_param_error(reader_t reader) {
    // The switch has no default label, so a compiler that warns about unhandled enumerators can
    // point out a new reader without a line of its own.
    switch (reader) {
        case reader_t::goc:
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "goc param err");
            break;
        case reader_t::gcsi:
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "gcsi param err");
            break;
        case reader_t::cf:
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "cf param err");
            break;
        // Three readers log under this name: the account keys, the servers and the timers. The
        // line alone does not tell which of them was called wrongly.
        case reader_t::gasi:
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "gasi param err");
            break;
        case reader_t::gbsi:
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "gbsi param err");
            break;
        case reader_t::gdsi:
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "gdsi param err");
            break;
        case reader_t::gnsi:
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "gnsi param err");
            break;
        case reader_t::gssi:
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "gssi param err");
            break;
        case reader_t::lac:
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "lac param err");
            break;
    }
}

// Runs read on the given handle, or on the file at path opened for the call. The checks and
// results every section reader shares.
template <typename Read>
int with_file(_HPROFILE_* file, const char* path, const void* destination, reader_t reader, Read read) {
    // Only a missing argument is logged. A file that cannot be opened gives the same error code
    // further down without a log line.
    if ((file == nullptr && path == nullptr) || destination == nullptr) {
        log_param_error(reader);
        return CORE_UNDEFINED_ERROR;
    }
    // A handle takes precedence over a path and stays open, since it belongs to the caller. The
    // lambdas passed as read capture by reference, which works because they run before this call
    // returns.
    if (file != nullptr) return read(file);
    _HPROFILE_* opened = profileOpen(path);
    if (opened == nullptr) return CORE_UNDEFINED_ERROR;
    // The result is kept in a local so that the file is closed whatever read returned.
    const int result = read(opened);
    profileClose(opened);
    return result;
}

// The size is deduced from the array, so the limit follows the field's declaration when that
// changes. A plain char pointer does not compile here, which prevents passing a pointer's size by
// mistake.
template <size_t N>
void read_text(_HPROFILE_* file, const char* section, const char* key, char (&field)[N]) {
    profileGetString(file, section, key, field, N, "");
}

// A key with a misspelt twin: the twin (with its own default) is read while the key reads -1.
int read_with_fallback(_HPROFILE_* file, const char* section, const char* key, const char* misspelt,
                       int misspelt_default) {
    // -1 stands for "not set", so a key written as -1 in the file also hands over to the twin.
    // With "SubscribeMWI" absent and "SubsribeMWI" set to 1 the result is 1; with both absent it
    // is the twin's default.
    const int value = profileGetInt(file, section, key, -1);
    return value == -1 ? profileGetInt(file, section, misspelt, misspelt_default) : value;
}

// A decimal number of seconds as whole milliseconds within [low, high].
int read_milliseconds(_HPROFILE_* file, const char* key, const char* fallback, int low, int high) {
    char text[32];
    profileGetString(file, "advanced", key, text, sizeof text, fallback);
    // The limits are applied to the double before it is rounded to an integer, so a huge number
    // never reaches the conversion. For default_t1 with limits 250 and 10000, "0.5" gives 500,
    // "0.1" gives 100 and is raised to 250, and "20" gives 20000 and is cut to 10000.
    double ms = std::strtod(text, nullptr) * 1000.0;
    // The negated comparison is deliberate in effect: it is also true for a NaN, which ms < low
    // would let through.
    if (!(ms >= low)) ms = low;  // also for a text that is no number
    if (ms > high) ms = high;
    return static_cast<int>(std::lround(ms));
}

// The name read moves to the configured name and the codec takes its short name when the name
// holds it anywhere (ignoring case).
void shorten_codec_name(sipua_codec_entry_t* entry) {
    // The first match ends the search. A name such as "G723_53" ends up in configured_name while
    // name becomes "G723"; a name that holds neither text leaves configured_name untouched.
    for (const char* short_name : {"G723", "iLBC"}) {
        if (sipua_util_strcasestr(entry->name, short_name) == nullptr) continue;
        // This copy has to come before the next one, which overwrites the name it saves.
        core_util_strncpy(entry->configured_name, entry->name, sizeof entry->configured_name - 1);
        core_util_strncpy(entry->name, short_name, sizeof entry->name - 1);
        return;
    }
}

// In front of the first entry of the same media kind with a priority at least its own, else
// at the end.
void insert_codec(sipua_codec_entry_t* head, sipua_codec_entry_t* entry) {
    // The head is only an anchor and its own fields are not compared, so an empty list and an
    // insertion at the front need no special case. Priorities 1 and 3 followed by a 2 of the same
    // kind give 1, 2, 3. On equal priorities the later entry goes in front of the earlier one.
    sipua_codec_entry_t* before = head;
    while (before->next != nullptr &&
           !(before->next->media_kind == entry->media_kind && before->next->priority >= entry->priority))
        before = before->next;
    entry->next = before->next;
    before->next = entry;
}

// One row of the table below: the key, the value used when the key is missing, and the record
// member that receives it. A new plain integer key needs only a row.
struct int_key {
    const char* key;
    int fallback;
    // A pointer to an int member can't refer to the uint16_t fields, so listen_port and acd_status
    // are read separately with a cast.
    int LineContext::*field;
};

// The plain integer keys of section "account"; the keys with a rule of their own follow in the
// reader.
const int_key kAccountInts[] = {
    {"RedundancyType", 0, &LineContext::redundancy_type},
    {"FallbackTimeout", 120, &LineContext::fallback_timeout},
    {"RedundancyWithRegFail", 0, &LineContext::redundancy_with_reg_fail},
    {"EnableSignalEncode", 0, &LineContext::signal_encode},
    {"SIPServerType", 0, &LineContext::server_type},
    {"UnRegisterOnReboot", 0, &LineContext::unregister_on_reboot},
    {"RegisterLine", 0, &LineContext::register_line},
    {"RegisterMAC", 0, &LineContext::register_mac},
    {"SubscribeMWIExpire", 3600, &LineContext::subscribe_mwi_expire},
    {"SubscribeACDExpire", 1800, &LineContext::subscribe_acd_expire},
    {"SubscribeGCS", 0, &LineContext::subscribe_gcs},
    {"SubscribeGCSExpire", 3600, &LineContext::subscribe_gcs_expire},
    {"RegExpiresOverlap", -1, &LineContext::reg_expires_overlap},
    {"SubExpiresOverlap", -1, &LineContext::sub_expires_overlap},
    {"SubscribeCCExpire", 60, &LineContext::subscribe_cc_expire},
    {"SIPTrustCtrl", 0, &LineContext::sip_trust_ctrl},
    {"bCalleeIDbyINFO", 0, &LineContext::callee_id_by_info},
    {"FullSDPAnswer", 0, &LineContext::full_sdp_answer},
    {"EnableOutDialogBLF", 0, &LineContext::out_dialog_blf},
    {"MusicOnHoldType", 0, &LineContext::music_on_hold_type},
    {"conf-type", 0, &LineContext::conf_type},
    {"directip", 0, &LineContext::direct_ip},
    {"CIDSource", 5, &LineContext::cid_source},
    {"CPSource", 0, &LineContext::cp_source},
    {"CIDCheck", 0, &LineContext::cid_check},
    {"MWICheck", 0, &LineContext::mwi_check},
    {"EnableSRVTTLTimer", 0, &LineContext::srv_ttl_timer},
    {"CancelTimer", 180, &LineContext::cancel_timer},
    {"CIDSourcePPI", 1, &LineContext::cid_source_ppi},
    {"RegFailRetryInterval", 30, &LineContext::reg_fail_retry_interval},
    {"SubFailRetryInterval", 30, &LineContext::sub_fail_retry_interval},
    {"DnsSrvType", 0, &LineContext::dns_srv_type},
    {"NaptrBuild", 0, &LineContext::naptr_build},
    {"DnsCacheType", 1, &LineContext::dns_cache_type},
    {"StaticCachePri", 0, &LineContext::static_cache_pri},
    {"earlymedia", 0, &LineContext::early_media},
    {"BLASubscribePeriod", 300, &LineContext::bla_subscribe_period},
    {"ShareLine", 0, &LineContext::share_line},
    {"dialoginfo_callpickup", 0, &LineContext::dialoginfo_callpickup},
    {"DisableAlertInfoURL", 0, &LineContext::disable_alert_info_url},
    {"EnableZolvReg", 0, &LineContext::zolv_reg},
    {"EnableMultiDlgInBLF", 1, &LineContext::multi_dialog_blf},
    {"EnablePictureInfo", 0, &LineContext::picture_info},
    {"EnableCompactHeader", 0, &LineContext::compact_header},
    {"Force200OKwithSDP", 0, &LineContext::force_200ok_with_sdp},
    {"ReferToBrackets", 1, &LineContext::refer_to_brackets},
    {"ReferToUseContact", 0, &LineContext::refer_to_use_contact},
    {"forking", 0, &LineContext::forking},
    {"precondition", 0, &LineContext::precondition},
    {"CallIDNoIPAddr", 0, &LineContext::call_id_no_ip},
    {"CallIDType", 0, &LineContext::call_id_type},
    {"ReRegAuth", 1, &LineContext::rereg_auth},
    {"SubscribeMWIToVM", 0, &LineContext::subscribe_mwi_to_vm},
    {"EnableRFC4475", 0, &LineContext::rfc4475},
    {"bPCMANEGVAD", 0, &LineContext::pcma_neg_vad},
    {"AnonymousCall", 0, &LineContext::anonymous_call},
    {"RejectAnonymousCall", 0, &LineContext::reject_anonymous_call},
    {"EnableSessionTimer", 0, &LineContext::session_timer},
    {"SessionExpires", 3600, &LineContext::session_expires},
    {"SessionRefresher", 0, &LineContext::session_refresher},
    {"SessionMinSE", 90, &LineContext::session_min_se},
    {"EnableUserEqualPhone", 0, &LineContext::user_equal_phone},
    {"ptime", 0, &LineContext::ptime},
    {"DeactiveRetryRegister", 1, &LineContext::deactive_retry_register},
    {"srtp_encryption", 0, &LineContext::srtp_encryption},
    {"srtp_encryption_algorithm", 0, &LineContext::srtp_algorithm},
    {"InitRegisterAuth", 0, &LineContext::init_register_auth},
    {"EnableHoteling", 0, &LineContext::hoteling},
    {"EnableBroadworksCallpark", 0, &LineContext::broadworks_callpark},
    {"ReferEventHeader", 1, &LineContext::refer_event_header},
    {"AllowCallerRefreshRemoteID", 1, &LineContext::allow_caller_refresh_remote_id},
    {"UnregSendNotifyDeactive", 0, &LineContext::unreg_send_notify_deactive},
    {"BlfNotifyParseType", 0, &LineContext::blf_notify_parse_type},
    {"UseLocalCodecPriority", 0, &LineContext::local_codec_priority},
    {"InternalMessageSync", 1, &LineContext::internal_message_sync},
    {"srtp_offer", 0, &LineContext::srtp_offer},
    {"MWIParseTerminated", 0, &LineContext::mwi_parse_terminated},
};

// Fills the fields from section "account" and then corrects those that depend on each other. The
// outbound and registrar hosts are left to the server readers, although some of their keys stand
// in the same section.
void read_account_keys(_HPROFILE_* file, LineContext* line) {
    const char* const section = "account";
    read_text(file, section, "DisplayName", line->display_name);
    read_text(file, section, "UserName", line->user_name);
    read_text(file, section, "AuthName", line->auth_name);
    read_text(file, section, "password", line->password);
    read_text(file, section, "conf-uri", line->conf_uri);
    read_text(file, section, "SignalEncodeKey", line->signal_encode_key);
    read_text(file, section, "proxy-require", line->proxy_require);
    read_text(file, section, "MusicServerUri", line->music_server_uri);
    read_text(file, section, "BLANumber", line->bla_number);
    read_text(file, section, "VoiceMail", line->voice_mail);
    // The table has to be read before the lines below, which use precondition, early_media,
    // srtp_algorithm and the two session fields.
    for (const int_key& key : kAccountInts) line->*key.field = profileGetInt(file, section, key.key, key.fallback);

    line->acd_status = static_cast<uint16_t>(profileGetInt(file, section, "ACDStatus", 0));
    line->listen_port = static_cast<uint16_t>(profileGetInt(file, section, "SIPListenPort", CORE_SIP_DEFAULT_PORT));
    // The value is stored twice because read_outbound_proxies may clear use_outbound when no proxy
    // host is found, while use_outbound_configured keeps what the file said.
    line->use_outbound_configured = profileGetInt(file, section, "UseOutboundProxy", 0);
    line->use_outbound = line->use_outbound_configured;
    line->cid_source_privacy = read_with_fallback(file, section, "CIDSourcePRIVACY", "CIDSourcePRIACY", 1);
    line->subscribe_register = read_with_fallback(file, section, "SubscribeRegister", "SubsribeRegister", 0);
    line->subscribe_mwi = read_with_fallback(file, section, "SubscribeMWI", "SubsribeMWI", 0);
    // Preconditions and early media need reliable provisional responses.
    line->rel_100 = (line->precondition != 0 || line->early_media != 0) ? 1 : profileGetInt(file, section, "Enable 100Rel", 0);
    // A number above 2 falls back to 0, the same value a missing key gives.
    if (line->srtp_algorithm > 2) line->srtp_algorithm = 0;
    // The minimum is corrected first because the expiry is then compared with it. SessionMinSE 60
    // and SessionExpires 80 become 90 and 90; in the opposite order the expiry would stay at 80,
    // below the final minimum.
    if (line->session_min_se < 90) line->session_min_se = 90;
    if (line->session_expires < line->session_min_se) line->session_expires = line->session_min_se;
}

// The registrar keys in their reading order, from a "sipserver<n>" section or from "account".
struct registrar_keys {
    // The four names differ between the two layouts, for example "server" against "SIPServerHost".
    // The failback and retry keys have the same names in both, so read_registrar spells them out
    // itself.
    const char* host;
    const char* port;
    const char* expires;
    const char* transport;
};

// Fills one registrar slot from either layout. The address kind and address family of the entry
// are not set here.
void read_registrar(_HPROFILE_* file, const char* section, const registrar_keys& keys, sipua_server_entry_t* entry) {
    read_text(file, section, keys.host, entry->host);
    entry->port = profileGetInt(file, section, keys.port, CORE_SIP_DEFAULT_PORT);
    entry->expires = profileGetInt(file, section, keys.expires, 3600);
    entry->transport = profileGetInt(file, section, keys.transport, 0);
    entry->failback_mode = profileGetInt(file, section, "FailbackMode", 0);
    entry->retry_count = profileGetInt(file, section, "RetryCounts", 2);
    entry->failback_timeout = profileGetInt(file, section, "FailBackTimeOut", 3600);
    entry->reregister = profileGetInt(file, section, "ReRegisterOn", 0);
}

// Packs the configured proxies to the front of outbounds, then copies the first two into the
// separate outbound fields of the record. It expects use_outbound to be set already, and
// read_registrars depends on what it leaves behind.
void read_outbound_proxies(_HPROFILE_* file, LineContext* line) {
    int filled = 0;
    for (int n = 1; n <= SIPUA_OUTBOUND_ENTRIES; ++n) {
        char section[32];
        std::snprintf(section, sizeof section, "outboundProxy%d", n);
        // filled never exceeds n - 1, so the index stays inside the array. A section without a
        // server does not advance it, and the next section reuses the slot: with only
        // "outboundProxy2" set, its host lands in outbounds[0]. Slot 1 is then not written, so the
        // record has to arrive with empty hosts.
        sipua_server_entry_t& entry = line->outbounds[filled];
        read_text(file, section, "server", entry.host);
        if (entry.host[0] == '\0') continue;
        entry.port = profileGetInt(file, section, "port", CORE_SIP_DEFAULT_PORT);
        ++filled;
    }
    // The "account" keys count only when no numbered section names a server; the two layouts are
    // never mixed. Unlike the loop, this branch writes both slots, even with empty hosts.
    if (filled == 0) {
        read_text(file, "account", "OutboundHost", line->outbounds[0].host);
        read_text(file, "account", "BakOutboundHost", line->outbounds[1].host);
        line->outbounds[0].port = profileGetInt(file, "account", "OutboundPort", CORE_SIP_DEFAULT_PORT);
        line->outbounds[1].port = profileGetInt(file, "account", "BakOutboundPort", CORE_SIP_DEFAULT_PORT);
    }
    const sipua_server_entry_t& primary = line->outbounds[0];
    const sipua_server_entry_t& backup = line->outbounds[1];
    // Without a primary host the proxy is switched off and the outbound fields stay as they were.
    // A backup host alone is not promoted. Only the value 1 is cleared; other values of
    // use_outbound remain.
    if (primary.host[0] == '\0') {
        if (line->use_outbound == 1) line->use_outbound = 0;
        return;
    }
    core_util_strncpy(line->outbound_host, primary.host, sizeof line->outbound_host - 1);
    line->outbound_port = static_cast<uint16_t>(primary.port);
    core_util_strncpy(line->outbound_copy_host, primary.host, sizeof line->outbound_copy_host - 1);
    line->outbound_copy_port = static_cast<uint16_t>(primary.port);
    // The backup fields are written only for a host that exists, otherwise they keep their earlier
    // content.
    if (backup.host[0] != '\0') {
        core_util_strncpy(line->backup_outbound_host, backup.host, sizeof line->backup_outbound_host - 1);
        line->backup_outbound_port = static_cast<uint16_t>(backup.port);
    }
}

// Packs the registrars to the front of the array and makes the first one the current server. It
// must run after read_outbound_proxies, because the fallback below reads use_outbound and the
// outbound hosts.
void read_registrars(_HPROFILE_* file, LineContext* line) {
    int filled = 0;
    for (int n = 1; n <= SIPUA_REGISTRAR_ENTRIES; ++n) {
        char section[32];
        std::snprintf(section, sizeof section, "sipserver%d", n);
        sipua_server_entry_t& entry = line->registrars[filled];
        read_text(file, section, "server", entry.host);
        if (entry.host[0] == '\0') continue;
        read_registrar(file, section, {"server", "port", "expires", "transport"}, &entry);
        ++filled;
    }
    sipua_server_entry_t& first = line->registrars[0];
    // With no numbered section filled, slot 0 is read from the "account" keys. If the host there
    // is empty too, the proxy host may take its place, while port, expiry and transport stay as
    // just read.
    if (filled == 0) {
        read_registrar(file, "account", {"SIPServerHost", "SIPServerPort", "Expire", "Transport"}, &first);
        // Without a registrar the outbound proxy serves as one, unless its host begins with '0'.
        if (first.host[0] == '\0' && line->use_outbound == 1) {
            const char* host = line->outbound_host[0] != '0' ? line->outbound_host
                               : line->backup_outbound_host[0] != '0' ? line->backup_outbound_host
                                                                       : nullptr;
            if (host != nullptr) core_util_strncpy(first.host, host, sizeof first.host - 1);
        }
    }
    // An account without any server host is switched off and its current server fields are not
    // touched. This reader only clears active and never sets it to 1, so the caller has to set it
    // beforehand.
    if (first.host[0] == '\0') {
        line->active = 0;
        return;
    }
    // The current server lives in fields of its own beside the registrar array, so a later change
    // of slot 0 does not reach them.
    core_util_strncpy(line->server_host, first.host, sizeof line->server_host - 1);
    line->server_port = static_cast<uint16_t>(first.port);
    line->server_expires = first.expires;
    line->transport = first.transport;
}

}  // namespace

// The closing slash is required: sipua_cfg_load_account appends the file name directly to this
// text.
const char* sipua_cfg_account_file_dir() { return "/config/user/voip/"; }

// Reads section "Audio<number>" into an entry supplied by the caller. A section that does not
// exist is no error: enabled comes out as 0, and the list reader uses that to drop the entry.
int sipua_cfg_read_codec_entry(_HPROFILE_* file, const char* path, int number, sipua_codec_entry_t* entry) {
    return with_file(file, path, entry, reader_t::goc, [&](_HPROFILE_* f) {
        char section[32];
        std::snprintf(section, sizeof section, "Audio%d", number);
        entry->enabled = profileGetInt(f, section, "enable", 0);
        entry->payload_type = profileGetInt(f, section, "rtpmap", 0);
        entry->priority = profileGetInt(f, section, "priority", 0);
        entry->rate = profileGetInt(f, section, "rate", 0);
        read_text(f, section, "para", entry->parameters);
        read_text(f, section, "PayloadType", entry->name);
        entry->flag = 1;
        entry->media_kind = 0;
        // Has to follow the reading of name, which it inspects and may replace.
        shorten_codec_name(entry);
        // A missing rate and a rate written as 0 both become 8000 Hz.
        if (entry->rate == 0) entry->rate = 8000;
        return 0;
    });
}

// Adds the enabled codecs to the list behind head, sorted by insert_codec. The list is not emptied
// first, so head->next must be null or the start of a valid list on entry.
int sipua_cfg_read_codec_list(_HPROFILE_* file, const char* path, sipua_codec_entry_t* head) {
    return with_file(file, path, head, reader_t::gcsi, [&](_HPROFILE_* f) -> int {
        // The sections are numbered from 0, so "Audio0" to "Audio19" are tried, and gaps in the
        // numbering do no harm.
        for (int n = 0; n < kCodecSections; ++n) {
            auto* entry = static_cast<sipua_codec_entry_t*>(core_util_malloc(sizeof(sipua_codec_entry_t)));
            if (entry == nullptr) {
                // The caller gets no partial list: everything behind the head is freed, including
                // entries that were there before this call.
                sipua_cfg_codec_list_free(head);
                return CORE_UNDEFINED_ERROR;
            }
            // The section reader does not set configured_name for a name it leaves unshortened, so
            // the cleared memory is what makes that field read as empty.
            std::memset(entry, 0, sizeof *entry);
            // The result can be ignored because the handle and the entry are both non-null here,
            // and the section reader fails only on missing arguments or an unopened file.
            sipua_cfg_read_codec_entry(f, nullptr, n, entry);
            if (entry->enabled == 0)
                core_util_free(entry);
            else
                insert_codec(head, entry);
        }
        return 0;
    });
}

int sipua_cfg_codec_list_free(sipua_codec_entry_t* head) {
    if (head == nullptr) {
        log_param_error(reader_t::cf);
        return CORE_UNDEFINED_ERROR;
    }
    while (head->next != nullptr) {
        // The following entry is fetched before the current one is freed, since its link lies in
        // the memory being released. At the end head->next is null, so the list can be filled or
        // freed again.
        sipua_codec_entry_t* next = head->next->next;
        core_util_free(head->next);
        head->next = next;
    }
    return 0;
}

// Has to run before sipua_cfg_read_servers on the same record, which takes use_outbound from here.
int sipua_cfg_read_account(_HPROFILE_* file, const char* path, LineContext* line) {
    return with_file(file, path, line, reader_t::gasi, [&](_HPROFILE_* f) {
        read_account_keys(f, line);
        return 0;
    });
}

int sipua_cfg_read_servers(_HPROFILE_* file, const char* path, LineContext* line) {
    return with_file(file, path, line, reader_t::gasi, [&](_HPROFILE_* f) {
        // The proxies come first because the registrar step may borrow their host.
        read_outbound_proxies(f, line);
        read_registrars(f, line);
        return 0;
    });
}

int sipua_cfg_read_blf(_HPROFILE_* file, const char* path, sipua_blf_settings_t* blf) {
    return with_file(file, path, blf, reader_t::gbsi, [&](_HPROFILE_* f) {
        blf->period = profileGetInt(f, "blf", "SubscribePeriod", 1800);
        // A period below 30 is replaced by the default rather than raised to the limit: 29 becomes
        // 1800, while 30 stays 30.
        if (blf->period < 30) blf->period = 1800;
        blf->event = profileGetInt(f, "blf", "SubscribeEvent", 0);
        blf->oem_type = profileGetInt(f, "blf", "BLFOEMType", 0);
        read_text(f, "blf", "BLFList_URI", blf->list_uri);
        return 0;
    });
}

// Unlike the NAT and timer readers, this one stores the numbers as read, without applying limits.
int sipua_cfg_read_dtmf(_HPROFILE_* file, const char* path, sipua_dtmf_settings_t* dtmf) {
    return with_file(file, path, dtmf, reader_t::gdsi, [&](_HPROFILE_* f) {
        dtmf->inband_transfer = profileGetInt(f, "DTMF", "DTMFInbandTransfer", 1);
        dtmf->payload = profileGetInt(f, "DTMF", "DTMFPayload", 101);
        dtmf->tone_length = profileGetInt(f, "DTMF", "DTMFToneLen", 300);
        dtmf->inband_volume = profileGetInt(f, "DTMF", "InbandDtmfVolume", 0);
        dtmf->info_type = profileGetInt(f, "DTMF", "InfoType", 0);
        dtmf->info_type_oem = profileGetInt(f, "DTMF", "InfoTypeOEM", 0);
        return 0;
    });
}

int sipua_cfg_read_nat(_HPROFILE_* file, const char* path, sipua_nat_settings_t* nat) {
    return with_file(file, path, nat, reader_t::gnsi, [&](_HPROFILE_* f) {
        nat->keepalive_type = profileGetInt(f, "NAT", "EnableUDPUpdate", 0);
        nat->stun_port = static_cast<uint16_t>(profileGetInt(f, "NAT", "STUNPort", 3478));
        nat->rport = profileGetInt(f, "NAT", "rport", 0);
        nat->traversal = profileGetInt(f, "NAT", "NATTraversal", 0);
        int seconds = profileGetInt(f, "NAT", "UDPUpdateTime", 30);
        // Values below 1 give 0, and 1 to 14 are raised to 15, so a nonzero interval is at least
        // 15000 ms. The default 30 gives 30000. A setting of 3000000 is cut to 2147483 seconds,
        // whose 2147483000 ms still fit a 32-bit int.
        if (seconds < 1)
            seconds = 0;
        else if (seconds < 15)
            seconds = 15;
        else if (seconds > INT_MAX / 1000)
            seconds = INT_MAX / 1000;  // the interval in ms must stay an int
        nat->keepalive_interval_ms = seconds * 1000;
        read_text(f, "NAT", "STUNServer", nat->stun_server);
        return 0;
    });
}

// The file gives these values in seconds, possibly with a fraction, and the record holds
// milliseconds. Missing keys give 500, 4000 and 5000 ms. Each timer is limited on its own, without
// regard to the other two.
int sipua_cfg_read_timers(_HPROFILE_* file, const char* path, sipua_timer_settings_t* timers) {
    return with_file(file, path, timers, reader_t::gasi, [&](_HPROFILE_* f) {
        timers->t1 = read_milliseconds(f, "default_t1", "0.5", 250, 10000);
        timers->t2 = read_milliseconds(f, "default_t2", "4", 2000, 40000);
        timers->t4 = read_milliseconds(f, "default_t4", "5", 2500, 60000);
        return 0;
    });
}

int sipua_cfg_read_sms(_HPROFILE_* file, const char* path, sipua_sms_settings_t* sms) {
    return with_file(file, path, sms, reader_t::gssi, [&](_HPROFILE_* f) {
        sms->server_type = profileGetInt(f, "SMS", "ServerType", 0);
        read_text(f, "SMS", "SMSServer", sms->server);
        return 0;
    });
}

int sipua_cfg_load_account(int index, LineContext* line) {
    if (index < 0 || line == nullptr) {
        log_param_error(reader_t::lac);
        return CORE_UNDEFINED_ERROR;
    }
    // The directory has 18 characters, and "sipAccount", at most ten digits and ".cfg" add 24, so
    // the path fits with ample room.
    char path[256];
    std::snprintf(path, sizeof path, "%ssipAccount%d.cfg", sipua_cfg_account_file_dir(), index);
    _HPROFILE_* file = profileOpen(path);
    // An account without a file counts as success, and the record keeps the values it had, so the
    // caller has to put its defaults there first.
    if (file == nullptr) return 0;
    // A failure here does not stop the other sections from being read. With an open handle and
    // members of line as destinations, running out of memory for a codec entry is the one failure
    // these readers can report.
    int result = sipua_cfg_read_codec_list(file, nullptr, &line->codecs);
    result += sipua_cfg_read_account(file, nullptr, line);
    // Depends on the account keys read just before, so these two calls can't change places.
    result += sipua_cfg_read_servers(file, nullptr, line);
    result += sipua_cfg_read_blf(file, nullptr, &line->blf);
    result += sipua_cfg_read_dtmf(file, nullptr, &line->dtmf);
    result += sipua_cfg_read_nat(file, nullptr, &line->nat);
    result += sipua_cfg_read_timers(file, nullptr, &line->timers);
    result += sipua_cfg_read_sms(file, nullptr, &line->sms);
    profileClose(file);
    // The sum is 0 only when no reader failed, so callers should compare it with 0 rather than
    // with one particular error code.
    return result;
}
