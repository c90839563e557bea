#pragma once
// Flat functions of forwarding and do-not-disturb for the other libraries.

// Forgets the server's do-not-disturb report for the account; 1.
int dnd_ResetSyncStatus(int iLineId);
// Forgets the server's forward reports of all three kinds for the account.
int fwd_ResetSyncStatus(int iLineId);
