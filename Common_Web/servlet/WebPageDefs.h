#pragma once
// Names the pages share: the phone application's queue and messages, the settings areas, the
// template folder and the notice page.
#include "orv_msg.h"

// The phone application's main queue.
constexpr const char* kPhoneThread = "app_ziRazod";

// Synchronous; wParam 0, lParam 1. The reply is 0 while a call is in progress.
constexpr MSGID PHONE_MSG_GETWORKSTATUS = 0x30007;
// Synchronous; wParam the account index, lParam 0. The reply is the account's line state, -1
// when there is no such account.
constexpr MSGID PHONE_MSG_GET_ACCOUNT_STATE = 0x30006;
// wParam and lParam as the caller says, the number (with its null character) as extra data.
constexpr MSGID PHONE_MSG_MAKE_CALL = 0xA0002;
// A page stored settings: wParam the settings area (ST_*), lParam as the page says.
constexpr MSGID BROAD_MSG_CONFIG_CHANGE = 0x10007;
// Asks the phone application to restart: wParam 2 a plain reboot, 4 after a certificate change,
// 0 after a configuration import; lParam 0.
constexpr MSGID BROAD_MSG_SPHONE_REBOOT = 0x10101;
// A configuration import is about to replace files (sent to the phone application and awaited).
constexpr MSGID BROAD_MSG_IMPORT_CONFIG = 0x1000F;

// Settings areas of BROAD_MSG_CONFIG_CHANGE.
constexpr WPARAM ST_DSSKEY = 2;
constexpr WPARAM ST_ACCOUNT = 3;
constexpr WPARAM ST_NETWORK = 9;
constexpr WPARAM ST_ACCOUNT_RING = 13;
constexpr WPARAM ST_DATETIME = 22;
// lParam 0 the clock was set by hand, 1 it follows the time servers, 2 a display format changed.
constexpr WPARAM ST_TIME_FORMAT = 27;

constexpr const char* kTemplateFolder = "/phone/www/WEB-INFO/template/";
// The notice page: one variable, "noticeLabel" = mode "$" page "$" text.
constexpr const char* kNoticeTemplate = "/phone/www/WEB-INFO/template/notice.htm";
// The placeholder a page shows for a stored secret; posted back, it leaves the secret as it is.
constexpr const char* kSecretPlaceholder = "********";
