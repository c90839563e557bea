#pragma once
// Names the pages share: the phone application's queue and messages, the template folder and
// the notice page.
#include "orv_msg.h"

// The phone application's main queue.
constexpr const char* kPhoneThread = "app_ziRazod";

// Synchronous; wParam 0, lParam 1. The reply is 0 while a call is in progress.
constexpr MSGID PHONE_MSG_GETWORKSTATUS = 0x30007;
// A page stored settings: wParam the settings area (ST_*), lParam as the page says.
constexpr MSGID BROAD_MSG_CONFIG_CHANGE = 0x10007;

constexpr const char* kTemplateFolder = "/phone/www/WEB-INFO/template/";
// The notice page: one variable, "noticeLabel" = mode "$" page "$" text.
constexpr const char* kNoticeTemplate = "/phone/www/WEB-INFO/template/notice.htm";
