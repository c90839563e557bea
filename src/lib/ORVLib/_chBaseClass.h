#pragma once
// Inline parts of the file, XML-node, shared-object and rectangle classes of the base library.

#include <cstddef>

#include "ORVLib/_chString.h"
#include "orv_templates/orv_base_classes.h"
#include "orv_trace.h"

namespace ORV_FileHelper {

class iniFile : public iniObjList {
public:
    ORV_StringHelper::chReferenceStringT<char> m_strFileName;  // used by the base library's members
};

class iniDocument : public iniObjList {};

class chPathNameA {
public:
    // Shares other's path text.
    chPathNameA& operator=(const chPathNameA& other) {
        m_strPathName = other.m_strPathName;
        return *this;
    }

    ORV_StringHelper::chReferenceStringT<char> m_strPathName;
};

template <class Base>
class simpTreeNode : public Base {
public:
    // The next sibling: the node holding the member that the sibling link points at.
    simpTreeNode* get_pNext() const {
        ORV_ChainHelper::pointer_chain_pNext* link = this->m_vSiblingChain.get_pNext();
        if (link == nullptr) return nullptr;
        char* member = reinterpret_cast<char*>(link);
        return static_cast<simpTreeNode*>(reinterpret_cast<Base*>(member - offsetof(Base, m_vSiblingChain)));
    }
};

}  // namespace ORV_FileHelper

namespace ORV_BaseHelper {

constexpr const char kBaseClassFile[] = "ORVLib/_chBaseClass";

// Frame of an object shared between processes (in a mapped file, under a named mutex).
template <class Object, class MapFile, class Mutex>
class ipcObjectFrame {
public:
    Object* getObject() const {
        orvErrorMessage(m_pIPCObject != nullptr, kBaseClassFile, 530, "m_pIPCObject != NULL");
        return m_pIPCObject;
    }

    Object* m_pIPCObject = nullptr;
};

class chRect {
public:
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

}  // namespace ORV_BaseHelper
