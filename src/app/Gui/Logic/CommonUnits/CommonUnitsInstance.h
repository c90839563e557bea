#pragma once
// The one instance of a common unit: created and initialised (MyInit) by the first Get, from
// whichever thread comes first, while any other first caller waits; later Gets cost one load.
#include <atomic>
#include <mutex>

namespace NS_CU {

template <class Unit>
class CInstanceHolder {
public:
    constexpr CInstanceHolder() = default;
    CInstanceHolder(const CInstanceHolder&) = delete;
    CInstanceHolder& operator=(const CInstanceHolder&) = delete;

    Unit* Get() {
        Unit* unit = m_unit.load(std::memory_order_acquire);
        if (unit != nullptr) return unit;
        std::lock_guard<std::mutex> lock(m_mutex);
        unit = m_unit.load(std::memory_order_relaxed);
        if (unit == nullptr) {
            unit = new Unit;
            unit->MyInit();
            m_unit.store(unit, std::memory_order_release);
        }
        return unit;
    }

    // The instance when it exists; null before the first Get and after Release.
    Unit* Peek() const { return m_unit.load(std::memory_order_acquire); }

    // Deletes the instance; the next Get creates a new one. Only while no other thread uses it.
    void Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        delete m_unit.exchange(nullptr, std::memory_order_acq_rel);
    }

private:
    std::atomic<Unit*> m_unit{nullptr};
    std::mutex m_mutex;
};

}  // namespace NS_CU
