#pragma once
// The server's park notifications: the body the SIP program forwards (0xA0044) read into a
// DataParkNotify and posted to the phone application as CALLPARK_NOTIFY.
//
// Each posted record holds its own references: the copies stay until the phone application has
// been handed a later one (OnNotifyDelivered), so a message still queued reads its own strings.
#include <cstddef>
#include <deque>
#include <string>

#include "CallParkInterface.h"

constexpr MSGID PHONE_MSG_BROADWORKS_CALLPARK_NOTIFY = 0xA0044;

class ParkSIPMSGHelper {
public:
    // Posted records kept at most; with as many undelivered a notification is dropped (logged).
    static constexpr std::size_t kMaxPosted = 64;

    void ProcessParkSIPMsg(ORV_MsgQueueHelper::msgObject& msg);
    // A CALLPARK_NOTIFY reached the phone application: the records posted before it go.
    void OnNotifyDelivered(ORV_MsgQueueHelper::msgObject& msg);

    const DataParkNotify& GetData() const { return m_dataParkNotify; }
    std::size_t PostedCount() const { return m_posted.size(); }

private:
    DataParkNotify m_dataParkNotify;  // the last notification that carried an identity
    std::deque<DataParkNotify> m_posted;
};

// The number of an identity text: after the first "sip:" up to the first "@" behind it; the whole
// text without "sip:" or without "@" behind it.
std::string callpark_IdentityNumber(const std::string& identity);
