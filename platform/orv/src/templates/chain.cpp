/*
 * Plain link accessors for intrusive chains; each setter changes one side only, so callers must
 * keep both directions consistent.
 */
#include "orv_templates/orv_chain.h"

namespace ORV_ChainHelper {

pointer_chain_pNext* pointer_chain_pNext::get_pNext() const { return m_pNext; }
void pointer_chain_pNext::set_pNext(pointer_chain_pNext* pNext) { m_pNext = pNext; }

pointer_chain_pPrev* pointer_chain_pPrev::get_pPrev() const { return m_pPrev; }
void pointer_chain_pPrev::set_pPrev(pointer_chain_pPrev* pPrev) { m_pPrev = pPrev; }

}  // namespace ORV_ChainHelper
