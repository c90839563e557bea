#pragma once
// Points the configuration store's LDAP keys at a test directory server. Header only: a test that
// includes it links knobstore.
#include <string>

#include "knobstore.h"
#include "support/slapd_directory.h"

namespace support {

// Host, port and base of the directory; the reader account as bind user when `as_reader` is
// set, else an anonymous bind.
inline void use_directory(const SlapdDirectory& directory, bool as_reader = false) {
    configParser_SetConfigString("LDAPhost", directory.address().c_str());
    configParser_SetConfigInt("LDAPport", directory.port());
    configParser_SetConfigString("LDAPbase", directory.base().c_str());
    configParser_SetConfigString("LDAPuser", as_reader ? directory.reader_dn().c_str() : "");
    configParser_SetConfigString("LDAPpswd", as_reader ? directory.reader_password().c_str() : "");
}

}  // namespace support
