/* Simulated hardware: the three-port switch with its register window, PHYs and tables. */
#ifndef HK_SWITCH_H
#define HK_SWITCH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Register window: page P offset O at base + P * 0x800 + O * 8 (low word, high word at + 4). */
#define HK_SWITCH_BASE 0xF3400000u
#define HK_SWITCH_WINDOW_SIZE 0x80000u
/* Chip block: status and PHY power, MDIO controller, IMP speed. */
#define HK_SWITCH_CHIP_BASE (HK_SWITCH_BASE + 0xA0000u)
#define HK_SWITCH_CHIP_SIZE 0x100u

#define HK_SWITCH_VLANS 4096
#define HK_SWITCH_ARL_BUCKETS 1024
#define HK_SWITCH_ARL_BINS 4

/* Maps the window and the chip block with a fresh state (needs the chip-control words). */
void hk_switch_install(void);

/* Register contents without side effects; `word` 0 is the low, 1 the high word of the slot. */
uint32_t hk_switch_peek(unsigned page, unsigned offset, unsigned word);
void hk_switch_poke(unsigned page, unsigned offset, unsigned word, uint32_t value);
uint32_t hk_switch_chip_peek(uint32_t offset);
void hk_switch_chip_poke(uint32_t offset, uint32_t value);

/* Bus time from the start of the switch clock to the ready bit; -1 never. Default 200 us. */
void hk_switch_set_ready_delay_us(long us);

/* Ports: link (a change latches the port's change bit), speed code (0 10, 1 100, 2 1000), duplex. */
void hk_switch_set_link(unsigned port, int up);
void hk_switch_set_speed(unsigned port, unsigned code);
void hk_switch_set_duplex(unsigned port, int full);

/* Cable of port 0 or 1: link status (latching a change), PHY register 1 bit 2 and register 17
 * bit 8 follow it, and the link partner's abilities (registers 5 and 10: 10/100 both duplexes
 * with pause, 1000BASE-T both duplexes). Unplugged at install. */
void hk_switch_set_cable(unsigned port, int plugged);

/* Wire side of ports 0 and 1. A frame sent in is forwarded by the address table or flooded (to
 * the CPU with a tag after the source address and a check sequence); frames the switch sends
 * out of a port wait there, padded to 60 bytes. */
void hk_switch_wire_send(unsigned port, const void *frame, size_t len);
#define HK_SWITCH_WIRE_KEPT 65536
size_t hk_switch_wire_count(unsigned port);
/* Takes the oldest frame sent out of the port into `buf`: its length, or -1 when none. */
long hk_switch_wire_take(unsigned port, void *buf, size_t size);
/* Frames the switch dropped: no link, port disabled, IMP off, no destination or a bad tag. */
size_t hk_switch_dropped(void);

/* Management counter of port 0, 1 or 8 at `offset` of its page 0x20 + port (both words of the
 * slot; a 32-bit counter is the low one). */
void hk_switch_set_counter(unsigned port, unsigned offset, uint64_t value);

/* Pause control (page 0x00 offset 0x28) is mirrored into the pause status (page 0x01 offset
 * 0x0A) while its override bit 23 is set. */

/* PHY register files of PHY 0 and 1 (bus addresses 0x10 and 0x11). */
uint16_t hk_switch_phy_peek(unsigned phy, unsigned reg);
void hk_switch_phy_poke(unsigned phy, unsigned reg, uint16_t value);

/* One MDIO transaction as the controller ran it. */
struct hk_mdio_op {
    unsigned command; /* the command word written */
    unsigned phy_addr; /* bus address of the PHY */
    unsigned reg;
    unsigned value; /* written, or read back */
    int write;
};
size_t hk_switch_mdio_count(void);
int hk_switch_mdio_get(size_t index, struct hk_mdio_op *out);
void hk_switch_mdio_clear(void);

/* Units whose busy bit can be made to stay set. */
enum hk_switch_unit {
    HK_SWITCH_MDIO,
    HK_SWITCH_VLAN_TABLE,
    HK_SWITCH_VLAN_EVENT,
    HK_SWITCH_VLAN_EVENT_FINAL,
    HK_SWITCH_ARL,
    HK_SWITCH_UNITS
};
void hk_switch_set_stuck(enum hk_switch_unit unit, int stuck);

/* VLAN table entry (members bits 8..0, untagged bits 17..9). */
uint32_t hk_switch_vlan_entry(unsigned vid);
void hk_switch_set_vlan_entry(unsigned vid, uint32_t entry);
/* Without the event table, page 0x34 offset 0x40 reads 0. */
void hk_switch_set_vlan_event_absent(int absent);

/* Address table: every address and VLAN hash to `bucket` (-1 restores the hash). */
void hk_switch_arl_force_bucket(int bucket);
/* Data word of the valid entry for the address and VLAN; 0 when there is none. */
uint32_t hk_switch_arl_lookup(const uint8_t mac[6], unsigned vid);
/* Valid entries in the whole table. */
size_t hk_switch_arl_entries(void);

#ifdef __cplusplus
}
#endif

#endif
