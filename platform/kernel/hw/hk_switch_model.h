// State of the switch model, shared by its register file and its tables.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "hk_switch.h"

namespace hk {

struct ArlBin {
    uint64_t mac_vid;
    uint32_t data;
};

struct SwitchModel {
    std::vector<uint32_t> window;  // two words per slot
    uint32_t chip[HK_SWITCH_CHIP_SIZE / 4];
    uint16_t phy[2][32];
    std::vector<hk_mdio_op> mdio_ops;
    long ready_delay_us;
    bool stuck[HK_SWITCH_UNITS];

    uint32_t vlan[HK_SWITCH_VLANS];
    uint32_t vlan_event[256][16];
    bool vlan_event_absent;

    std::vector<std::array<ArlBin, HK_SWITCH_ARL_BINS>> arl;
    int arl_forced_bucket;
    std::vector<ArlBin> search_results;  // valid entries found by the running search
    size_t search_next;
    bool search_pair_loaded;

    bool cable[2];
    std::deque<std::vector<uint8_t>> wire[2];  // frames sent out of ports 0 and 1
    size_t dropped;
};

SwitchModel& switch_model();
// Register word of page, offset and word (0 low, 1 high).
uint32_t& switch_reg(unsigned page, unsigned offset, unsigned word);

// Table side effects of register accesses; each returns true when it handled the access.
bool switch_table_write(unsigned page, unsigned offset, unsigned word, uint32_t value);
bool switch_table_read(unsigned page, unsigned offset, unsigned word, uint32_t* value);
void switch_tables_reset();

// A MAC address as the 48-bit number of MAC/VLAN words, first byte highest.
uint64_t mac_number(const uint8_t mac[6]);
// The data word of the valid entry for the address and VLAN; 0 when there is none.
uint32_t switch_arl_find(const uint8_t mac[6], unsigned vid);
void switch_path_reset();

}  // namespace hk
