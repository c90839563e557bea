// The id generator.
#include "IdGenerator.h"

namespace NS_DIRECTORY {

// Counts ids upward from a settable point: after SetBegin(41), GenId returns 42.
int CRIdGenerator::SetBegin(int last) {
    m_nLast = last;
    return m_nLast;
}

int CRIdGenerator::GenId() {
    // Added as unsigned because signed overflow is undefined.
    m_nLast = static_cast<int>(static_cast<unsigned>(m_nLast) + 1u);
    return m_nLast;
}

}  // namespace NS_DIRECTORY
