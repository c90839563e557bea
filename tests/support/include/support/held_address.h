#pragma once

namespace support {

// Inside a test namespace (netns-run): TCP connects to kAddress stay under way, their SYNs leaving
// through the veth "hold0" for a neighbour that does not exist, until make_local() gives the
// address to the loopback; the next SYN retransmission (after about a second) then meets what
// listens on its port there, or is refused. The veth and the address go with the object.
class HeldAddress {
public:
    static constexpr const char* kAddress = "10.98.0.99";

    HeldAddress();
    ~HeldAddress();
    HeldAddress(const HeldAddress&) = delete;
    HeldAddress& operator=(const HeldAddress&) = delete;

    // True when the route that holds the connects was set up.
    bool ready() const { return ready_; }
    bool make_local();

private:
    bool ready_ = false;
};

}  // namespace support
