#pragma once
// Flat functions and key classes of the programmable keys for the other libraries.

// The type of a programmable key.
enum DssKey_Type : int;

// A programmable key.
class CDssKey {
public:
    virtual ~CDssKey() = default;
};

// A key that binds to call sessions (line, busy-lamp field, meet-me conference and the like).
class CDssKeyBindSession : public CDssKey {};

// A line key.
class CDssKeyLine : public CDssKeyBindSession {
public:
    // The account id the line key is bound to.
    int GetRealBindAccount() const;
};

// Starts the expansion modules, the key manager and the pickup menu.
void dsskey_Init();

// The automatic busy-lamp-field list is marked as needing an update.
bool dsskey_IsNeedUpdateBlfList();
// Clears that mark and asks the SIP program for the list again; 1.
int dsskey_QueryBlfList();
