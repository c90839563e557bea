#pragma once
// Hands out integer ids: each one more than the last.

namespace NS_DIRECTORY {

class CRIdGenerator {
public:
    // Stores the last id handed out and returns it.
    int SetBegin(int last);
    // The last id plus one, which becomes the last id. Past the largest int it wraps to a negative
    // value, which names no id.
    int GenId();

private:
    int m_nLast = -1;
};

}  // namespace NS_DIRECTORY
