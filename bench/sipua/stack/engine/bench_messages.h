#pragma once
// Messages of numbered transactions for the stack benchmarks.
#include "msg/records.h"

namespace benchsip {

// A message of transaction n: status 0 makes a request of the method; the Via carries the
// branch "z9hG4bK<n>" when branch is set.
core_message_t* message_of(int n, const char* method, int status, const char* cseq_method, bool branch);

}  // namespace benchsip
