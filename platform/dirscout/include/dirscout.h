#pragma once
// The LDAP directory logic. So far its start and end, which do nothing but being recorded in the
// stand-ins' journal (component "dirscout").

void Ldap_Init();
void Ldap_Final();
