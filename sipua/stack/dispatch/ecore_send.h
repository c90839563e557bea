#pragma once
// The stack's send path as far as the event queue needs it.

// One pass over the 200 OK answers kept until their ACK; run under the context lock whenever
// the worker finds the event queue empty.
void ecore_retransmit_unacked_200ok();

// Passes run so far, for the tests.
int ecore_retransmit_unacked_200ok_passes();
