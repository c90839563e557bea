#pragma once
// Free helpers of the contacts directory: typed casts of remote phone book entries, the soft key
// reader, a root finder for XML documents, the network test and a number-to-text conversion.
#include <string>

#include <pugixml.hpp>

#include "ContactRemoteItems.h"

namespace NS_DIRECTORY {

// The entry as its class when it is of that kind, else null (also for null).
ContactRemoteMenu* Base2Menu(ContactRemoteItemBase* entry);
const ContactRemoteMenu* Base2Menu(const ContactRemoteItemBase* entry);
ContactRemoteUnit* Base2Unit(ContactRemoteItemBase* entry);
const ContactRemoteUnit* Base2Unit(const ContactRemoteItemBase* entry);
ContactRemoteHotKey* Base2HotKey(ContactRemoteItemBase* entry);
const ContactRemoteHotKey* Base2HotKey(const ContactRemoteItemBase* entry);

// Reads a soft key element: the texts of its "Name" and "URL" children, blanks trimmed at both
// ends; a missing child leaves the field as it was. True when the name is then not empty; false
// for a null key or an empty node.
bool ParseSoftKeyNode(ContactRemoteHotKey* hotKey, const pugi::xml_node& node);

// The first top-level node of the document whose name ends with `mask` (case significant), or an
// empty node.
pugi::xml_node FindRootNodeByMask(const pugi::xml_document& document, const std::string& mask);

// The phone's network is up (the board answers 1).
bool IsNetworkConnected();

// The decimal text of the value.
std::string IntToString(int value);

}  // namespace NS_DIRECTORY
