#pragma once
// Base-library chain links of the list templates. A link points at the same kind of link
// in the neighbouring node; a new link is unset (none).

namespace ORV_ChainHelper {

struct pointer_chain_pNext {
    pointer_chain_pNext* get_pNext() const;
    void set_pNext(pointer_chain_pNext* pNext);

private:
    pointer_chain_pNext* m_pNext = nullptr;
};

struct pointer_chain_pPrev {
    pointer_chain_pPrev* get_pPrev() const;
    void set_pPrev(pointer_chain_pPrev* pPrev);

private:
    pointer_chain_pPrev* m_pPrev = nullptr;
};

}  // namespace ORV_ChainHelper
