#pragma once
// Reference-counted objects of the job system, their holder and the creation template.
#include <atomic>
#include <cstdint>

namespace NS_TA {

// A reference-counted object. The count is atomic, since a job's references are taken and dropped
// on the requester's thread and on a worker thread. An object whose creation flag is set was made
// on the heap for the job system and deletes itself when its last reference goes.
class chObject {
public:
    chObject() = default;
    chObject(const chObject&) = delete;
    chObject& operator=(const chObject&) = delete;
    // The count must be 0 here: destroying a referenced object stops the program.
    virtual ~chObject();

    // Adds 1; the new count.
    int AddRef();
    // Subtracts 1; at 0 with the creation flag set the object deletes itself and 0 is returned,
    // otherwise the new count (which may be negative; without the flag nothing is deleted).
    int Release();
    int DestroyObject() { return Release(); }
    void SetCreatFlag(bool created) { m_bCreatFlag.store(created); }

protected:
    std::atomic<int32_t> m_nReferCount{0};

private:
    std::atomic<bool> m_bCreatFlag{false};
};

// Holds one reference on an object for its own lifetime.
class chReferObject {
public:
    explicit chReferObject(chObject* object);
    chReferObject(const chReferObject& other);
    chReferObject& operator=(const chReferObject&) = delete;
    ~chReferObject();

    chObject* data() const { return m_pObject; }

private:
    chObject* m_pObject;
};

// A new heap object of class T with one reference, deleted by its last Release.
template <class T>
T* CreateObject() {
    T* object = new T;
    object->AddRef();
    object->SetCreatFlag(true);
    return object;
}

}  // namespace NS_TA
