/* Switch layer of the Ethernet driver (ethHw_*) and the port policies built on it (bcm111xx_if_*). */
#ifndef NETPORT_BCM111XX_H
#define NETPORT_BCM111XX_H

#ifdef __KERNEL__
#include <linux/types.h>
#else
#include <stdint.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the switch layer. */
#define ETHHW_RC_SUCCESS 0
#define ETHHW_RC_PORT (-18)
#define ETHHW_RC_RANGE (-4)
#define ETHHW_RC_TIMEOUT (-9)
#define ETHHW_RC_SELECTOR (-16)
#define ETHHW_RC_NOT_CREATED (-7)
#define ETHHW_RC_CREATED (-8)
#define ETHHW_RC_FULL (-6)
#define ETHHW_RC_EMPTY (-12)
/* Refusal of the interface layer. */
#define BCM111XX_IF_RC_FAIL (-14)

/* Switch ports: the PC port, the network port, and the IMP facing the CPU. */
#define ETHHW_PORT_PC 0
#define ETHHW_PORT_NET 1
#define ETHHW_PORT_IMP 8
#define ETHHW_PORTMAP_ALL 0x103

#define ETHHW_VLAN_MAX 4095
#define ETHHW_VLAN_PUBLIC 4095

/* MDIO flags: bit 31 addresses PHY + 0x80, bit 30 uses the alternate commands. */
#define ETHHW_MII_FLAG_PHY80 0x80000000u
#define ETHHW_MII_FLAG_ALTCMD 0x40000000u

/* Register address of page P, offset O (32-bit and narrower: one word at the slot). */
typedef unsigned long ethHw_reg_t;
void ethHw_get64(ethHw_reg_t reg, uint64_t *destination);
void ethHw_set64_byRef(ethHw_reg_t reg, const uint64_t *source);
void ethHw_set64_byVal(ethHw_reg_t reg, uint32_t low, uint32_t high);

/* Port and IMP control. */
int ethHw_macEnableSet(int port, int txEnable, int rxEnable);
int ethHw_macEnableGet(int port, int *txEnable, int *rxEnable);
int ethHw_stpStateSet(int port, int state);
int ethHw_stpStateGet(int port, int *state);
int ethHw_stgStpSet(int group, int port, int state);
int ethHw_stgStpGet(int group, int port, int *state);
int ethHw_impEnableSet(int enable);
int ethHw_impEnableGet(int *enable);
int ethHw_impSpeedSet(int speedA, int speedB);
int ethHw_impSpeedGet(int *speedA, int *speedB);
int ethHw_portSpeedSet(void);
int ethHw_Exit(void);

/* Port status. */
int ethHw_portLinkStatus(int port);
int ethHw_portLinkStatusChange(int port);
int ethHw_portSpeed(int port);
int ethHw_DuplexGet(int port);

/* PHY power and access. */
int ethHw_phyPowerdownSet(int phy, int down);
int ethHw_phyPowerdownGet(int phy, int *down);
int ethHw_miiGet(int phy, uint32_t flags, int reg, int *value);
int ethHw_miiSet(int phy, uint32_t flags, int reg, int value);
int ethHw_portNegoGet(int phy);
int ethHw_portNegoSet(int phy, int restart);
int ethHw_linkModeGet(int phy, int *autoNego, int *speed, int *duplex);
int ethHw_linkModeSet(int phy, int autoNego, int speed, int duplex);
int ethHw_LoopbackGet(int phy);
int ethHw_LoopbackSet(int phy, int on);

/* Bring-up. The Ethernet block state that the start fills. */
typedef struct {
    void *padp;          /* pad area, allocated by open */
    uint32_t padBus;
    int monitorPort;
    int netPhy;
    int pcPhy;
    uint32_t work[8];    /* working space, cleared at start */
} netdev_eth_t;

int ethHw_Init(void);
int ethHw_chipConfig(void);
int netdev_ethStart(netdev_eth_t *block);

/* Ingress rates by hardware refresh count. */
#define ETHHW_REFRESH_COUNTS 241
extern uint32_t refreshCountList[ETHHW_REFRESH_COUNTS];
void ethHw_generate_refresh_count_list(void);

/* QoS: 802.1p enable per port, class to queue, priority layer, priority and code point to class. */
int ethHw_cosqEnableSet(int port, int on);
int ethHw_cosqEnableGet(int port, int *on);
int ethHw_cosqMappingSet(int trafficClass, int queue);
int ethHw_cosqMappingGet(int trafficClass, int *queue);
int ethHw_cosqIpMacLayerSet(int layer);
int ethHw_cosqIpMacLayerGet(int *layer);
int ethHw_portTcMapSet(int port, int priority, int trafficClass);
int ethHw_portTcMapGet(int port, int priority, int *trafficClass);
int ethHw_portDscpMapModeSet(int port, int mode);
int ethHw_portDscpMapModeGet(int port, int *mode);
/* The code point map is global: `port` must be -1; `unused` is not looked at. */
int ethHw_portDscpMapSet(int port, int codePoint, int unused, int trafficClass);
int ethHw_portDscpMapGet(int port, int codePoint, int unused, int *trafficClass);

/* Ingress rate limiter of ports 0 and 1; kinds of frames limited by selector 0..9. */
int ethHw_portRateIngressSet(int port, int rate, int bucket);
int ethHw_portRateIngressGet(int port, int *rate, int *bucket);
int ethHw_portRateIngressControlSet(int port, int selector);
int ethHw_portRateIngressControlGet(int port, int *selector);

/* Pause frames sent (transmit) and honoured (receive). */
int ethHw_puaseSet(int port, int transmit, int receive);
int ethHw_pauseGet(int port, int *transmit, int *receive);

/* The two 16-bit registers of page 0x00 at offsets 0x18 and 0x1A that drive the port LEDs. */
int ethHw_ledRegsGet(uint16_t regs[2]);
int ethHw_ledRegsSet(const uint16_t regs[2]);

/* Management counters of a port: name, offset in page 0x20 + port, width in bits. */
#define ETHHW_MIB_COUNTERS(X) \
    X(TxOctets, 0x00, 64) \
    X(TxDropPkts, 0x08, 32) \
    X(TxQ0Pkt, 0x0C, 32) \
    X(TxBroadcastPkts, 0x10, 32) \
    X(TxMulticastPkts, 0x14, 32) \
    X(TxUnicastPkts, 0x18, 32) \
    X(TxCollisions, 0x1C, 32) \
    X(TxSingleCollision, 0x20, 32) \
    X(TxMultipleCollision, 0x24, 32) \
    X(TxDeferredTransmit, 0x28, 32) \
    X(TxLateCollision, 0x2C, 32) \
    X(TxExcessiveCollision, 0x30, 32) \
    X(TxFrameInDisc, 0x34, 32) \
    X(TxPausePkts, 0x38, 32) \
    X(TxQ1Pkt, 0x3C, 32) \
    X(TxQ2Pkt, 0x40, 32) \
    X(TxQ3Pkt, 0x44, 32) \
    X(TxQ4Pkt, 0x48, 32) \
    X(TxQ5Pkt, 0x4C, 32) \
    X(RxOctets, 0x50, 64) \
    X(RxUndersizePkts, 0x58, 32) \
    X(RxPausePkts, 0x5C, 32) \
    X(Pkts64Octets, 0x60, 32) \
    X(Pkts65To127Octets, 0x64, 32) \
    X(Pkts128To255Octets, 0x68, 32) \
    X(Pkts256To511Octets, 0x6C, 32) \
    X(Pkts512To1023Octets, 0x70, 32) \
    X(Pkts1024ToMaxPktOctets, 0x74, 32) \
    X(RxOversizePkts, 0x78, 32) \
    X(RxJabbers, 0x7C, 32) \
    X(RxAlignmentErrors, 0x80, 32) \
    X(RxFcsErrors, 0x84, 32) \
    X(RxGoodOctets, 0x88, 64) \
    X(RxDropPkts, 0x90, 32) \
    X(RxUnicastPkts, 0x94, 32) \
    X(RxMulticastPkts, 0x98, 32) \
    X(RxBroadcastPkts, 0x9C, 32) \
    X(RxSaChanges, 0xA0, 32) \
    X(RxFragments, 0xA4, 32) \
    X(JumboPktCount, 0xA8, 32) \
    X(RxSymbolError, 0xAC, 32) \
    X(InRangeErrorCount, 0xB0, 32) \
    X(OutRangeErrorCount, 0xB4, 32) \
    X(RxDiscard, 0xC0, 32) \
    X(DosAssertCount, 0xC4, 32) \
    X(DosDropCount, 0xC8, 32) \
    X(IngressRateAssertCount, 0xCC, 32) \
    X(IngressRateDropCount, 0xD0, 32) \
    X(EgressRateAssertCount, 0xD4, 32)

typedef enum {
#define ETHHW_MIB_ID(name, offset, bits) ETHHW_MIB_##name,
    ETHHW_MIB_COUNTERS(ETHHW_MIB_ID)
#undef ETHHW_MIB_ID
    ETHHW_MIB_COUNT
} ethHw_mib_t;

/* Each counter reader gives 0 for a port other than 0, 1 and 8, without a register access. */
#define ETHHW_MIB_READER(name, offset, bits) uint##bits##_t ethHw_mib##name(int port);
ETHHW_MIB_COUNTERS(ETHHW_MIB_READER)
#undef ETHHW_MIB_READER

/* A counter by its number, and whether it is one of the 64-bit ones. */
uint64_t ethHw_mibGet(int port, ethHw_mib_t counter);
int ethHw_mibIs64(ethHw_mib_t counter);

/* VLAN table and 802.1Q. */
int ethHw_vlanCreate(int vid);
int ethHw_vlanDestroy(int vid);
int ethHw_vlanDestroyAll(void);
int ethHw_vlanPortAdd(int vid, unsigned int members, unsigned int untagged);
int ethHw_vlanPortRemove(int vid, unsigned int ports);
int ethHw_vlanPortGet(int vid, int *members, int *untagged);
int ethHw_portUntaggedVlanSet(int port, int vid);
int ethHw_portUntaggedVlanGet(int port, int *vid);
int ethHw_portUntaggedPrioritySet(int port, int priority);
int ethHw_portUntaggedPriorityGet(int port, int *priority);
int ethHw_vlanModeSet(int selector, int on);
int ethHw_vlanModeGet(int selector, int *on);
int ethHw_vlanRegBitsSet(int offset, uint32_t bits);
int ethHw_vlanEvtClear(void);
int ethHw_vlanInit(void);

/* Phone and PC VLANs. Interface ports: 0 the phone (switch port 8), 1 the PC (switch port 0). */
int bcm111xx_if_set_vlan(int port, int enable, int vid, int priority, int cfi, int vlan_mode);
int bcm111xx_if_get_vlan(int port, int *enable, int *vid, int *priority, int *cfi, int *vlan_mode);
int bcm111xx_if_set_vlan_mem(int swPort, int vid, int add);
int bcm111xx_if_set_publicvlan(int swPort, int mode);

/* Address table entry. */
#define ETHHW_L2_VALID 0x40
#define ETHHW_L2_STATIC 0x20

typedef struct {
    uint32_t flags;
    uint8_t mac[6];
    uint16_t vid;
    uint32_t port;       /* port, or the port map of a group address */
    uint32_t priority;
} ethHw_l2Addr_t;

/* Multiport entry. */
#define ETHHW_L2CACHE_ENTRIES 6

typedef struct {
    uint8_t mac[6];
    uint32_t portmap;
} ethHw_l2CacheAddr_t;

void ethHw_l2Addr_t_init(ethHw_l2Addr_t *entry, const uint8_t mac[6], uint16_t vid);
int ethHw_l2AddrAdd(const ethHw_l2Addr_t *entry);
int ethHw_arlEntrySet(const uint8_t mac[6], int vid, int port, int priority, int valid, int isStatic);
int ethHw_AddArlStatic(const uint8_t mac[6], int vid, int port);
int ethHw_l2AddrDelete(const uint8_t mac[6], int vid);
int ethHw_l2SearchStart(void);
int ethHw_l2SearchNext(ethHw_l2Addr_t *first, ethHw_l2Addr_t *second);
int ethHw_l2AgeTimerSet(int ageTime);
int ethHw_l2AgeTimerGet(int *ageTime);

void ethHw_l2CacheAddr_tInit(ethHw_l2CacheAddr_t *entry);
int ethHw_l2CacheSet(int number, const ethHw_l2CacheAddr_t *entry, int *used);
int ethHw_l2CacheGet(int number, ethHw_l2CacheAddr_t *entry);
int ethHw_l2CacheDelete(int number);
int ethHw_l2CacheDeleteAll(void);
int ethHw_l2CacheInit(void);
int ethHw_l2CacheSizeGet(int *count);
int ethHW_mutiCastFwInt(void);

/* Mirroring; direction 0 ingress, 1 egress. */
int ethHw_MirrorModeSet(int on);
int ethHw_MirrorModeGet(int *on);
int ethHw_MirrorToSet(int port);
int ethHw_MirrorToGet(int *port);
int ethHw_MirrorIngressSet(int port, int on);
int ethHw_MirrorIngressGet(int port, int *on);
int ethHw_MirrorEgressSet(int port, int on);
int ethHw_MirrorEgressGet(int port, int *on);
int ethHw_MirrorFilterSet(int direction, int filter);
int ethHw_MirrorFilterGet(int direction, int *filter);
int ethHw_MirrorDivSet(int direction, int on, int divider);
int ethHw_MirrorDivGet(int direction, int *on, int *divider);
int ethHw_MirrorMacSet(int direction, const uint8_t mac[6]);
int ethHw_MirrorMacGet(int direction, uint8_t mac[6]);
int ethHw_MirrorInit(void);
int ethHw_SpantoPCSet(int on);
int ethHw_PromiscMode(int on);

/* Switch port (and PHY) of an interface port for the port-level settings: 0 the network side
 * (switch port 1), 1 the PC side (switch port 0); -1 for another port. */
int bcm111xx_if_swport(int port);

/* QoS mode of a side: 0 off, 1 802.1p, 2 DiffServ, 3 both. */
int bcm111xx_if_set_qos(int port, int mode);
int bcm111xx_if_get_qos(int port);
/* Storm protection level 0 (off) to 5 at link speed 10, 100 or 1000. */
int bcm111xx_if_set_bsp(int port, int speed, int level);
int bcm111xx_if_get_bsp(int port);
/* Pause on switch ports 0, 1 and 8: 0 off, 1 receive, 2 transmit, 3 both; read per side. */
int bcm111xx_if_set_flowctrl(int mode);
int bcm111xx_if_get_flowctrl(int port);

int bcm111xx_if_set_span2pc(int on);
int bcm111xx_if_set_8021x(int port, int enable);
int bcm111xx_if_get_8021x(void);

#ifdef __cplusplus
}
#endif

#endif
