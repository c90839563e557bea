#pragma once
// Fixture of the busy-lamp tests: the subscription fixture (account 1, alice at 192.0.2.5) with
// a key table of keys bound to chosen accounts, NOTIFY events with bodies, and the phone's view.
#include <string>
#include <vector>

#include "sub_ua_fixture.h"

namespace blf_test {

struct key_t {
    int position;
    unsigned type;
    std::string value;
    int line = 1;
};

class BlfTest : public subua::SubUaTest {
protected:
    BlfTest();

    // Replaces the phone context's key table by one holding these keys (every status byte 3).
    void keys(const std::vector<key_t>& keys);
    unsigned char status(int position) const;
    const char* pickup_call_id(int position) const;
    // A NOTIFY event of the subscription (state 2 active unless given) with that body.
    static ecore_event_t* notify(const std::string& content_type, const std::string& body,
                                 const std::string& from = "<sip:bob@192.0.2.5>", int state = 2,
                                 const std::string& extra = "");
    // Runs both busy-lamp NOTIFY handlers as the dispatch does and frees the event.
    static void deliver(ecore_event_t* event);
    // A body fixture from bodies/.
    static std::string body(const std::string& name);
    // The phone's messages of that id.
    std::vector<support::QueueMessage> posted(MSGID id);
};

}  // namespace blf_test
