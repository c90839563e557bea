#pragma once
// The phone's unlock PIN: kept only as its enciphered text (the web users' password hash, the
// salt taken from the text stored before), "Unlock_PIN" of [Phone_Lock] in /config/user/user.ini.

// Stores the PIN's enciphered text; false when it could not be made or written.
bool StoreUnlockPin(const char* pin);
