// Least form of the 200 OK resend: the send path does not exist yet, so a pass only counts
// itself. The send path replaces this file.
#include "stack/ecore_send.h"

#include <atomic>

namespace {
std::atomic<int> g_passes{0};
}

void ecore_retransmit_unacked_200ok() { ++g_passes; }

int ecore_retransmit_unacked_200ok_passes() { return g_passes.load(); }
