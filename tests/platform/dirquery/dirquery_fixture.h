#pragma once
// The wrapper's tests: a root of their own, the calls of one whole search, and the lines logged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dirquery.h"
#include "dirqueryx.h"
#include "support/phone_root.h"

namespace dirquery_test {

struct Record {
    std::string name;
    std::string number;
    bool operator==(const Record& other) const { return name == other.name && number == other.number; }
};

inline void PrintTo(const Record& record, std::ostream* out) { *out << "{" << record.name << ", " << record.number << "}"; }

// What one search through the five calls gave.
struct Search {
    int bind = -1;  // trelvik_ldap_bind's result
    bool started = false;
    bool arrived = false;
    std::vector<Record> records;
};

class WrapperTest : public ::testing::Test {
protected:
    void TearDown() override {
        dirqueryx_set_script(nullptr);
        EXPECT_EQ(dirqueryx_open_sessions(), 0);
    }

    // Binds, searches `key`, waits at most `timeout` for the result and unbinds.
    static Search search(const char* key, timeval timeout = {15, 0}) {
        Search done;
        trelvik_ldap_handle handle = nullptr;
        done.bind = trelvik_ldap_bind(&handle);
        EXPECT_EQ(done.bind == 0, handle != nullptr);
        if (!handle) return done;
        int msgid = 0;
        done.started = trelvik_ldap_search(&handle, &msgid, key) != 0;
        trelvik_ldap_entry* chain = nullptr;
        if (done.started) done.arrived = trelvik_ldap_result(&handle, msgid, &timeout, &chain) != 0;
        if (!done.arrived) {
            EXPECT_EQ(chain, nullptr);
        }
        for (const trelvik_ldap_entry* record = chain; record; record = record->next)
            done.records.push_back({record->name, record->number});
        trelvik_ldap_memfree(chain);
        EXPECT_EQ(trelvik_ldap_ubind(&handle), 0);
        EXPECT_EQ(handle, nullptr);
        return done;
    }

    support::PhoneRoot root_;
};

}  // namespace dirquery_test
