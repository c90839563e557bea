// Fixture of the busy-lamp tests.
#include "blf_fixture.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "stack/context/ecore_events.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_util.h"
#include "ua/sub/sipua_blf_api.h"

namespace blf_test {

// Gives the busy-lamp tests their key table, their NOTIFY events and a view of the results. A test
// installs keys, builds an event with notify(), passes it to deliver(), then reads the table
// through status() or the phone's messages through posted(). The constructor sets the account's
// BLF period to 1800 and puts a file in /tmp under the test root.
BlfTest::BlfTest() {
    line_->blf.period = 1800;
    root_.write("/tmp/.keep", "");
}

void BlfTest::keys(const std::vector<key_t>& wanted) {
    PhoneContext* phone = sipua_phone_context_get();
    ASSERT_NE(phone, nullptr);
    sipua_key_table_t* table = nullptr;
    ASSERT_EQ(sipua_cfg_key_table_create(&table), 0);
    for (const key_t& k : wanted) {
        table->entries[k.position].line = k.line;
        table->entries[k.position].type = k.type;
        // The table gets its own copy of the value, since the strings in wanted belong to the
        // caller.
        table->entries[k.position].value = strdup(k.value.c_str());
    }
    // The pointer is swapped under the global lock. The old table is freed after unlocking, when
    // the phone context no longer refers to it.
    sipua_util_global_lock(__FILE__, __LINE__);
    sipua_key_table_t* old = phone->key_table;
    phone->key_table = table;
    sipua_util_global_unlock();
    sipua_cfg_key_table_free(old);
}

unsigned char BlfTest::status(int position) const {
    return sipua_phone_context_get()->key_table->status.status[position];
}

const char* BlfTest::pickup_call_id(int position) const {
    const char* text = sipua_phone_context_get()->key_table->entries[position].pickup_call_id;
    // Null becomes "" so that string comparisons work on a key without a pickup Call-ID.
    return text != nullptr ? text : "";
}

ecore_event_t* BlfTest::notify(const std::string& content_type, const std::string& body, const std::string& from,
                               int state, const std::string& extra) {
    // An empty content type adds no header. Text in extra must end its own lines with CRLF.
    std::string text = notify_text("dialog", (content_type.empty() ? "" : "Content-Type: " + content_type + "\r\n") + extra,
                                   body);
    // Relies on notify_text() writing exactly this From; otherwise replace() throws.
    text.replace(text.find("From: <sip:bob@192.0.2.5>"), std::strlen("From: <sip:bob@192.0.2.5>"), "From: " + from);
    ecore_event_t* made = event(ECORE_SUBSCRIPTION_NOTIFY, text);
    EXPECT_NE(made->request, nullptr) << text;
    made->subscription_state = state;
    return made;
}

void BlfTest::deliver(ecore_event_t* event) {
    // State goes first, then body. The event is gone afterwards.
    sipua_blf_on_notify_state(event);
    sipua_blf_on_notify_body(event);
    ecore_event_free(event);
}

std::string BlfTest::body(const std::string& name) {
    std::ifstream in(std::string(BLF_BODIES) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<support::QueueMessage> BlfTest::posted(MSGID id) {
    std::vector<support::QueueMessage> found;
    for (const support::QueueMessage& message : phone_messages())
        if (message.id == id) found.push_back(message);
    return found;
}

}  // namespace blf_test
