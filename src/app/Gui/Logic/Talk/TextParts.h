#pragma once
// Bounded splitting of request texts that other programs send, read as the scanf patterns
// "%[^<stop>]<literal>%s" read them, without fixed buffers: the caller checks the lengths.
#include <cstddef>
#include <string>

// The first part is the run of characters up to `stop` (at least one); the second follows the
// literal, after leading white space, up to the next white space (at least one). The number of
// parts read: 0, 1 (no literal or no second part) or 2. Parts not read are left empty.
int ScanTwoParts(const std::string& text, char stop, const std::string& literal, std::string& first,
                 std::string& second);

// "sip:user@host" as "sip:%[^@]@%s" reads it, else "user@host" as "%[^@]@%s" (with `plainToo`);
// whether a form gave both parts.
bool ScanUserHost(const std::string& target, bool plainToo, std::string& user, std::string& host);
