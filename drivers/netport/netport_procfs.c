/* Ethernet driver: the /proc/netport tree: global entries on the first port interface, and the
 * per-port entries of each port interface named after it. */
#include <asm/page.h>
#include <linux/errno.h>
#include <linux/kernel.h>
#include <linux/netdevice.h>
#include <linux/proc_fs.h>
#include <linux/stddef.h>
#include <linux/string.h>
#include <linux/uaccess.h>

#include "netport_bcm111xx.h"
#include "netport_cmd.h"
#include "netport_log.h"
#include "netport_netdrv.h"
#include "netport_procfs.h"

/* Builds a /proc directory of text entries that show and change the driver's and the switch's
   settings, and takes it down again. procfs_create_netport turns two tables of name, reader and
   writer into entries and hangs a netdev_priv_t on each as its data, from which the handlers get
   their port number and counters. A reader composes its text from the start into the page the
   kernel hands it; a writer copies the user's text into a small buffer, parses it and calls the
   bcm111xx_if layer. The directory pointer, the port names and the entry pointers are shared
   between creation and removal, so creation has to run first, with both port interfaces already
   named. */
#define PROCFS_DIR "netport"
/* Readable by everyone, writable by the administrator. */
#define PROCFS_MODE 0644
/* Room for a written command, its terminator included. */
#define PROCFS_TEXT_MAX 64
/* The name is padded to 32 columns so that the values line up. The conversion wants an unsigned
   long, so a narrower or wider value has to be cast or converted before it is passed. */
#define PROCFS_STAT_LINE "%-32s: %lu\n"
/* The same layout for counters of 64 bits, which need a long long argument: unsigned long has 32
   bits on a 32-bit kernel. */
#define PROCFS_STAT64_LINE "%-32s: %lld\n"
#define PROCFS_UNSUPPORTED "do not support now!\n"
/* Sizes both the per-port table and the array of created entries. Raise it together with the
   table: a size above the number of rows would leave a row with a NULL name, which the name
   builder would then format. */
#define PROCFS_PORT_ENTRIES 13
/* Bounds the address table walk, so that a read ends even if the search goes on reporting entries.
   With two results in a pair this allows up to 8192 entries. */
#define PROCFS_ARL_PAIRS_MAX 4096

/* NULL while there is no tree. Creation gives up when the directory cannot be made, and removal
   uses the NULL to see that there is nothing to take down. */
static struct proc_dir_entry *procfsDir;
/* Names of the two port interfaces as their entries were made. */
static char procfsPortNames[2][IFNAMSIZ];

/* ------------------------------------------------------------------------------------------------
 * Reads: the whole text each time (within the page), the kernel takes the window it asked for
 */

typedef struct {
    /* The kernel's buffer of one page; it belongs to the caller and is not freed here. */
    char *page;
    /* Characters written so far, without the terminator. It stays below PAGE_SIZE, which keeps the
       remaining size in procfs_add positive. */
    int len;
} procfs_text_t;

/* Appends formatted text at the current end. The attribute lets the compiler check the arguments
   against the format, which is parameter 2, with the values starting at parameter 3. */
static void __attribute__((format(printf, 2, 3)))
procfs_add(procfs_text_t *text, const char *fmt, ...)
{
    va_list args;

    va_start(args, fmt);
    /* vscnprintf returns the characters really stored, not the length the full text would have
       had. A line that does not fit is cut, and len stops at PAGE_SIZE - 1; from then on one byte
       is left for the terminator and further calls add 0. With vsnprintf, len could run past the
       page. */
    text->len += vscnprintf(text->page + text->len, PAGE_SIZE - text->len, fmt, args);
    va_end(args);
}

/* Ends a read. Reporting the end of the file is right even for a text that stopped early, because
   it already covers the window asked for; a later read at a higher offset builds the text again
   and gets further. */
static int procfs_done(procfs_text_t *text, int *eof)
{
    *eof = 1;
    return text->len;
}

/* A long text stops once it holds what the reader asked for. */
static int procfs_enough(const procfs_text_t *text, long off, int count)
{
    /* The text is built from offset 0, so it must reach off + count before the window is full.
       With off 0 and count 100, statistic lines of 36 characters (one-digit values) give 36, 72
       and 108, and the loop stops after the third. */
    return text->len >= off + count;
}

/* The signature of read_proc_t, so that the readers can go into the entry tables. The handlers
   leave *start alone, which tells the kernel that the page holds the text from offset 0 rather
   than from off. */
#define PROCFS_READER(name) \
    static int name(char *page, char **start, long off, int count, int *eof, void *data)

/* data is the pointer stored when the entry was made: the private area given to
   procfs_create_netport for a global entry, that of the port's own interface for a per-port entry.
   No check is made, so an entry must not be registered with any other type. */
static netdev_priv_t *procfs_priv(void *data)
{
    return data;
}

/* Works for per-port entries because each of them carries the private area of its own interface,
   whose portIndex selects the port in the bcm111xx_if calls. */
static int procfs_port(void *data)
{
    return procfs_priv(data)->portIndex;
}

PROCFS_READER(procfs_read_ver)
{
    /* The text starts empty on every call; nothing is kept from an earlier read of the same entry. */
    procfs_text_t text = { page, 0 };

    procfs_add(&text, "Version :" NETPORT_VERSION "\n");
    procfs_add(&text, "Build at:" __DATE__ " " __TIME__ "\n");
    return procfs_done(&text, eof);
}

PROCFS_READER(procfs_read_dbg)
{
    procfs_text_t text = { page, 0 };

    procfs_add(&text, "use_debug=%d\n", use_debug);
    return procfs_done(&text, eof);
}

PROCFS_READER(procfs_read_mdio)
{
    procfs_text_t text = { page, 0 };

    procfs_add(&text, "Help:\necho cmd[C] addr[H] reg[H] val[H] > /proc/netport/mdio\n"
                      "w:write phy reg\nr:read phy reg\ns:set phy reg bit\nc:clear phy reg bit\n"
                      "x:phy test\n");
    return procfs_done(&text, eof);
}

/* A negative level means that none could be obtained and is shown as a word instead of a number. */
static void procfs_add_bsp(procfs_text_t *text, const char *side, int port)
{
    int level = bcm111xx_if_get_bsp(port);

    if (level < 0)
        procfs_add(text, "%s UNKNOW\n", side);
    else
        procfs_add(text, "%s %d\n", side, level);
}

PROCFS_READER(procfs_read_bsp)
{
    procfs_text_t text = { page, 0 };

    /* The LAN side is port 1 and the WAN side is port 0, so the output order is the reverse of the
       port numbers. */
    procfs_add_bsp(&text, "LAN:", 1);
    procfs_add_bsp(&text, "WAN:", 0);
    return procfs_done(&text, eof);
}

PROCFS_READER(procfs_read_flow_ctrl)
{
    /* Indexed by the mode number, in which 1 stands for receive, 2 for transmit and 3 for both.
       procfs_write_flow_ctrl produces the same numbers, so the two have to change together. */
    static const char *const modes[] = {
        "Close flow control\n", "RX flow control\n", "TX flow control\n", "TX and RX flow control\n",
    };
    procfs_text_t text = { page, 0 };
    /* The mode is read from port 0 alone, while the write sets it without naming a port. */
    int mode = bcm111xx_if_get_flowctrl(0);

    procfs_add(&text, "%s",
               mode >= 0 && mode < (int)ARRAY_SIZE(modes) ? modes[mode] : "Not flow control\n");
    procfs_add(&text, "\nHelp:\necho cmd[C] > /proc/netport/flow_ctrl\nt:set Tx flow control\n"
                      "r:set Rx flow control\na:set Tx and Rx flow control\nc:colse flow control\n");
    return procfs_done(&text, eof);
}

/* The IMP's counters, the network port's received pause frames. */
#define PROCFS_HW_STAT(name, port) { #name, ETHHW_MIB_##name, port }

/* Printed in this order. The macro makes the printed name and the ETHHW_MIB_ constant from one
   word, so a row cannot show one counter under the name of another. */
static const struct {
    const char *name;
    ethHw_mib_t counter;
    int port;
} procfs_hwStats[] = {
    PROCFS_HW_STAT(TxOctets, ETHHW_PORT_IMP),
    PROCFS_HW_STAT(TxDropPkts, ETHHW_PORT_IMP),
    PROCFS_HW_STAT(TxQ0Pkt, ETHHW_PORT_IMP),
    PROCFS_HW_STAT(TxBroadcastPkts, ETHHW_PORT_IMP),
    PROCFS_HW_STAT(TxMulticastPkts, ETHHW_PORT_IMP),
    PROCFS_HW_STAT(TxUnicastPkts, ETHHW_PORT_IMP),
    PROCFS_HW_STAT(RxPausePkts, ETHHW_PORT_NET),
    PROCFS_HW_STAT(TxQ1Pkt, ETHHW_PORT_IMP),
    PROCFS_HW_STAT(TxQ2Pkt, ETHHW_PORT_IMP),
    PROCFS_HW_STAT(TxQ3Pkt, ETHHW_PORT_IMP),
    PROCFS_HW_STAT(TxQ4Pkt, ETHHW_PORT_IMP),
    PROCFS_HW_STAT(TxQ5Pkt, ETHHW_PORT_IMP),
    PROCFS_HW_STAT(RxOctets, ETHHW_PORT_IMP),
    PROCFS_HW_STAT(RxUndersizePkts, ETHHW_PORT_IMP),
    PROCFS_HW_STAT(TxPausePkts, ETHHW_PORT_IMP),
    PROCFS_HW_STAT(Pkts64Octets, ETHHW_PORT_IMP),
    PROCFS_HW_STAT(Pkts65To127Octets, ETHHW_PORT_IMP),
    PROCFS_HW_STAT(Pkts128To255Octets, ETHHW_PORT_IMP),
    PROCFS_HW_STAT(Pkts256To511Octets, ETHHW_PORT_IMP),
    PROCFS_HW_STAT(Pkts512To1023Octets, ETHHW_PORT_IMP),
    PROCFS_HW_STAT(Pkts1024ToMaxPktOctets, ETHHW_PORT_IMP),
    PROCFS_HW_STAT(RxGoodOctets, ETHHW_PORT_IMP),
    PROCFS_HW_STAT(RxDropPkts, ETHHW_PORT_IMP),
    PROCFS_HW_STAT(RxUnicastPkts, ETHHW_PORT_IMP),
    PROCFS_HW_STAT(RxMulticastPkts, ETHHW_PORT_IMP),
    PROCFS_HW_STAT(RxBroadcastPkts, ETHHW_PORT_IMP),
    PROCFS_HW_STAT(RxSaChanges, ETHHW_PORT_IMP),
    PROCFS_HW_STAT(JumboPktCount, ETHHW_PORT_IMP),
    PROCFS_HW_STAT(InRangeErrorCount, ETHHW_PORT_IMP),
    PROCFS_HW_STAT(OutRangeErrorCount, ETHHW_PORT_IMP),
    PROCFS_HW_STAT(RxDiscard, ETHHW_PORT_IMP),
};

PROCFS_READER(procfs_read_hw_stats)
{
    procfs_text_t text = { page, 0 };
    unsigned int i;

    /* Stopping early also saves reading the remaining hardware counters for a reader that asked
       for a short piece. The values are fetched again on every call, so a text read in several
       pieces can mix counts from different moments. */
    for (i = 0; i < ARRAY_SIZE(procfs_hwStats) && !procfs_enough(&text, off, count); i++) {
        uint64_t value = ethHw_mibGet(procfs_hwStats[i].port, procfs_hwStats[i].counter);

        /* The counter's width picks the conversion, since the value comes back as 64 bits in
           either case. Casting a 64-bit counter to unsigned long would drop its upper half on a
           32-bit kernel. */
        if (ethHw_mibIs64(procfs_hwStats[i].counter))
            procfs_add(&text, PROCFS_STAT64_LINE, procfs_hwStats[i].name, (long long)value);
        else
            procfs_add(&text, PROCFS_STAT_LINE, procfs_hwStats[i].name, (unsigned long)value);
    }
    return procfs_done(&text, eof);
}

/* Counters of the private area: 32-bit software counters and the interface statistics. */
#define PROCFS_SW_COUNTER(field) { #field, offsetof(netdev_priv_t, counters.field), 0 }
/* The last member tells procfs_add_counters how wide the field is: the interface statistics are
   unsigned long, the driver's own counters are 32 bits. Using the wrong macro for a field would
   read the wrong number of bytes on a 64-bit kernel. */
#define PROCFS_SW_STAT(field) { #field, offsetof(netdev_priv_t, stats.field), 1 }

/* Describes a counter by its place in netdev_priv_t instead of by a pointer, so that one constant
   table serves the private area of either interface. */
typedef struct {
    const char *name;
    size_t offset;
    int isStat;
} procfs_counter_t;

/* Mixes both kinds of counter; the order of the rows is the order of the output. */
static const procfs_counter_t procfs_swStats[] = {
    PROCFS_SW_COUNTER(nr_start),   PROCFS_SW_COUNTER(nr_stop),    PROCFS_SW_COUNTER(nr_netport_error),
    PROCFS_SW_COUNTER(nr_queue_error),
    PROCFS_SW_STAT(rx_packets),    PROCFS_SW_STAT(tx_packets),    PROCFS_SW_STAT(rx_bytes),
    PROCFS_SW_STAT(tx_bytes),      PROCFS_SW_STAT(rx_errors),     PROCFS_SW_STAT(tx_errors),
    PROCFS_SW_STAT(rx_dropped),    PROCFS_SW_STAT(tx_dropped),
    PROCFS_SW_COUNTER(rx_overrun), PROCFS_SW_COUNTER(tx_overrun), PROCFS_SW_COUNTER(rx_enqueue),
    PROCFS_SW_COUNTER(tx_enqueue), PROCFS_SW_COUNTER(rx_dequeue), PROCFS_SW_COUNTER(tx_dequeue),
    PROCFS_SW_COUNTER(rx_pending), PROCFS_SW_COUNTER(tx_pending), PROCFS_SW_COUNTER(rx_overmem),
    PROCFS_SW_COUNTER(tx_overmem),
};

/* Interface statistics only, printed after the MTU line of the per-port entry. */
static const procfs_counter_t procfs_portStats[] = {
    PROCFS_SW_STAT(rx_packets),          PROCFS_SW_STAT(tx_packets),
    PROCFS_SW_STAT(rx_bytes),            PROCFS_SW_STAT(tx_bytes),
    PROCFS_SW_STAT(rx_errors),           PROCFS_SW_STAT(tx_errors),
    PROCFS_SW_STAT(rx_dropped),          PROCFS_SW_STAT(tx_dropped),
    PROCFS_SW_STAT(multicast),           PROCFS_SW_STAT(collisions),
    PROCFS_SW_STAT(rx_length_errors),    PROCFS_SW_STAT(rx_over_errors),
    PROCFS_SW_STAT(rx_crc_errors),       PROCFS_SW_STAT(rx_frame_errors),
    PROCFS_SW_STAT(rx_fifo_errors),      PROCFS_SW_STAT(rx_missed_errors),
    PROCFS_SW_STAT(tx_aborted_errors),   PROCFS_SW_STAT(tx_carrier_errors),
    PROCFS_SW_STAT(tx_fifo_errors),      PROCFS_SW_STAT(tx_heartbeat_errors),
    PROCFS_SW_STAT(tx_window_errors),    PROCFS_SW_STAT(rx_compressed),
    PROCFS_SW_STAT(tx_compressed),
};

/* Appends the counters of a table after whatever the text already holds, and stops once the
   reader's window is covered. The earlier text counts towards that window, so the MTU line is
   included in the sum. */
static void procfs_add_counters(procfs_text_t *text, const netdev_priv_t *priv,
                                const procfs_counter_t *counters, unsigned int n, long off, int count)
{
    unsigned int i;

    for (i = 0; i < n && !procfs_enough(text, off, count); i++) {
        /* The offset counts bytes from the start of the private area, hence the char pointer. */
        const char *field = (const char *)priv + counters[i].offset;
        unsigned long value;

        /* The field is read at its own width and widened to unsigned long, so that one format line
           suits both kinds. */
        if (counters[i].isStat)
            memcpy(&value, field, sizeof(value));
        else
            value = *(const uint32_t *)(const void *)field;
        procfs_add(text, PROCFS_STAT_LINE, counters[i].name, value);
    }
}

PROCFS_READER(procfs_read_sw_stats)
{
    procfs_text_t text = { page, 0 };

    procfs_add_counters(&text, procfs_priv(data), procfs_swStats, ARRAY_SIZE(procfs_swStats), off,
                        count);
    return procfs_done(&text, eof);
}

PROCFS_READER(procfs_read_unsupported)
{
    procfs_text_t text = { page, 0 };

    procfs_add(&text, PROCFS_UNSUPPORTED);
    return procfs_done(&text, eof);
}

#define PROCFS_VLAN_TABLE_SHOWN 100

/* Shows the two port maps of a VLAN in hexadecimal, where a bit stands for a port: members first,
   then the ports that send it untagged. */
static void procfs_add_vlan(procfs_text_t *text, int vid)
{
    int members, untagged;

    ethHw_vlanPortGet(vid, &members, &untagged);
    procfs_add(text, "vid=%d pbmp=%x ubmp=%x\n", vid, (unsigned int)members, (unsigned int)untagged);
}

PROCFS_READER(procfs_read_vlan_table)
{
    static const int ports[] = { ETHHW_PORT_PC, ETHHW_PORT_NET, ETHHW_PORT_IMP };
    procfs_text_t text = { page, 0 };
    unsigned int i;
    int vid;

    /* The bound is inclusive, so VLANs 0 to 100 give 101 lines, and the public VLAN follows as a
       line of its own. The whole table is composed on every read, whatever the window. */
    for (vid = 0; vid <= PROCFS_VLAN_TABLE_SHOWN; vid++)
        procfs_add_vlan(&text, vid);
    procfs_add_vlan(&text, ETHHW_VLAN_PUBLIC);
    for (i = 0; i < ARRAY_SIZE(ports); i++) {
        /* Set again for each port, so that a call that stores nothing shows as -1 and not as the
           previous port's VLAN. */
        vid = -1;
        ethHw_portUntaggedVlanGet(ports[i], &vid);
        /* The number printed is the position in the ports array, not the hardware port: 0 is the
           PC port, 1 the network port and 2 the IMP. */
        procfs_add(&text, "PORT_%u vid=%d\n", i, vid);
    }
    return procfs_done(&text, eof);
}

/* Logs one table entry as a single line put together from three printk calls; KERN_CONT keeps the
   later parts on that line. The VLAN appears in hexadecimal and decimal, so VLAN 100 reads
   vid=0x064=100. */
static void procfs_log_arl(int pair, int result, const ethHw_l2Addr_t *entry)
{
    const uint8_t *mac = entry->mac;

    printk(KERN_INFO "[%04i-%i] %02x-%02x-%02x-%02x-%02x-%02x", pair, result, mac[0], mac[1], mac[2],
           mac[3], mac[4], mac[5]);
    printk(KERN_CONT " vid=0x%03x=%-4i  static=%i  pri=%i  ", entry->vid, entry->vid,
           (entry->flags & ETHHW_L2_STATIC) != 0, (int)entry->priority);
    /* The lowest bit of the first MAC byte marks a group address. Such an entry holds a map of
       ports, shown in hexadecimal, while an entry for a single station holds one port number. */
    if (mac[0] & 0x01)
        printk(KERN_CONT "portmap=0x%03x\n", (unsigned int)entry->port);
    else
        printk(KERN_CONT "port=%i\n", (int)entry->port);
}

/* The address table goes to the kernel log; the reader gets no text. */
PROCFS_READER(procfs_read_arl_table)
{
    ethHw_l2Addr_t results[2];
    int pair, i, ageTime = 0;

    /* Restarts the search at the head of the table, so every read logs the whole table again. It
       has to come before the first ethHw_l2SearchNext, which goes on from where the search stands
       and ends the loop with a result other than 0. */
    ethHw_l2SearchStart();
    for (pair = 0; pair < PROCFS_ARL_PAIRS_MAX && ethHw_l2SearchNext(&results[0], &results[1]) == 0;
         pair++)
        for (i = 0; i < 2; i++)
            if (results[i].flags & ETHHW_L2_VALID)
                procfs_log_arl(pair, i, &results[i]);
    printk(KERN_INFO "No more entries found\n");
    ethHw_l2AgeTimerGet(&ageTime);
    printk(KERN_INFO "Age time: %d\n", ageTime);
    *eof = 1;
    return 0;
}

/* Per-port reads. */

PROCFS_READER(procfs_read_mode)
{
    static const char *const names[] = {
        "auto", "10FD", "10HD", "100FD", "100HD", "1000FD", "1000HD",
    };
    procfs_text_t text = { page, 0 };
    /* A negative mode gives an empty text; a mode beyond the table still gives a line, with
       "unknow" in it. */
    int port = procfs_port(data), mode = bcm111xx_if_get_mode(port);

    if (mode >= 0)
        procfs_add(&text, "PORT[%d] mode %s\n", port,
                   mode < (int)ARRAY_SIZE(names) ? names[mode] : "unknow");
    return procfs_done(&text, eof);
}

PROCFS_READER(procfs_read_port_qos)
{
    /* Indexed by the Qos mode, in the same order as the words procfs_write_port_qos takes, so what
       is written as "diff" (2) reads back as "DiffServ". */
    static const char *const names[] = { "close", "802.1P", "DiffServ", "802.1P and DiffServ" };
    procfs_text_t text = { page, 0 };
    int port = procfs_port(data), mode = bcm111xx_if_get_qos(port);

    procfs_add(&text, "PORT[%d] Qos %s\n", port,
               mode >= 0 && mode < (int)ARRAY_SIZE(names) ? names[mode] : "unknow");
    procfs_add(&text, "\nHelp:\necho cmd[S] > /proc/netport/ethx_port_qos\nclose:close Qos\n"
                      "8021p:802.1p Qos\ndiff :diffServ Qos\nall  :802.1p and diffServ Qos\n");
    return procfs_done(&text, eof);
}

PROCFS_READER(procfs_read_link)
{
    procfs_text_t text = { page, 0 };
    int port = procfs_port(data);

    /* bcm111xx_if_get_link gives 0 for a link that is up; any other result is shown as down. */
    procfs_add(&text, "PORT[%d] Link %s\n", port, bcm111xx_if_get_link(port) == 0 ? "up" : "down");
    return procfs_done(&text, eof);
}

/* The side's VLAN settings as the VLAN entries show and replace them. */
typedef struct {
    /* The members follow the order in which bcm111xx_if_get_vlan and bcm111xx_if_set_vlan take
       them after the port. */
    int enable;
    int vid;
    int priority;
    int cfi;
    int mode;
} procfs_vlan_t;

/* The field of each VLAN entry; the enable entry carries the PC side's mode too. */
typedef enum { PROCFS_VLAN_EN, PROCFS_VLAN_VID, PROCFS_VLAN_PRI, PROCFS_VLAN_CFI } procfs_vlan_field_t;

/* Returns the address of the field and not its value, so that reading and replacing share one
   mapping. The enable entry falls into the default case. The pointer is good for as long as the
   caller's structure is. */
static int *procfs_vlan_at(procfs_vlan_t *vlan, procfs_vlan_field_t field)
{
    switch (field) {
    case PROCFS_VLAN_VID:
        return &vlan->vid;
    case PROCFS_VLAN_PRI:
        return &vlan->priority;
    case PROCFS_VLAN_CFI:
        return &vlan->cfi;
    default:
        return &vlan->enable;
    }
}

/* Fills all five settings in one call; 0 means success, and after any other result the structure
   must not be used. */
static int procfs_get_vlan(int port, procfs_vlan_t *vlan)
{
    return bcm111xx_if_get_vlan(port, &vlan->enable, &vlan->vid, &vlan->priority, &vlan->cfi,
                                &vlan->mode);
}

/* Shared by the four VLAN readers. A failed lookup is reported as text, not as an error code, so
   the user's read itself succeeds. The enable entry prints two numbers, the same pair that its
   write expects. */
static int procfs_read_vlan_field(char *page, int *eof, void *data, procfs_vlan_field_t field)
{
    procfs_text_t text = { page, 0 };
    procfs_vlan_t vlan;

    if (procfs_get_vlan(procfs_port(data), &vlan))
        procfs_add(&text, "read failed!\n");
    else if (field == PROCFS_VLAN_EN)
        procfs_add(&text, "%d %d\n", vlan.enable, vlan.mode);
    else
        procfs_add(&text, "%d\n", *procfs_vlan_at(&vlan, field));
    return procfs_done(&text, eof);
}

PROCFS_READER(procfs_read_vlan_en)
{
    return procfs_read_vlan_field(page, eof, data, PROCFS_VLAN_EN);
}

PROCFS_READER(procfs_read_vlan_vid)
{
    return procfs_read_vlan_field(page, eof, data, PROCFS_VLAN_VID);
}

PROCFS_READER(procfs_read_vlan_pri)
{
    return procfs_read_vlan_field(page, eof, data, PROCFS_VLAN_PRI);
}

PROCFS_READER(procfs_read_vlan_cfi)
{
    return procfs_read_vlan_field(page, eof, data, PROCFS_VLAN_CFI);
}

PROCFS_READER(procfs_read_8021x)
{
    procfs_text_t text = { page, 0 };

    procfs_add(&text, "do not support\n");
    return procfs_done(&text, eof);
}

PROCFS_READER(procfs_read_port_sw_stats)
{
    netdev_priv_t *priv = procfs_priv(data);
    procfs_text_t text = { page, 0 };

    /* The MTU comes from the net_device, not from the private counters, so the ports array of this
       private area must hold the interface at its own portIndex. */
    procfs_add(&text, PROCFS_STAT_LINE, "mtu", (unsigned long)priv->ports[priv->portIndex]->mtu);
    procfs_add_counters(&text, priv, procfs_portStats, ARRAY_SIZE(procfs_portStats), off, count);
    return procfs_done(&text, eof);
}

PROCFS_READER(procfs_read_loop)
{
    procfs_text_t text = { page, 0 };

    procfs_add(&text, "LOOP=%d\n", bcm111xx_if_get_loop(procfs_port(data)));
    return procfs_done(&text, eof);
}

PROCFS_READER(procfs_read_down)
{
    procfs_text_t text = { page, 0 };

    procfs_add(&text, "down=%d\n", bcm111xx_if_get_down(procfs_port(data)));
    return procfs_done(&text, eof);
}

PROCFS_READER(procfs_read_nego)
{
    procfs_text_t text = { page, 0 };

    procfs_add(&text, "NEGO=%d\n", bcm111xx_if_get_nego(procfs_port(data)));
    return procfs_done(&text, eof);
}

/* ------------------------------------------------------------------------------------------------
 * Writes: a bounded, terminated copy of the user's text
 */

#define PROCFS_WRITER(name) \
    static int name(struct file *file, const char __user *buffer, unsigned long count, void *data)

/* At most PROCFS_TEXT_MAX - 1 bytes of the user's text; -EFAULT when they cannot be read. */
static int procfs_text_in(char text[PROCFS_TEXT_MAX], const char __user *buffer, unsigned long count)
{
    /* Keeps one byte for the terminator: of a write of 200 bytes the first 63 are copied and
       text[63] becomes 0. The rest is dropped without an error, and the writers that succeed
       return the full count so that the caller does not send the remainder as a new command. */
    unsigned long n = count < PROCFS_TEXT_MAX - 1 ? count : PROCFS_TEXT_MAX - 1;

    if (copy_from_user(text, buffer, n))
        return -EFAULT;
    text[n] = '\0';
    return 0;
}

/* One number of the text into *value (0 when it has none); -EINVAL without it. */
static int procfs_number_in(const char __user *buffer, unsigned long count, int *value)
{
    char text[PROCFS_TEXT_MAX];
    int rc = procfs_text_in(text, buffer, count);

    *value = 0;
    if (rc)
        return rc;
    /* Leading blanks are skipped and whatever follows the number is ignored, so "12 abc" gives 12.
       An empty text or one that starts with a letter stores nothing, which leaves the 0 set above. */
    return sscanf(text, "%d", value) == 1 ? 0 : -EINVAL;
}

/* A word of the text as its number in `words`, `fallback` for another word; -EINVAL without one. */
static int procfs_word_in(const char __user *buffer, unsigned long count, const char *const words[],
                          unsigned int n, int fallback, int *value)
{
    char text[PROCFS_TEXT_MAX], word[PROCFS_TEXT_MAX];
    unsigned int i;
    int rc = procfs_text_in(text, buffer, count);

    if (rc)
        return rc;
    /* The width of 63 matches the buffer of 64 bytes. %s stops at white space, so the newline that
       echo adds is not part of the word and the exact comparison below can succeed. */
    if (sscanf(text, "%63s", word) != 1)
        return -EINVAL;
    *value = fallback;
    /* The position in the list is the result: with the mode words, "fd100" gives 3. A NULL in the
       list is skipped, so a number can be left without a word. */
    for (i = 0; i < n; i++)
        if (words[i] && strcmp(word, words[i]) == 0)
            *value = (int)i;
    return 0;
}

PROCFS_WRITER(procfs_write_ver)
{
    return 0;
}

/* Takes any text and reports it as written, for entries that have nothing to set. The buffer is
   not even read. */
PROCFS_WRITER(procfs_write_ignored)
{
    return (int)count;
}

PROCFS_WRITER(procfs_write_dbg)
{
    int level, rc = procfs_number_in(buffer, count, &level);

    if (rc)
        return rc;
    /* A negative number leaves the level as it was, so the silent setting cannot be chosen from
       here. The write still succeeds, and the log line shows the level in force. */
    if (level >= 0)
        use_debug = level;
    printk(KERN_INFO "use_debug=%d\n", use_debug);
    return (int)count;
}

PROCFS_WRITER(procfs_write_bsp)
{
    char text[PROCFS_TEXT_MAX];
    int port = 0, speed = 0, level = 0, rc = procfs_text_in(text, buffer, count);

    if (rc)
        return rc;
    /* All three numbers are required, in the order port, speed, level; with fewer nothing is set. */
    if (sscanf(text, "%d %d %d", &port, &speed, &level) != 3)
        return -EINVAL;
    bcm111xx_if_set_bsp(port, speed, level);
    return (int)count;
}

PROCFS_WRITER(procfs_write_flow_ctrl)
{
    char text[PROCFS_TEXT_MAX];
    int rc = procfs_text_in(text, buffer, count), mode;

    if (rc)
        return rc;
    /* The first character alone decides, so "tx" works like "t". An empty text has the terminator
       there and ends in the default case, which sets nothing and fails the write. */
    switch (text[0]) {
    case 'a':
        mode = 3;
        break;
    case 'c':
        mode = 0;
        break;
    case 'r':
        mode = 1;
        break;
    case 't':
        mode = 2;
        break;
    default:
        return BCM111XX_IF_RC_FAIL;
    }
    bcm111xx_if_set_flowctrl(mode);
    return (int)count;
}

PROCFS_WRITER(procfs_write_span_to_pc)
{
    int on, rc = procfs_number_in(buffer, count, &on);

    if (rc)
        return rc;
    bcm111xx_if_set_span2pc(on);
    return (int)count;
}

/* The 'x' command: what each PHY and its link partner can do. */
static const struct {
    int reg;
    int bit;
    const char *partner;
    const char *ability;
} procfs_abilities[] = {
    { 9, 9, "", "1000Base-T full duplex" },  { 9, 8, "", "1000Base-T half duplex" },
    { 1, 14, "", "100Base-T full duplex" },  { 1, 13, "", "100Base-T half duplex" },
    { 1, 12, "", "10Base-T full duplex" },   { 1, 11, "", "10Base-T half duplex" },
    { 10, 11, "link partner ", "1000Base-T full duplex" },
    { 10, 10, "link partner ", "1000Base-T half duplex" },
    { 5, 8, "link partner ", "100Base-T full duplex" },
    { 5, 7, "link partner ", "100Base-T half duplex" },
    { 5, 6, "link partner ", "10Base-T full duplex" },
    { 5, 5, "link partner ", "10Base-T half duplex" },
};

/* Logs the state of PHYs 0 and 1 and changes nothing. The forced speed and duplex are printed only
   when auto-negotiation is off, because otherwise they do not decide the link. */
static void procfs_mdio_test(void)
{
    int phy, control, value;
    unsigned int i;

    for (phy = 0; phy < 2; phy++) {
        printk(KERN_INFO "\nPORT[%d]\n", phy);
        printk(KERN_INFO "mdio read : phy=%d\n", phy);
        bcm111xx_if_mdio_read(phy, 0, &control);
        if (control & 0x1000) {
            printk(KERN_INFO "mdio : Auto-Negotiation on\n");
        } else {
            printk(KERN_INFO "mdio :Auto-Negotiation off\n");
            printk(KERN_INFO "%s",
                   (control & 0x2000) ? "mdio : Force 100Base-T\n" : "mdio : Force 10Base-T\n");
            printk(KERN_INFO "%s",
                   (control & 0x0100) ? "mdio : Force full duplex\n" : "mdio : Force half duplex\n");
        }
        for (i = 0; i < ARRAY_SIZE(procfs_abilities); i++) {
            /* The register is read anew for each row, even when neighbouring rows share it. A
               negative value counts as not supported. A register 5 value of 0x0060 has bits 5 and
               6 set, so both 10Base-T lines of the link partner say supported. */
            bcm111xx_if_mdio_read(phy, procfs_abilities[i].reg, &value);
            printk(KERN_INFO "mdio : %s%s%s", procfs_abilities[i].partner, procfs_abilities[i].ability,
                   (value >= 0 && (value >> procfs_abilities[i].bit) & 1) ? " is supported\n"
                                                                          : " is not supported\n");
        }
    }
}

/* "%c 0x%x 0x%x 0x%x": command, PHY, register and value; the fields not given are 0. */
PROCFS_WRITER(procfs_write_mdio)
{
    char text[PROCFS_TEXT_MAX], command = 0;
    unsigned int phy = 0, reg = 0, val = 0;
    int value, rc = procfs_text_in(text, buffer, count);

    if (rc)
        return rc;
    /* The format asks for the 0x in front of each number. A number without it ends the scan, so it
       and those after it stay 0: "r 0x1 2" reads register 0 of PHY 1. The command letter alone is
       enough, as 'x' needs. */
    if (sscanf(text, "%c 0x%x 0x%x 0x%x", &command, &phy, &reg, &val) < 1)
        return -EINVAL;
    switch (command) {
    case 'r':
        bcm111xx_if_mdio_read((int)phy, (int)reg, &value);
        printk(KERN_INFO "mdio read:phy=%d,reg=%d,val=0x%08x\n", (int)phy, (int)reg,
               (unsigned int)value);
        break;
    case 'w':
        printk(KERN_INFO "mdio write:phy=%d,reg=%d,val=0x%08x\n", (int)phy, (int)reg, val);
        bcm111xx_if_mdio_write((int)phy, (int)reg, (int)val);
        break;
    /* Both change only the bits given in val and keep the rest of the register. From 0x1200, 's'
       with 0x0040 writes 0x1240, and 'c' with 0x0200 writes 0x1000. */
    case 's':
    case 'c':
        /* A register that cannot be read is not written back. */
        if (bcm111xx_if_mdio_read((int)phy, (int)reg, &value) == 0)
            bcm111xx_if_mdio_write((int)phy, (int)reg,
                                   command == 's' ? value | (int)val : value & ~(int)val);
        printk(KERN_INFO "mdio %s:phy=%d,reg=%d,val=0x%08x\n", command == 's' ? "setbit" : "clrbit",
               (int)phy, (int)reg, val);
        break;
    case 'x':
        procfs_mdio_test();
        break;
    default:
        printk(KERN_INFO "mdio :invalid cmd,%c!\n", command);
        break;
    }
    return (int)count;
}

/* Per-port writes. */

PROCFS_WRITER(procfs_write_mode)
{
    /* By mode number; another word is auto-negotiation. */
    static const char *const words[] = { "auto", "fd10", "hd10", "fd100", "hd100" };
    int mode, rc = procfs_word_in(buffer, count, words, ARRAY_SIZE(words), 0, &mode);

    if (rc)
        return rc;
    bcm111xx_if_set_mode(procfs_port(data), mode);
    return (int)count;
}

PROCFS_WRITER(procfs_write_port_qos)
{
    /* The position is the Qos mode. An unknown word falls back to 0, which closes Qos instead of
       failing the write. */
    static const char *const words[] = { "close", "8021p", "diff", "all" };
    int mode, rc = procfs_word_in(buffer, count, words, ARRAY_SIZE(words), 0, &mode);

    if (rc)
        return rc;
    bcm111xx_if_set_qos(procfs_port(data), mode);
    return (int)count;
}

/* Reads the side's VLAN settings, replaces the field written (the enable entry: enable and
 * mode), sets them all again. */
static int procfs_write_vlan(void *data, procfs_vlan_field_t field, int value, int mode)
{
    int port = procfs_port(data);
    procfs_vlan_t vlan;

    /* The lower layer takes all five settings at once, so the others are fetched first to be
       handed back unchanged. With enable 1, VLAN 100, priority 5, CFI 0 and mode 2, writing 7 to
       the priority entry sets 1, 100, 7, 0, 2. */
    if (procfs_get_vlan(port, &vlan) == 0) {
        *procfs_vlan_at(&vlan, field) = value;
        /* The mode changes only through the enable entry. The other writers pass 0 for it, which
           must not overwrite the mode just read. */
        if (field == PROCFS_VLAN_EN)
            vlan.mode = mode;
        if (bcm111xx_if_set_vlan(port, vlan.enable, vlan.vid, vlan.priority, vlan.cfi, vlan.mode) == 0)
            return 0;
    }
    NETPORT_ERR("set vlan en failed!");
    return BCM111XX_IF_RC_FAIL;
}

/* Parses the single number of the VLAN, priority and CFI entries. The number is not range-checked
   here; it goes to bcm111xx_if_set_vlan as given. A parse error or a failed setting is returned in
   place of the count. */
static int procfs_write_vlan_number(const char __user *buffer, unsigned long count, void *data,
                                    procfs_vlan_field_t field)
{
    int value, rc = procfs_number_in(buffer, count, &value);

    if (rc == 0)
        rc = procfs_write_vlan(data, field, value, 0);
    return rc ? rc : (int)count;
}

PROCFS_WRITER(procfs_write_vlan_en)
{
    char text[PROCFS_TEXT_MAX];
    int enable = 0, mode = 0, rc = procfs_text_in(text, buffer, count);

    if (rc)
        return rc;
    /* Both numbers are needed, so that a write of "1" alone is refused instead of resetting the
       mode to 0. */
    if (sscanf(text, "%d %d", &enable, &mode) != 2)
        return -EINVAL;
    rc = procfs_write_vlan(data, PROCFS_VLAN_EN, enable, mode);
    return rc ? rc : (int)count;
}

PROCFS_WRITER(procfs_write_vlan_vid)
{
    return procfs_write_vlan_number(buffer, count, data, PROCFS_VLAN_VID);
}

PROCFS_WRITER(procfs_write_vlan_pri)
{
    return procfs_write_vlan_number(buffer, count, data, PROCFS_VLAN_PRI);
}

PROCFS_WRITER(procfs_write_vlan_cfi)
{
    return procfs_write_vlan_number(buffer, count, data, PROCFS_VLAN_CFI);
}

/* Entries whose write takes one number for a port-level setting. */
static int procfs_write_port_number(const char __user *buffer, unsigned long count, void *data,
                                    int (*set)(int port, int value))
{
    int value, rc = procfs_number_in(buffer, count, &value);

    if (rc)
        return rc;
    /* set may be NULL for an entry that has nothing to set. The text must still hold a number, or
       the write fails with -EINVAL before this point. */
    if (set)
        set(procfs_port(data), value);
    return (int)count;
}

PROCFS_WRITER(procfs_write_8021x)
{
    return procfs_write_port_number(buffer, count, data, bcm111xx_if_set_8021x);
}

PROCFS_WRITER(procfs_write_port_sw_stats)
{
    return procfs_write_port_number(buffer, count, data, NULL);
}

PROCFS_WRITER(procfs_write_loop)
{
    return procfs_write_port_number(buffer, count, data, bcm111xx_if_set_loop);
}

PROCFS_WRITER(procfs_write_down)
{
    return procfs_write_port_number(buffer, count, data, bcm111xx_if_set_down);
}

PROCFS_WRITER(procfs_write_nego)
{
    return procfs_write_port_number(buffer, count, data, bcm111xx_if_set_nego);
}

/* ------------------------------------------------------------------------------------------------
 * The tree
 */

typedef struct {
    const char *name;
    read_proc_t *read;
    write_proc_t *write;
} procfs_entry_t;

/* The position of a row is also its slot in procfsGlobals. A NULL reader leaves the entry without
   a read handler. */
static const procfs_entry_t procfs_globals[] = {
    { "ver", procfs_read_ver, procfs_write_ver },
    { "dbg", procfs_read_dbg, procfs_write_dbg },
    { "mdio", procfs_read_mdio, procfs_write_mdio },
    { "bsp", procfs_read_bsp, procfs_write_bsp },
    { "flow_ctrl", procfs_read_flow_ctrl, procfs_write_flow_ctrl },
    { "hw_stats", procfs_read_hw_stats, procfs_write_ignored },
    { "sw_stats", procfs_read_sw_stats, procfs_write_ignored },
    { "mii_mode", procfs_read_unsupported, procfs_write_ignored },
    { "router", procfs_read_unsupported, procfs_write_ignored },
    { "power_mode", procfs_read_unsupported, procfs_write_ignored },
    { "span_to_pc", procfs_read_unsupported, procfs_write_span_to_pc },
    { "hw_reset", NULL, procfs_write_ignored },
    { "sw_reset", NULL, procfs_write_ignored },
    { "vlan_table", procfs_read_vlan_table, procfs_write_ignored },
    { "arl_table", procfs_read_arl_table, procfs_write_ignored },
};

/* Named "<interface>" plus the suffix. */
static const procfs_entry_t procfs_portEntries[PROCFS_PORT_ENTRIES] = {
    { "_mode", procfs_read_mode, procfs_write_mode },
    { "_port_qos", procfs_read_port_qos, procfs_write_port_qos },
    { "_link", procfs_read_link, procfs_write_ignored },
    { "_vlan_en", procfs_read_vlan_en, procfs_write_vlan_en },
    { "_vlan_cfi", procfs_read_vlan_cfi, procfs_write_vlan_cfi },
    { "_vlan_vid", procfs_read_vlan_vid, procfs_write_vlan_vid },
    { "_vlan_pri", procfs_read_vlan_pri, procfs_write_vlan_pri },
    { "_8021x", procfs_read_8021x, procfs_write_8021x },
    { "_hw_stats", procfs_read_unsupported, procfs_write_ignored },
    { "_sw_stats", procfs_read_port_sw_stats, procfs_write_port_sw_stats },
    { "_loop", procfs_read_loop, procfs_write_loop },
    { "_down", procfs_read_down, procfs_write_down },
    { "_nego", procfs_read_nego, procfs_write_nego },
};

/* The longest suffixes have 9 characters and an interface name at most 15, so with the terminator
   25 of the 32 bytes are used. A suffix of more than 16 characters could be cut. */
#define PROCFS_NAME_MAX (IFNAMSIZ + 16)
#define PROCFS_GLOBALS ARRAY_SIZE(procfs_globals)

/* The entries made: their creation may have failed. */
static struct proc_dir_entry *procfsGlobals[PROCFS_GLOBALS];
/* First index the port, second the row in procfs_portEntries; NULL for an entry that does not
   exist. */
static struct proc_dir_entry *procfsPorts[2][PROCFS_PORT_ENTRIES];

/* Uses the saved interface name, not the current one. An interface can be renamed after its
   entries were made, and removal has to find them under the old name. */
static void procfs_port_name(char name[PROCFS_NAME_MAX], int port, unsigned int entry)
{
    snprintf(name, PROCFS_NAME_MAX, "%s%s", procfsPortNames[port], procfs_portEntries[entry].name);
}

/* Makes an entry in the driver's directory and attaches its handlers and data. A failure gives
   NULL, which the caller stores as it is; the remaining entries are still made. */
static struct proc_dir_entry *procfs_add_entry(const char *name, const procfs_entry_t *entry,
                                               void *data)
{
    struct proc_dir_entry *proc = create_proc_entry(name, PROCFS_MODE, procfsDir);

    if (proc) {
        proc->read_proc = entry->read;
        proc->write_proc = entry->write;
        proc->data = data;
    }
    return proc;
}

void procfs_create_netport(netdev_priv_t *priv)
{
    char name[PROCFS_NAME_MAX];
    unsigned int i;
    int port;

    /* Without the directory no entry is attempted: a NULL parent would put them directly into
       /proc. */
    procfsDir = proc_mkdir(PROCFS_DIR, NULL);
    if (!procfsDir)
        return;
    for (i = 0; i < PROCFS_GLOBALS; i++)
        procfsGlobals[i] = procfs_add_entry(procfs_globals[i].name, &procfs_globals[i], priv);
    for (port = 0; port < 2; port++) {
        /* Must come before procfs_port_name, which builds the entry names from this copy, for
           example "eth0" and "_link" into "eth0_link". */
        snprintf(procfsPortNames[port], IFNAMSIZ, "%s", priv->ports[port]->name);
        for (i = 0; i < PROCFS_PORT_ENTRIES; i++) {
            procfs_port_name(name, port, i);
            /* The entry gets the private area of its own interface, not priv, because the handlers
               take the port number and the counters from it. */
            procfsPorts[port][i] =
                procfs_add_entry(name, &procfs_portEntries[i], netdev_priv(priv->ports[port]));
        }
    }
}

/* The global entries, the per-port ones of both interfaces, then the directory. */
void procfs_remove_netport(netdev_priv_t *priv)
{
    char name[PROCFS_NAME_MAX];
    unsigned int i;
    int port;

    (void)priv;
    if (!procfsDir)
        return;
    for (i = 0; i < PROCFS_GLOBALS; i++) {
        /* Only entries that were really made are removed. Clearing the slot afterwards keeps a
           stale pointer from surviving into a later creation. */
        if (procfsGlobals[i])
            remove_proc_entry(procfs_globals[i].name, procfsDir);
        procfsGlobals[i] = NULL;
    }
    for (port = 0; port < 2; port++) {
        for (i = 0; i < PROCFS_PORT_ENTRIES; i++) {
            procfs_port_name(name, port, i);
            if (procfsPorts[port][i])
                remove_proc_entry(name, procfsDir);
            procfsPorts[port][i] = NULL;
        }
    }
    /* Comes last because the entries live inside the directory. Clearing the pointer after it
       makes a second call return at once. */
    remove_proc_entry(PROCFS_DIR, NULL);
    procfsDir = NULL;
}
