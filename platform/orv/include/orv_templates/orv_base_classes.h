#pragma once
// Base-library classes that the inline parts of the base headers build on. Only what those
// inline parts need is declared here; the rest of each class belongs to its own area.

#include "orv_templates/orv_chain.h"

namespace ORV_FileHelper {

// The parsed lines of an ini file or document.
class iniObjList {
public:
    iniObjList();
    ~iniObjList();
    iniObjList(const iniObjList&) = delete;
    iniObjList& operator=(const iniObjList&) = delete;
};

// A node of the XML tree; its sibling link points at the sibling link of the next sibling.
struct xmlBaseNode {
    ORV_ChainHelper::pointer_chain_pNext m_vSiblingChain;
};

}  // namespace ORV_FileHelper

namespace ORV_RegistryHelper {

class regDocumentManager;  // the cached documents shared between processes

}  // namespace ORV_RegistryHelper

namespace ORV_BaseHelper {

class chMapFile;  // a mapped file
class chMutex;    // a named mutex

}  // namespace ORV_BaseHelper
