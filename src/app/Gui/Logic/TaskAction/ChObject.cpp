// Reference counting of the job system's objects.
#include "ChObject.h"

#include <cinttypes>

#include "TaskActionLog.h"

namespace NS_TA {

chObject::~chObject() {
    TA_CHECK(m_nReferCount.load() == 0, "m_nReferCount == 0");
    m_bCreatFlag.store(false);
}

int chObject::AddRef() { return m_nReferCount.fetch_add(1) + 1; }

int chObject::Release() {
    // The test below uses the value from this thread's own subtraction, so of several threads
    // releasing at once just one sees 0 and deletes.
    const int32_t count = m_nReferCount.fetch_sub(1) - 1;
    if (count == 0 && m_bCreatFlag.load()) {
        TA_LOG(LOGSINK_NORMAL, "chObject, delete object 0x%" PRIxPTR "\n", reinterpret_cast<uintptr_t>(this));
        delete this;
        return 0;
    }
    // Uses the address and the local count but no members, since another thread's Release may have
    // deleted the object by now.
    TA_LOG(LOGSINK_NORMAL, "chObject, try to release 0x%" PRIxPTR ", refer count is %d\n",
           reinterpret_cast<uintptr_t>(this), static_cast<int>(count));
    return count;
}

chReferObject::chReferObject(chObject* object) : m_pObject(object) {
    if (m_pObject) m_pObject->AddRef();
}

// The copy takes a reference of its own, so both holders can release independently.
chReferObject::chReferObject(const chReferObject& other) : chReferObject(other.m_pObject) {}

chReferObject::~chReferObject() {
    if (m_pObject) m_pObject->Release();
}

}  // namespace NS_TA
