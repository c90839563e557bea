#pragma once
// What the resend of notifications (ecore_api_least.cpp) was asked to do, for the tests.
#include <string>
#include <vector>

struct core_transaction_t;

struct ecore_api_call_t {
    std::string operation;  // function name: "ecore_notify_send_request_with_credential"
    int object_id = 0;      // notification id; 0 when none
    int dialog_id = 0;      // 0 without dialog
    core_transaction_t* transaction = nullptr;
};

std::vector<ecore_api_call_t> ecore_api_least_calls();
void ecore_api_least_reset();
// Result of the recorded operations (0 by default).
void ecore_api_least_set_result(int result);
