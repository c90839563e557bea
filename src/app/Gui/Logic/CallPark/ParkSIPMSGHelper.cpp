// The server's park notifications.
#include "ParkSIPMSGHelper.h"

#include <cstring>
#include <pugixml.hpp>

#include "CallParkLog.h"
#include "knobstore.h"
#include "orvmsghandler.h"

// Turns the server's park notification into a DataParkNotify record for the phone application.
// ProcessParkSIPMsg parses the XML body, updates the last known data, stores a copy in m_posted
// and posts that copy's bytes with a flag telling whether a number was found. OnNotifyDelivered
// compares the delivered bytes with the stored copies and drops the older ones. Delivery must
// therefore be reported back, or m_posted fills up and new notifications are dropped.
std::string callpark_IdentityNumber(const std::string& identity) {
    const std::size_t scheme = identity.find("sip:");
    if (scheme == std::string::npos) return identity;
    // Skips the four characters of "sip:". For "sip:2001@host" user is 4 and at is 8, so the
    // result is the 4 characters "2001".
    const std::size_t user = scheme + 4;
    const std::size_t at = identity.find('@', user);
    if (at == std::string::npos) return identity;
    return identity.substr(user, at - user);
}

void ParkSIPMSGHelper::ProcessParkSIPMsg(ORV_MsgQueueHelper::msgObject& msg) {
    if (configParser_GetConfigInt("CallParkVisualNotifySwitch") == 0 || configParser_GetConfigInt("BSFTActive") == 0)
        return;
    CALLPARK_LOG("ParkSIPMSGHelper::ProcessParkSIPMsg\n");
    // The body is of the extra-data size, with or without a final NUL.
    const char* data = static_cast<const char*>(msg.GetExtraData());
    const int size = msg.GetExtraSize();
    std::string body = data != nullptr && size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(body.data(), body.size());
    // Cut at the first NUL for the log line only; load_buffer parsed its own copy of the full
    // size.
    body.resize(std::strlen(body.c_str()));
    CALLPARK_LOG("strTest = %s\n", body.c_str());
    bool found = false;
    // A failed parse gives an empty node and is treated like a body without an identity: the
    // message is still posted, with lParam 0 and the data of the previous notification.
    const pugi::xml_node identity =
        parsed ? document.first_child().child("callpark").child("parked").child("identity") : pugi::xml_node();
    if (identity) {
        m_dataParkNotify.strDisplayName = identity.attribute("display").value();
        const std::string number = callpark_IdentityNumber(identity.child_value());
        if (number != identity.child_value()) CALLPARK_LOG("strNumber = %s\n", number.c_str());
        m_dataParkNotify.strNumber = number.c_str();
        found = !number.empty();
    }
    const int account = static_cast<int>(msg.wParam);
    CALLPARK_LOG("msg.wParam = %d,bEnable = %d\n", account, found ? 1 : 0);
    if (m_posted.size() >= kMaxPosted) {
        CALLPARK_LOG("ParkSIPMSGHelper: %d notifications undelivered, dropped\n", static_cast<int>(m_posted.size()));
        return;
    }
    // Stored before posting, because the message carries the bytes of this copy. push_back on a
    // deque leaves the other records where they are.
    m_posted.push_back(m_dataParkNotify);
    msgPostMsgToThreadEx(msgGetThreadByName(ORVX_APP_QUEUE), CALLPARK_NOTIFY, msg.wParam, found ? 1 : 0,
                         static_cast<int>(sizeof(DataParkNotify)), &m_posted.back());
}

void ParkSIPMSGHelper::OnNotifyDelivered(ORV_MsgQueueHelper::msgObject& msg) {
    if (msg.GetExtraSize() != static_cast<int>(sizeof(DataParkNotify))) return;
    // Records with equal handles share their strings: the newest of them holds them for all.
    for (std::size_t i = m_posted.size(); i-- > 0;) {
        if (std::memcmp(static_cast<const void*>(&m_posted[i]), msg.GetExtraData(), sizeof(DataParkNotify)) == 0) {
            // Drops the records before the match and keeps the match itself: a hit at index 2
            // removes 0 and 1.
            m_posted.erase(m_posted.begin(), m_posted.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}
