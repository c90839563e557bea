// Start and end of the LDAP directory logic.
#include "dirscout.h"

#include "stubjournal.h"

void Ldap_Init() { stubjournal::record("dirscout", "Ldap_Init"); }
void Ldap_Final() { stubjournal::record("dirscout", "Ldap_Final"); }
