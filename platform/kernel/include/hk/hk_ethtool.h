/* Host kernel layer: the ethtool requests of the 2.6.27 kernel (SIOCETHTOOL with a request
 * record at the ifreq's data pointer): command numbers, bits and records, shared by drivers,
 * the core's dispatch and tests acting as the ethtool program. */
#ifndef HK_ETHTOOL_H
#define HK_ETHTOOL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Lays out the data that an ethtool request carries between a caller, the core's dispatch and a
   network driver. Each record defined here starts with a 32-bit command word, so the dispatch can
   read that word first and then choose the record's type and the operation in the driver's table.
   Replies of variable length are a fixed header followed directly by the payload, and the header's
   count tells the caller how much to read. The structures declared without a body are passed by
   pointer only, so code that includes nothing else cannot look inside them. */
struct net_device;
struct ethtool_wolinfo;
struct ethtool_eeprom;
struct ethtool_coalesce;

/* Commands. */
#define ETHTOOL_GSET 0x00000001
#define ETHTOOL_SSET 0x00000002
#define ETHTOOL_GDRVINFO 0x00000003
#define ETHTOOL_GREGS 0x00000004
#define ETHTOOL_GWOL 0x00000005
#define ETHTOOL_SWOL 0x00000006
#define ETHTOOL_GMSGLVL 0x00000007
#define ETHTOOL_SMSGLVL 0x00000008
#define ETHTOOL_NWAY_RST 0x00000009
#define ETHTOOL_GLINK 0x0000000a
#define ETHTOOL_GEEPROM 0x0000000b
#define ETHTOOL_SEEPROM 0x0000000c
/* The numbering skips 0x0d, so a table indexed by command needs an empty slot there. */
#define ETHTOOL_GCOALESCE 0x0000000e
#define ETHTOOL_SCOALESCE 0x0000000f
#define ETHTOOL_GRINGPARAM 0x00000010
#define ETHTOOL_SRINGPARAM 0x00000011
#define ETHTOOL_GPAUSEPARAM 0x00000012
#define ETHTOOL_SPAUSEPARAM 0x00000013
#define ETHTOOL_GRXCSUM 0x00000014
#define ETHTOOL_SRXCSUM 0x00000015
#define ETHTOOL_GTXCSUM 0x00000016
#define ETHTOOL_STXCSUM 0x00000017
#define ETHTOOL_GSG 0x00000018
#define ETHTOOL_SSG 0x00000019
#define ETHTOOL_TEST 0x0000001a
#define ETHTOOL_GSTRINGS 0x0000001b
#define ETHTOOL_PHYS_ID 0x0000001c
#define ETHTOOL_GSTATS 0x0000001d
#define ETHTOOL_GTSO 0x0000001e
#define ETHTOOL_STSO 0x0000001f
#define ETHTOOL_GPERMADDR 0x00000020
#define ETHTOOL_GUFO 0x00000021
#define ETHTOOL_SUFO 0x00000022
#define ETHTOOL_GGSO 0x00000023
#define ETHTOOL_SGSO 0x00000024
#define ETHTOOL_GFLAGS 0x00000025
#define ETHTOOL_SFLAGS 0x00000026
#define ETHTOOL_GPFLAGS 0x00000027
#define ETHTOOL_SPFLAGS 0x00000028
#define ETHTOOL_GRXFH 0x00000029
#define ETHTOOL_SRXFH 0x0000002a

/* Link abilities (supported) and advertised abilities share their bits. */
#define SUPPORTED_10baseT_Half (1 << 0)
#define SUPPORTED_10baseT_Full (1 << 1)
#define SUPPORTED_100baseT_Half (1 << 2)
#define SUPPORTED_100baseT_Full (1 << 3)
#define SUPPORTED_1000baseT_Half (1 << 4)
#define SUPPORTED_1000baseT_Full (1 << 5)
#define SUPPORTED_Autoneg (1 << 6)
#define SUPPORTED_TP (1 << 7)
#define SUPPORTED_AUI (1 << 8)
#define SUPPORTED_MII (1 << 9)
#define SUPPORTED_FIBRE (1 << 10)
#define SUPPORTED_BNC (1 << 11)
#define SUPPORTED_10000baseT_Full (1 << 12)
#define SUPPORTED_Pause (1 << 13)
#define SUPPORTED_Asym_Pause (1 << 14)

/* Equal bit positions let the two masks be combined directly: 100baseT_Full is 8 in both, so
   `advertising & ~supported` leaves exactly the abilities that are offered but not supported. */
#define ADVERTISED_10baseT_Half (1 << 0)
#define ADVERTISED_10baseT_Full (1 << 1)
#define ADVERTISED_100baseT_Half (1 << 2)
#define ADVERTISED_100baseT_Full (1 << 3)
#define ADVERTISED_1000baseT_Half (1 << 4)
#define ADVERTISED_1000baseT_Full (1 << 5)
#define ADVERTISED_Autoneg (1 << 6)
#define ADVERTISED_TP (1 << 7)
#define ADVERTISED_AUI (1 << 8)
#define ADVERTISED_MII (1 << 9)
#define ADVERTISED_FIBRE (1 << 10)
#define ADVERTISED_BNC (1 << 11)
#define ADVERTISED_10000baseT_Full (1 << 12)
#define ADVERTISED_Pause (1 << 13)
#define ADVERTISED_Asym_Pause (1 << 14)

/* Speeds are plain numbers in Mb/s, not an enumeration, so they can be stored in the record's
   speed field as they are. */
#define SPEED_10 10
#define SPEED_100 100
#define SPEED_1000 1000
#define DUPLEX_HALF 0x00
#define DUPLEX_FULL 0x01
#define PORT_TP 0x00
#define PORT_AUI 0x01
#define PORT_MII 0x02
#define PORT_FIBRE 0x03
#define PORT_BNC 0x04
#define XCVR_INTERNAL 0x00
#define XCVR_EXTERNAL 0x01
#define AUTONEG_DISABLE 0x00
#define AUTONEG_ENABLE 0x01

/* Link settings. */
struct ethtool_cmd {
    uint32_t cmd;
    uint32_t supported;
    uint32_t advertising;
    /* Low 16 bits of the speed; `speed_hi` holds the high 16. 1000 fits here with `speed_hi` at 0,
       while 100000 would be split into 34464 here and 1 there. */
    uint16_t speed;
    uint8_t duplex;
    uint8_t port;
    uint8_t phy_address;
    uint8_t transceiver;
    uint8_t autoneg;
    /* One byte of padding precedes this field: the three single bytes before it end at offset 19
       and a 32-bit field aligns to 20. Clear the whole record before filling it, or that byte
       carries stale memory to the caller. */
    uint32_t maxtxpkt;
    uint32_t maxrxpkt;
    uint16_t speed_hi;
    uint16_t reserved2;
    uint32_t reserved[3];
};

#define ETHTOOL_BUSINFO_LEN 32
/* The texts are fixed 32-byte arrays, so a string has room for 31 characters and its terminator;
   copies into them must be bounded. */
struct ethtool_drvinfo {
    uint32_t cmd;
    char driver[32];
    char version[32];
    char fw_version[32];
    char bus_info[ETHTOOL_BUSINFO_LEN];
    char reserved1[32];
    char reserved2[12];
    uint32_t n_priv_flags;
    /* The counts and lengths from here on let a caller size its buffers before it asks for
       statistics, test results, EEPROM contents or registers. */
    uint32_t n_stats;
    uint32_t testinfo_len;
    uint32_t eedump_len;
    uint32_t regdump_len;
};

/* A register dump: `len` bytes of data follow the record. */
struct ethtool_regs {
    uint32_t cmd;
    uint32_t version;
    uint32_t len;
    /* A zero-length array adds nothing to `sizeof`, which stays 12; a buffer for the dump
       therefore needs `sizeof` plus `len` bytes. */
    uint8_t data[0];
};

/* Shared by the requests that carry a single number or switch, such as the link state, message
   level and checksum settings. */
struct ethtool_value {
    uint32_t cmd;
    uint32_t data;
};

/* The `_max_pending` fields are the device's limits and the `_pending` fields the sizes in use; a
   change should stay within the limits that the get request reports. */
struct ethtool_ringparam {
    uint32_t cmd;
    uint32_t rx_max_pending;
    uint32_t rx_mini_max_pending;
    uint32_t rx_jumbo_max_pending;
    uint32_t tx_max_pending;
    uint32_t rx_pending;
    uint32_t rx_mini_pending;
    uint32_t rx_jumbo_pending;
    uint32_t tx_pending;
};

struct ethtool_pauseparam {
    uint32_t cmd;
    /* Separate from the link record's `autoneg`: this one says whether pause use is negotiated
       with the link partner. */
    uint32_t autoneg;
    uint32_t rx_pause;
    uint32_t tx_pause;
};

/* String sets: `len` names of ETH_GSTRING_LEN bytes follow the record. */
#define ETH_GSTRING_LEN 32
#define ETH_SS_TEST 0
#define ETH_SS_STATS 1
#define ETH_SS_PRIV_FLAGS 2

struct ethtool_gstrings {
    uint32_t cmd;
    uint32_t string_set;
    uint32_t len;
    /* Name i starts at byte 32 * i of this array, so name 2 is at offset 64, or 76 from the start
       of the record. The order must match that of the values the names describe. */
    uint8_t data[0];
};

/* A self-test: `len` results follow the record. */
#define ETH_TEST_FL_OFFLINE (1 << 0)
#define ETH_TEST_FL_FAILED (1 << 1)

struct ethtool_test {
    uint32_t cmd;
    /* Carries flags both ways: the caller sets the offline bit to allow tests that disturb
       traffic, and the driver sets the failed bit on an error. A driver should add its bit with OR
       to keep the request's. */
    uint32_t flags;
    uint32_t reserved;
    uint32_t len;
    /* The four 32-bit words before it put the 64-bit results at offset 16, aligned without
       padding. */
    uint64_t data[0];
};

/* Statistics: `n_stats` values follow the record. */
struct ethtool_stats {
    uint32_t cmd;
    uint32_t n_stats;
    /* Value i belongs to name i of the ETH_SS_STATS string set, so a driver has to fill both in
       the same order. */
    uint64_t data[0];
};

/* The operations of a device, as the 2.6.27 kernel orders them. */
struct ethtool_ops {
    /* Slots a driver leaves out of its initializer are null, so test a pointer before calling it.
       Inserting or reordering members shifts the later slots and breaks positional initializers
       and separately built drivers. */
    int (*get_settings)(struct net_device *, struct ethtool_cmd *);
    int (*set_settings)(struct net_device *, struct ethtool_cmd *);
    void (*get_drvinfo)(struct net_device *, struct ethtool_drvinfo *);
    /* Gives the byte count for the buffer that `get_regs` receives as its last argument;
       `get_regs` returns nothing and cannot report a buffer that is too small. */
    int (*get_regs_len)(struct net_device *);
    void (*get_regs)(struct net_device *, struct ethtool_regs *, void *);
    void (*get_wol)(struct net_device *, struct ethtool_wolinfo *);
    int (*set_wol)(struct net_device *, struct ethtool_wolinfo *);
    uint32_t (*get_msglevel)(struct net_device *);
    void (*set_msglevel)(struct net_device *, uint32_t);
    int (*nway_reset)(struct net_device *);
    uint32_t (*get_link)(struct net_device *);
    int (*get_eeprom_len)(struct net_device *);
    int (*get_eeprom)(struct net_device *, struct ethtool_eeprom *, uint8_t *);
    int (*set_eeprom)(struct net_device *, struct ethtool_eeprom *, uint8_t *);
    int (*get_coalesce)(struct net_device *, struct ethtool_coalesce *);
    int (*set_coalesce)(struct net_device *, struct ethtool_coalesce *);
    void (*get_ringparam)(struct net_device *, struct ethtool_ringparam *);
    int (*set_ringparam)(struct net_device *, struct ethtool_ringparam *);
    void (*get_pauseparam)(struct net_device *, struct ethtool_pauseparam *);
    int (*set_pauseparam)(struct net_device *, struct ethtool_pauseparam *);
    uint32_t (*get_rx_csum)(struct net_device *);
    int (*set_rx_csum)(struct net_device *, uint32_t);
    uint32_t (*get_tx_csum)(struct net_device *);
    int (*set_tx_csum)(struct net_device *, uint32_t);
    uint32_t (*get_sg)(struct net_device *);
    int (*set_sg)(struct net_device *, uint32_t);
    uint32_t (*get_tso)(struct net_device *);
    int (*set_tso)(struct net_device *, uint32_t);
    void (*self_test)(struct net_device *, struct ethtool_test *, uint64_t *);
    /* Receives no buffer size: the driver writes 32 bytes for each name in the set, so the buffer
       must come from the count reported for the same `stringset`. */
    void (*get_strings)(struct net_device *, uint32_t stringset, uint8_t *);
    int (*phys_id)(struct net_device *, uint32_t);
    void (*get_ethtool_stats)(struct net_device *, struct ethtool_stats *, uint64_t *);
    /* Runs before the requested operation, for instance to wake the hardware; a negative result
       stops the request. `complete` is its counterpart afterwards. */
    int (*begin)(struct net_device *);
    void (*complete)(struct net_device *);
    uint32_t (*get_ufo)(struct net_device *);
    int (*set_ufo)(struct net_device *, uint32_t);
    uint32_t (*get_flags)(struct net_device *);
    int (*set_flags)(struct net_device *, uint32_t);
    uint32_t (*get_priv_flags)(struct net_device *);
    int (*set_priv_flags)(struct net_device *, uint32_t);
    /* Takes one of the ETH_SS_ numbers and returns how many entries that set has, so one operation
       covers tests, statistics and private flags. */
    int (*get_sset_count)(struct net_device *, int);
    /* Older forms of get_sset_count for the test and statistics sets. */
    int (*self_test_count)(struct net_device *);
    int (*get_stats_count)(struct net_device *);
};

/* The core's generic UDP fragmentation offload switch. */
uint32_t hk_ethtool_op_get_ufo(struct net_device *dev);
/* Its signature matches the `set_ufo` slot, as the getter's matches `get_ufo`, so a driver can put
   both straight into its table. */
int hk_ethtool_op_set_ufo(struct net_device *dev, uint32_t data);

#ifdef __cplusplus
}
#endif

#endif
