#pragma once
// Helpers shared by the message-library tests.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "msg/from.h"
#include "msg/header.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "msg/serializer.h"
#include "msg/util.h"
#include "msg/via.h"
#include "support/alloc_hooks.h"
#include "support/sipua_fakes.h"

namespace msgtest {

// Frees a text handed out by the library and returns it as a string ("<null>" for NULL).
inline std::string take(char* text) {
    std::string result = text == nullptr ? "<null>" : text;
    core_util_free(text);
    return result;
}

// A message parsed from text, or NULL when it does not parse.
inline core_message_t* parsed(const char* text) {
    core_message_t* message = nullptr;
    if (core_message_init(&message) != 0) return nullptr;
    if (core_message_parse(message, text, std::strlen(text)) != 0) {
        core_message_free(message);
        return nullptr;
    }
    return message;
}

// The text the serializer writes for a message ("<error>" when it fails).
inline std::string written(core_message_t* message) {
    char* text = nullptr;
    size_t length = 0;
    if (core_message_to_str(message, &text, &length) != 0) return "<error>";
    return take(text);
}

// Installs the counting hooks for the test and resets the service doubles.
class HookedTest : public ::testing::Test {
protected:
    void SetUp() override {
        support::reset_sipua_fakes();
        support::alloc_reset();
        core_util_set_allocators(support::hook_malloc, support::hook_realloc, support::hook_free);
    }
    void TearDown() override {
        core_util_set_allocators(nullptr, nullptr, nullptr);
        support::reset_sipua_fakes();
    }
};

// A hooked test with a new message, freed after the test.
class MessageTest : public HookedTest {
protected:
    void SetUp() override {
        HookedTest::SetUp();
        ASSERT_EQ(0, core_message_init(&message));
    }
    void TearDown() override {
        core_message_free(message);
        HookedTest::TearDown();
    }
    core_message_t* message = nullptr;
};

// Runs an operation with its k-th allocation failing, for k = 1, 2, ... until it runs with no
// failure; each failing run must give one of the expected codes and leave no block behind.
// The operation frees whatever it made; it returns the library's result code.
inline void expect_clean_failures(const std::function<int()>& operation, std::initializer_list<int> codes) {
    for (long k = 1;; ++k) {
        support::alloc_reset(k);
        int rc = operation();
        if (!support::alloc_failed()) {
            EXPECT_EQ(0, support::alloc_balance()) << "leak without failure";
            break;
        }
        bool expected = false;
        for (int code : codes) expected = expected || rc == code;
        EXPECT_TRUE(expected) << "allocation " << k << " gave " << rc;
        EXPECT_EQ(0, support::alloc_balance()) << "leak after failing allocation " << k;
        ASSERT_LT(k, 100000);
    }
    support::alloc_reset();
}

}  // namespace msgtest
