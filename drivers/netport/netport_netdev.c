/* Ethernet driver: the interfaces' operations and the data path through the switch's management
 * port: DMA channel 2 receives into a ring of socket buffers under NAPI, channel 3 sends batches
 * taken from the transmit FIFO by a tasklet, each frame behind a header word and with the
 * switch tag inserted after its source address. */
#include <linux/capability.h>
#include <linux/dma-mapping.h>
#include <linux/errno.h>
#include <linux/etherdevice.h>
#include <linux/interrupt.h>
#include <linux/io.h>
#include <linux/kernel.h>
#include <linux/skbuff.h>
#include <linux/slab.h>
#include <linux/socket.h>
#include <linux/spinlock.h>
#include <linux/string.h>

#include "netport_cmd.h"
#include "netport_log.h"
#include "netport_mii.h"
#include "netport_netdev.h"

/* DMA controller: kernel mapping, channel registers, interrupt sets, enables. */
#define NETPORT_DMAC_VA 0xF3300000UL
#define NETPORT_CH_RX 2
#define NETPORT_CH_TX 3
/* Each channel's registers lie 0x58 bytes after those of the one before: DMAC_CTL_LO of channel 3
   is at 3 * 0x58 + 0x18 = 0x120. */
#define DMAC_CH(ch, offset) ((ch) * 0x58 + (offset))
#define DMAC_LLP 0x10
#define DMAC_CTL_LO 0x18
#define DMAC_CTL_HI 0x1C
#define DMAC_SSTATAR 0x30
#define DMAC_DSTATAR 0x38
#define DMAC_CFG_LO 0x40
#define DMAC_CFG_HI 0x44
#define DMAC_MASK_TFR 0x310
#define DMAC_MASK_BLOCK 0x318
#define DMAC_MASK_SRCTRAN 0x320
#define DMAC_MASK_DSTTRAN 0x328
#define DMAC_MASK_ERR 0x330
#define DMAC_CLEAR_TFR 0x338
#define DMAC_CLEAR_BLOCK 0x340
#define DMAC_CLEAR_DSTTRAN 0x350
#define DMAC_CLEAR_ERR 0x358
#define DMAC_CFG 0x398
#define DMAC_CHEN 0x3A0
/* Mask and enable registers: a write-enable bit 8 above the channel bit. */
#define DMAC_OFF(ch) (0x100u << (ch))
/* For channel 2 this gives 0x404, write-enable and value, while DMAC_OFF gives 0x400, write-enable
   with the value 0. Other channels' bits are left alone, so no read-modify-write is needed on
   these registers. */
#define DMAC_ON(ch) (0x101u << (ch))
#define DMAC_BIT(ch) (1u << (ch))
/* Tested in a descriptor's ctlHi to see whether its block has completed. Filling a descriptor
   writes ctlHi afresh, which takes the mark away. */
#define DMAC_DONE 0x1000u
/* Bit 0 of a control word. The receive descriptors all carry it (0x1A408037 against 0x1A408036),
   while transmit sets it only on the last descriptor of a batch. */
#define DMAC_INT_ENABLE 0x1u

#define NETPORT_RX_CTL 0x1A408036u
#define NETPORT_RX_DESC_CTL 0x1A408037u
#define NETPORT_RX_CFG_LO 0xE0u
#define NETPORT_RX_CFG_HI 0x46u
#define NETPORT_TX_CTL 0x18901036u
#define NETPORT_TX_CFG_LO 0xE0u
#define NETPORT_TX_CFG_HI 0x826u

/* Ethernet block: kernel mapping and bus addresses. */
#define NETPORT_ETH_VA 0xF3480000UL
#define NETPORT_ETH_BUS 0x30480000u
#define ETH_RX_CONTROL 0x00008u
#define ETH_RX_STATUS 0x00010u
#define ETH_RX_FIFO 0x08000u
#define ETH_TX_CONTROL 0x10000u
#define ETH_TX_HEADER 0x10008u
#define ETH_TX_STATUS 0x10010u
#define ETH_TX_FIFO 0x18000u
#define NETPORT_RX_CONTROL_WORD 0x90040010u
#define NETPORT_TX_CONTROL_WORD 0x90000013u

/* The transmit header word. */
#define NETPORT_HDR_MARK 0x10000u
#define NETPORT_HDR_LAST_SHIFT 8

/* The FIFO holds buffer pointers, not frame data. It has room for one pointer per descriptor,
   although a frame takes two descriptors, so a full FIFO can need more than one batch. */
#define NETPORT_TX_FIFO_BYTES (NETPORT_TX_DESCS * sizeof(struct sk_buff *))
/* One header per descriptor is more than enough, as a frame uses two descriptors but one header. */
#define NETPORT_TX_HEADERS_BYTES (NETPORT_TX_DESCS * sizeof(netdev_txhdr_t))
#define NETPORT_MIN_FRAME 60
/* Four bytes more than the plain minimum, for the VLAN tag. */
#define NETPORT_MIN_TAGGED_FRAME 64
/* The four bytes after every frame that each transfer carries. */
#define NETPORT_TRAILER_BYTES 4
#define NETPORT_RX_EXTRA (NETPORT_TAG_BYTES + ETH_FCS_LEN)
#define NETPORT_Q_TX_OFFSET 0x06
#define NETPORT_Q_TX_BIT 0x01
#define NETPORT_PHY_AUX_STATUS 17
#define NETPORT_PHY_LINK 0x100
/* Tag byte 0: opcode 1 (to the listed ports) and the traffic class. */
#define NETPORT_TAG_OPCODE_PORTS 0x20
#define NETPORT_TAG_MULTICAST_PORTS 0x03
#define NETPORT_TAG_DIRECT_PORTS 0x03
#define NETPORT_DEFAULT_PRIORITY 7
#define NETPORT_DUMP_HEAD 24
#define NETPORT_DUMP_TAIL 8

/* Handed to the FIFO at open and taken by kfifo_get. The put in the transmit hook uses the
   unlocked __kfifo_put, which relies on there being one writer at a time. */
static DEFINE_SPINLOCK(txFifoLock);

/* ------------------------------------------------------------------------------------------------
 * Registers
 */

static void __iomem *netdev_dmacReg(uint32_t offset)
{
    return (void __iomem *)(NETPORT_DMAC_VA + offset);
}

static uint32_t netdev_dmacRead(uint32_t offset)
{
    return readl(netdev_dmacReg(offset));
}

/* Every controller write is made with local interrupts masked. */
static void netdev_dmacWrite(uint32_t offset, uint32_t value)
{
    unsigned long flags;

    local_irq_save(flags);
    writel(value, netdev_dmacReg(offset));
    local_irq_restore(flags);
}

static void netdev_dmacSet(uint32_t offset, uint32_t bits)
{
    unsigned long flags;

    local_irq_save(flags);
    /* The read and the write must not be split by an interrupt handler that writes controller
       registers on this CPU, or its change could be lost. */
    writel(readl(netdev_dmacReg(offset)) | bits, netdev_dmacReg(offset));
    local_irq_restore(flags);
}

static void netdev_ethWrite(uint32_t offset, uint32_t value)
{
    writel(value, (void __iomem *)(NETPORT_ETH_VA + offset));
}

static int netdev_channelEnabled(int ch)
{
    /* A clear bit is read as an idle channel by the transmit hook and the transmit interrupt,
       which then schedule the tasklet. */
    return (netdev_dmacRead(DMAC_CHEN) & DMAC_BIT(ch)) != 0;
}

/* Clears the channel's registers and sets its control and configuration words. */
static void netdev_channelSetup(int ch, uint32_t ctl, uint32_t cfgLo, uint32_t cfgHi,
                                uint32_t srcStatus, uint32_t dstStatus)
{
    /* The clears matter because the configuration words are ORed in further down; without them,
       bits of an earlier setup would survive. */
    netdev_dmacWrite(DMAC_CH(ch, DMAC_CTL_LO), 0);
    netdev_dmacWrite(DMAC_CH(ch, DMAC_CTL_HI), 0);
    netdev_dmacWrite(DMAC_CH(ch, DMAC_CFG_LO), 0);
    netdev_dmacWrite(DMAC_CH(ch, DMAC_CFG_HI), 0);
    netdev_dmacWrite(DMAC_CH(ch, DMAC_CTL_LO), ctl);
    netdev_dmacSet(DMAC_CH(ch, DMAC_CFG_LO), cfgLo);
    netdev_dmacSet(DMAC_CH(ch, DMAC_CFG_HI), cfgHi);
    /* Bus addresses from which the controller fetches the status for a descriptor. Receive passes
       ETH_RX_STATUS as the source, and netdev_net_poll later takes the frame length from the
       descriptor's sstat. */
    netdev_dmacWrite(DMAC_CH(ch, DMAC_SSTATAR), srcStatus);
    netdev_dmacWrite(DMAC_CH(ch, DMAC_DSTATAR), dstStatus);
}

static void netdev_channelClearAll(int ch)
{
    netdev_dmacWrite(DMAC_CLEAR_TFR, DMAC_BIT(ch));
    netdev_dmacWrite(DMAC_CLEAR_BLOCK, DMAC_BIT(ch));
    netdev_dmacWrite(DMAC_CLEAR_DSTTRAN, DMAC_BIT(ch));
    netdev_dmacWrite(DMAC_CLEAR_ERR, DMAC_BIT(ch));
}

static void netdev_channelMaskAll(int ch)
{
    netdev_dmacWrite(DMAC_MASK_TFR, DMAC_OFF(ch));
    netdev_dmacWrite(DMAC_MASK_BLOCK, DMAC_OFF(ch));
    netdev_dmacWrite(DMAC_MASK_SRCTRAN, DMAC_OFF(ch));
    netdev_dmacWrite(DMAC_MASK_DSTTRAN, DMAC_OFF(ch));
    netdev_dmacWrite(DMAC_MASK_ERR, DMAC_OFF(ch));
}

static void netdev_channelClearBlock(int ch)
{
    netdev_dmacWrite(DMAC_CLEAR_ERR, DMAC_BIT(ch));
    netdev_dmacWrite(DMAC_CLEAR_BLOCK, DMAC_BIT(ch));
}

/* ------------------------------------------------------------------------------------------------
 * Buffers: socket buffers whose reference stands just before the data start
 */

static uint8_t *netdev_allocFuncp(unsigned int size)
{
    /* The extra bytes cover the reference and the worst-case alignment, so `size` bytes still fit
       behind the aligned start. */
    struct sk_buff *skb = dev_alloc_skb(size + NETPORT_REF_BYTES + 7);
    uint8_t *start;

    if (!skb)
        return NULL;
    /* The start is rounded to 8 bytes while leaving room for the reference. With a 4-byte
       reference and data at 0x1003, (0x1003 + 4 + 7) & ~7 is 0x1008; the reference then lies at
       0x1004 and 5 bytes are reserved. */
    start = (uint8_t *)(((uintptr_t)skb->data + NETPORT_REF_BYTES + 7) & ~(uintptr_t)7);
    skb_reserve(skb, (int)(start - skb->data));
    memcpy(start - NETPORT_REF_BYTES, &skb, sizeof(skb));
    return start;
}

/* The way back from a bare data address to its socket buffer. It works only for addresses that had
   a reference written before them: buffers from netdev_allocFuncp, frames prepared by
   netdev_txFrame and, with a null reference, transmit headers. */
static struct sk_buff *netdev_skbOf(const uint8_t *start)
{
    struct sk_buff *skb;

    memcpy(&skb, start - NETPORT_REF_BYTES, sizeof(skb));
    return skb;
}

static void netdev_freeFunc(uint8_t *start)
{
    /* Both a null start and a null reference free nothing. The second case lets the transmit
       clean-up call this for header descriptors as well as for frame descriptors. */
    struct sk_buff *skb = start ? netdev_skbOf(start) : NULL;

    if (skb)
        dev_kfree_skb_any(skb);
}

/* "<what>: len=..., bufp=..." and a line of the first 24 and the last 8 bytes. */
static void netdev_dumpFrame(const char *what, const uint8_t *bufp, int len, int always)
{
    /* Each byte prints as three characters, 96 for all 32; the 8 spare ones hold the "... "
       separator and the terminating zero. */
    char line[3 * (NETPORT_DUMP_HEAD + NETPORT_DUMP_TAIL) + 8];
    int i, head = len < NETPORT_DUMP_HEAD ? len : NETPORT_DUMP_HEAD, n = 0;
    /* The tail never overlaps the head: 60 bytes print 0 to 23 and 52 to 59, 30 bytes print 24 and
       6, and 10 bytes print no tail at all. */
    int tail = len - head < NETPORT_DUMP_TAIL ? len - head : NETPORT_DUMP_TAIL;

    if (!always && !NETPORT_DUMPING())
        return;
    printk(KERN_DEBUG "%s: len=%i, bufp=0x%08lx\n", what, len, (unsigned long)bufp);
    for (i = 0; i < head; i++)
        n += sprintf(line + n, "%02x ", bufp[i]);
    if (tail > 0)
        n += sprintf(line + n, "... ");
    for (i = len - tail; i < len; i++)
        n += sprintf(line + n, "%02x ", bufp[i]);
    printk(KERN_DEBUG "%s\n", line);
}

/* ------------------------------------------------------------------------------------------------
 * Start and stop of the DMA block
 */

static void netdev_rxDescFill(netdev_dma_t *dma, int index, uint8_t *bufp)
{
    /* Only the fields that change with each buffer are written; source, link and control word are
       set once by netdev_rxStart. The zeroed status and rewritten ctlHi keep netdev_rxFind from
       taking the slot for a received frame. `drv` keeps the CPU address, because `dst` holds the
       bus address. */
    netdev_desc_t *desc = &dma->rxRingp[index];

    desc->dst = dma_map_single(NULL, bufp, NETPORT_RX_BUF_BYTES, DMA_FROM_DEVICE);
    desc->ctlHi = NETPORT_RX_BUF_BYTES;
    desc->sstat = 0;
    desc->dstat = 0;
    desc->drv = bufp;
}

/* Prepares the receive channel and its ring but does not start it; netdev_net_open does that at
   its end. On failure it returns with whatever was built so far, and netdev_dmaStart does the
   release. */
static int netdev_rxStart(netdev_priv_t *priv)
{
    netdev_dma_t *dma = &priv->dma;
    int i;

    netdev_dmacWrite(DMAC_CFG, 1);
    /* The channel is switched off before its registers are rewritten. */
    netdev_dmacWrite(DMAC_CHEN, DMAC_OFF(NETPORT_CH_RX));
    netdev_ethWrite(ETH_RX_CONTROL, NETPORT_RX_CONTROL_WORD);
    netdev_channelSetup(NETPORT_CH_RX, NETPORT_RX_CTL, NETPORT_RX_CFG_LO, NETPORT_RX_CFG_HI,
                        NETPORT_ETH_BUS + ETH_RX_STATUS, 0);
    netdev_channelClearAll(NETPORT_CH_RX);
    netdev_channelMaskAll(NETPORT_CH_RX);

    dma->rxRingp = dma_alloc_coherent(NULL, dma->rxRingBytes, &dma->rxRingBus, GFP_KERNEL);
    if (!dma->rxRingp) {
        NETPORT_ERR("Failed to alloc Rx DMA descriptor memory");
        return -ENOMEM;
    }
    for (i = 0; i < dma->rxCount; i++) {
        netdev_desc_t *desc = &dma->rxRingp[i];
        uint8_t *bufp = netdev_allocFuncp(NETPORT_RX_BUF_BYTES);

        if (!bufp) {
            NETPORT_ERR("Failed to allocate Rx DMA buffer");
            return -ENOMEM;
        }
        desc->src = NETPORT_ETH_BUS + ETH_RX_FIFO;
        /* Links are bus addresses, and the modulo leads the last descriptor back to the first, so
           the chain has no end and reception can go on round the ring. */
        desc->next = dma->rxRingBus + ((i + 1) % dma->rxCount) * sizeof(netdev_desc_t);
        desc->ctlLo = NETPORT_RX_DESC_CTL;
        netdev_rxDescFill(dma, i, bufp);
    }
    dma->rxIndex = 0;
    /* The handler is registered once the ring is complete. Old latched events are then cleared
       before the block interrupt is unmasked, so it does not fire for a previous run. */
    dma_set_device_handler(DMA_DEVICE_ETH_RX, netdev_ethIsrRx, dma->rxOwner);
    netdev_channelClearBlock(NETPORT_CH_RX);
    netdev_dmacWrite(DMAC_MASK_BLOCK, DMAC_ON(NETPORT_CH_RX));
    return 0;
}

static int netdev_txStart(netdev_priv_t *priv)
{
    netdev_dma_t *dma = &priv->dma;

    dma->txHeaders = kmalloc(NETPORT_TX_HEADERS_BYTES, GFP_KERNEL);
    if (!dma->txHeaders) {
        NETPORT_ERR("Failed to alloc Tx config buffer memory");
        return -ENOMEM;
    }
    netdev_dmacWrite(DMAC_CHEN, DMAC_OFF(NETPORT_CH_TX));
    ethHw_vlanRegBitsSet(NETPORT_Q_TX_OFFSET, NETPORT_Q_TX_BIT);
    netdev_ethWrite(ETH_TX_CONTROL, NETPORT_TX_CONTROL_WORD);
    netdev_channelSetup(NETPORT_CH_TX, NETPORT_TX_CTL, NETPORT_TX_CFG_LO, NETPORT_TX_CFG_HI, 0,
                        NETPORT_ETH_BUS + ETH_TX_STATUS);
    netdev_channelClearAll(NETPORT_CH_TX);
    netdev_channelMaskAll(NETPORT_CH_TX);

    /* txFill and txReclaim index the ring: the next descriptor to write and the next to check.
       txSubmitted and txReclaimed are running totals, and their difference is the number of
       descriptors still outstanding. */
    dma->txFill = 0;
    dma->txReclaim = 0;
    dma->txFree = dma->txCount;
    dma->txSubmitted = 0;
    dma->txReclaimed = 0;
    dma->txHeaderIndex = 0;
    dma->txRingp = dma_alloc_coherent(NULL, dma->txRingBytes, &dma->txRingBus, GFP_KERNEL);
    if (!dma->txRingp) {
        NETPORT_ERR("Failed to alloc Tx DMA descriptor memory");
        return -ENOMEM;
    }
    dma_set_device_handler(DMA_DEVICE_ETH_TX, netdev_ethIsrTx, dma->txOwner);
    netdev_channelClearBlock(NETPORT_CH_TX);
    /* Transmit stays masked here, unlike receive, until netdev_txWork has a batch to send. */
    netdev_dmacWrite(DMAC_MASK_BLOCK, DMAC_OFF(NETPORT_CH_TX));
    return 0;
}

/* Steps of the DMA start; on failure what they made is released. */
static int netdev_dmaStart(netdev_priv_t *priv, struct net_device *dev)
{
    netdev_dma_t *dma = &priv->dma;
    int rc;

    /* Counts, sizes and owners come first, since both start functions use them for allocation and
       handler registration. */
    dma->rxCount = NETPORT_RX_DESCS;
    dma->txCount = NETPORT_TX_DESCS;
    dma->rxRingBytes = dma->rxCount * sizeof(netdev_desc_t);
    dma->txRingBytes = dma->txCount * sizeof(netdev_desc_t);
    dma->rxOwner = dev;
    dma->txOwner = dev;
    rc = netdev_rxStart(priv);
    if (rc == 0)
        rc = netdev_txStart(priv);
    /* netdev_dmaStop checks its pointers, so one call covers a failure in either start function. */
    if (rc)
        netdev_dmaStop(dma);
    return rc;
}

/* Frames still submitted when the channel stopped, done or not. */
static void netdev_txRelease(netdev_dma_t *dma)
{
    /* Unlike netdev_txClean this does not look at the done mark, as the channel is already
       disabled and no completion is to be waited for. */
    while (dma->txReclaimed < dma->txSubmitted) {
        netdev_freeFunc(dma->txRingp[dma->txReclaim].drv);
        dma->txReclaim++;
        dma->txReclaimed++;
        dma->txFree++;
    }
    dma->txFill = 0;
    dma->txReclaim = 0;
    dma->txHeaderIndex = 0;
}

/* Undoes the DMA start, complete or partial: each ring is released only if its pointer is set, and
   the pointer is then cleared, so a second call finds nothing to free. Each channel is disabled
   before its ring's memory goes. */
void netdev_dmaStop(netdev_dma_t *dma)
{
    int i;

    netdev_dmacWrite(DMAC_CHEN, DMAC_OFF(NETPORT_CH_RX));
    if (dma->rxRingp) {
        for (i = 0; i < dma->rxCount; i++) {
            netdev_freeFunc(dma->rxRingp[i].drv);
            dma->rxRingp[i].drv = NULL;
        }
        dma_free_coherent(NULL, dma->rxRingBytes, dma->rxRingp, dma->rxRingBus);
        dma->rxRingp = NULL;
    }
    netdev_dmacWrite(DMAC_CHEN, DMAC_OFF(NETPORT_CH_TX));
    if (dma->txRingp) {
        /* Completed descriptors are reclaimed first; netdev_txRelease then frees what remains from
           the first unfinished one on. */
        netdev_txClean(dma);
        netdev_txRelease(dma);
        dma_free_coherent(NULL, dma->txRingBytes, dma->txRingp, dma->txRingBus);
        dma->txRingp = NULL;
    }
    /* Must come after the two reclaim steps: for header descriptors they read the reference that
       stands inside this memory. */
    kfree(dma->txHeaders);
    dma->txHeaders = NULL;
}

/* Frames left in the FIFO at close go back to the heap with it. */
static void netdev_txFifoFree(netdev_dma_t *dma)
{
    struct sk_buff *skb;

    if (!dma->txFifo)
        return;
    /* A result shorter than a pointer means that the FIFO is empty. */
    while (kfifo_get(dma->txFifo, (unsigned char *)&skb, sizeof(skb)) == sizeof(skb))
        dev_kfree_skb_any(skb);
    kfifo_free(dma->txFifo);
    dma->txFifo = NULL;
}

static void netdev_padFree(netdev_priv_t *priv)
{
    if (!priv->eth.padp)
        return;
    dma_free_coherent(NULL, NETPORT_PAD_BYTES, priv->eth.padp, priv->eth.padBus);
    priv->eth.padp = NULL;
}

static void netdev_queuesDestroy(void)
{
    if (txWorkQueuep) {
        flush_workqueue(txWorkQueuep);
        destroy_workqueue(txWorkQueuep);
        txWorkQueuep = NULL;
    }
    if (ethStatusWorkQueuep) {
        /* The delayed status work must be cancelled before its queue is destroyed. */
        netdev_cancel_flush_wq();
        destroy_workqueue(ethStatusWorkQueuep);
        ethStatusWorkQueuep = NULL;
    }
}

/* ------------------------------------------------------------------------------------------------
 * Open and close
 */

int netdev_net_open(struct net_device *dev)
{
    netdev_priv_t *priv = netdev_priv(dev);
    int value;

    /* Only the local device carries traffic: the DMA channels are its own. */
    if (dev != localDevp)
        return -EBUSY;
    /* The tasklet finds its data through this pointer, so it is set before anything can schedule a
       run. */
    txPrivp = priv;
    priv->dma.txFifo = kfifo_alloc(NETPORT_TX_FIFO_BYTES, GFP_KERNEL, &txFifoLock);
    /* kfifo_alloc reports failure as an error pointer, not as null. It is replaced by null because
       netdev_txFifoFree tests for null only. */
    if (IS_ERR(priv->dma.txFifo)) {
        priv->dma.txFifo = NULL;
        NETPORT_ERR("Failed to create Tx FIFO");
        goto fail;
    }
    priv->eth.padp = dma_alloc_coherent(NULL, NETPORT_PAD_BYTES, &priv->eth.padBus, GFP_KERNEL);
    if (!priv->eth.padp) {
        NETPORT_ERR("Failed to alloc Tx pad buffer memory");
        goto fail;
    }
    if (netdev_dmaStart(priv, dev)) {
        NETPORT_ERR("Failed to start DMA block");
        goto fail;
    }

    memset(priv->eth.padp, 0, NETPORT_PAD_BYTES);
    txWorkQueuep = create_workqueue("ethTx");
    ethStatusWorkQueuep = create_workqueue("ethStatus");
    if (!txWorkQueuep || !ethStatusWorkQueuep) {
        /* The DMA block is running at this point and the fail path does not stop it. When
           netdev_dmaStart itself fails, it has already cleaned up. */
        netdev_dmaStop(&priv->dma);
        goto fail;
    }
    netdev_queue_delay_work();
    /* Polling is enabled before the receive channel, so the first receive interrupt can already
       schedule it. */
    napi_enable(&priv->napi);

    if (priv->capPorts == 1)
        ethHw_phyPowerdownSet(priv->eth.monitorPort, 0);
    netif_start_queue(dev);
    /* Sets the initial carrier state from the PHY's link bit. `value` is looked at only if the
       read succeeded; a failed read counts as no link. */
    if (ethHw_miiGet(priv->eth.monitorPort, 0, NETPORT_PHY_AUX_STATUS, &value) == 0 &&
        (value & NETPORT_PHY_LINK))
        netif_carrier_on(dev);
    else
        netif_carrier_off(dev);

    ethHw_impEnableSet(1);
    ethHw_macEnableSet(ETHHW_PORT_IMP, 1, 1);
    /* The channel starts at the first descriptor, matching the rxIndex of 0 set by netdev_rxStart.
       Enabling it is the last hardware step, when ring, polling and the management port are ready. */
    netdev_dmacWrite(DMAC_CH(NETPORT_CH_RX, DMAC_LLP), priv->dma.rxRingBus);
    netdev_dmacWrite(DMAC_CHEN, DMAC_ON(NETPORT_CH_RX));
    priv->counters.nr_start++;
    return 0;

fail:
    /* Each helper tests its own pointers, so this path serves failures at any stage of the open. */
    netdev_queuesDestroy();
    netdev_txFifoFree(&priv->dma);
    netdev_padFree(priv);
    txPrivp = NULL;
    return -ENOMEM;
}

int netdev_net_close(struct net_device *dev)
{
    netdev_priv_t *priv = netdev_priv(dev);

    /* The stack's transmit calls and the poll are stopped first, then the channel interrupts are
       masked, so that neither side works on the rings when netdev_dmaStop frees them. */
    netif_stop_queue(dev);
    napi_disable(&priv->napi);
    netdev_dmacWrite(DMAC_MASK_BLOCK, DMAC_OFF(NETPORT_CH_RX));
    netdev_dmacWrite(DMAC_MASK_BLOCK, DMAC_OFF(NETPORT_CH_TX));
    /* No batch may start over the rings being freed. The tasklet starts none once the interface
     * is stopping, but a run already past that check unmasks its batch's interrupt again. */
    tasklet_kill(&txTasklet);
    netdev_dmacWrite(DMAC_MASK_BLOCK, DMAC_OFF(NETPORT_CH_TX));
    tasklet_kill(&txTasklet);
    netdev_dmaStop(&priv->dma);
    ethHw_macEnableSet(ETHHW_PORT_IMP, 0, 0);
    ethHw_impEnableSet(0);
    /* The FIFO goes only after the tasklet, its reader, has been killed. */
    netdev_txFifoFree(&priv->dma);
    netdev_padFree(priv);
    netdev_queuesDestroy();
    /* Counterpart of the power-up in netdev_net_open, made only for an interface with a single
       port. */
    if (priv->capPorts == 1)
        ethHw_phyPowerdownSet(priv->eth.monitorPort, 1);
    priv->counters.nr_stop++;
    return 0;
}

int netdev_phy_open(struct net_device *dev)
{
    (void)dev;
    return -EOPNOTSUPP;
}

/* ------------------------------------------------------------------------------------------------
 * Transmit
 */

int netdev_net_hard_start_xmit(struct sk_buff *skb, struct net_device *dev)
{
    netdev_dma_t *dma = &((netdev_priv_t *)netdev_priv(dev))->dma;

    /* Only the pointer is queued. With NETDEV_TX_OK the buffer belongs to the driver, which frees
       it after sending or when dropping it. */
    if (__kfifo_put(dma->txFifo, (unsigned char *)&skb, sizeof(skb)) == sizeof(skb)) {
        dev->trans_start = jiffies;
        /* While a batch is running no tasklet is needed: the interrupt at its end schedules one,
           which also takes frames queued in the meantime. */
        if (!netdev_channelEnabled(NETPORT_CH_TX))
            tasklet_schedule(&txTasklet);
        return NETDEV_TX_OK;
    }
    NETPORT_TRACE("Ethernet DMA Tx FIFO full");
    /* With NETDEV_TX_BUSY the buffer stays with the stack. The queue is woken by netdev_txWork
       once it has taken frames out of the FIFO. */
    netif_stop_queue(dev);
    return NETDEV_TX_BUSY;
}

static int netdev_isTagged(const struct sk_buff *skb)
{
    /* Type 0x8100 marks a VLAN tag; the length test makes sure bytes 12 and 13 exist. */
    return skb->len >= ETH_HLEN && skb->data[12] == 0x81 && skb->data[13] == 0x00;
}

static int netdev_isDirected(const struct sk_buff *skb)
{
    /* Type 0x8874 marks a frame whose sender has already left room for the switch tag. Two bytes
       beyond the Ethernet header are required because netdev_txTag reads bytes 14 and 15. */
    return skb->len >= ETH_HLEN + 2 && skb->data[12] == 0x88 && skb->data[13] == 0x74;
}

/* Pads to the minimum length, and gives every frame the zeroed four bytes each transfer
 * carries after it; false when the buffer is gone. */
static int netdev_txPad(struct sk_buff *skb)
{
    unsigned int minLen = netdev_isTagged(skb) ? NETPORT_MIN_TAGGED_FRAME : NETPORT_MIN_FRAME;
    unsigned int len = skb->len < minLen ? minLen : skb->len;

    /* An untagged frame of 42 bytes asks for 60 - 42 + 4 = 22 zero bytes, one of 100 bytes just
       for 4. On failure skb_pad has already freed the buffer, so the callers must not touch it
       again. */
    if (skb_pad(skb, (int)(len - skb->len + NETPORT_TRAILER_BYTES))) {
        NETPORT_WARN("Unable to pad socket buffer to meet minimum length requirements");
        return 0;
    }
    /* Only the padding up to the minimum becomes part of the frame, 18 bytes in the 42-byte case.
       The four trailer bytes stay behind skb->len and are added to the transfer length by
       netdev_txTag. */
    if (skb->len < len)
        skb_put(skb, len - skb->len);
    return 1;
}

/* Makes the switch tag in the frame; the start of what is sent and its transfer length. */
static uint8_t *netdev_txTag(struct sk_buff *skb, unsigned int *transferLen)
{
    uint8_t *start = skb->data;

    if (netdev_isDirected(skb)) {
        /* The two bytes supplied by the sender are saved first, as the tag is written over them in
           place. With x = 0x04 and y = 1 the tag becomes 24 00 00 01; with y = 0 it is 04 00 00
           00, without the opcode and ports. */
        uint8_t x = start[14], y = start[15];

        start[12] = x;
        start[13] = 0;
        start[14] = 0;
        start[15] = 0;
        if (y) {
            start[12] += NETPORT_TAG_OPCODE_PORTS;
            start[15] = y & NETPORT_TAG_DIRECT_PORTS;
        }
        *transferLen = skb->len + NETPORT_TRAILER_BYTES;
        return start;
    }
    {
        /* The top three bits of the VLAN tag's first control byte are the priority: 0xA0 gives 5
           and a tag byte of 5 << 2 = 0x14. Untagged frames get 7, thus 0x1C. */
        uint8_t priority = netdev_isTagged(skb) ? (start[14] >> 5) & 7 : NETPORT_DEFAULT_PRIORITY;

        /* The start moves back into the headroom and the two addresses move with it, opening a gap
           for the tag before the type field. The areas overlap, hence memmove. skb->data itself is
           not changed, so the returned start must be used for sending. */
        start -= NETPORT_TAG_BYTES;
        memmove(start, skb->data, 2 * ETH_ALEN);
        start[12] = (uint8_t)(priority << 2);
        start[13] = 0;
        start[14] = 0;
        start[15] = 0;
        /* Compares the whole first byte of the destination, so 01:00:5e addresses match, but
           broadcast and 33:33 addresses do not. An untagged match gets the tag 3C 00 00 03. */
        if (start[0] == 0x01) {
            start[12] += NETPORT_TAG_OPCODE_PORTS;
            start[15] = NETPORT_TAG_MULTICAST_PORTS;
        }
        *transferLen = skb->len + NETPORT_TAG_BYTES + NETPORT_TRAILER_BYTES;
        return start;
    }
}

static void netdev_txDesc(netdev_dma_t *dma, uint32_t src, uint32_t dst, uint32_t blockSize,
                          void *drv)
{
    /* The fill index never wraps: a batch starts at descriptor 0 and ends when the free count runs
       out. The link always names the following entry, and netdev_txWork cuts it on the last one.
       `blockSize` counts 8-byte units. */
    netdev_desc_t *desc = &dma->txRingp[dma->txFill];

    desc->src = src;
    desc->dst = dst;
    desc->next = dma->txRingBus + (dma->txFill + 1) * sizeof(netdev_desc_t);
    desc->ctlLo = NETPORT_TX_CTL;
    desc->ctlHi = blockSize;
    desc->sstat = 0;
    desc->dstat = 0;
    desc->drv = drv;
    dma->txFill++;
}

/* One frame into two descriptors; false when it was dropped. */
static int netdev_txFrame(netdev_priv_t *priv, struct sk_buff *skb)
{
    netdev_dma_t *dma = &priv->dma;
    netdev_txhdr_t *hdr;
    unsigned int need, len;
    uint8_t *start;
    uintptr_t first;
    dma_addr_t bus;

    /* The buffer is already freed when this fails, so the frame is simply reported as dropped. */
    if (!netdev_txPad(skb))
        return 0;
    /* The headroom must hold the reference and, unless the frame already has room for it, the
       switch tag. The check comes before any descriptor is filled, so a dropped frame leaves no
       trace in the ring. */
    need = netdev_isDirected(skb) ? NETPORT_REF_BYTES : NETPORT_TAG_BYTES + NETPORT_REF_BYTES;
    if (skb_headroom(skb) < need) {
        dev_kfree_skb_any(skb);
        NETPORT_ERR("Tx function requires %i bytes of headroom in socket buffer", (int)need);
        return 0;
    }
    netdev_dumpFrame("Tx", skb->data, (int)skb->len, 0);
    start = netdev_txTag(skb, &len);
    netdev_dumpFrame("Tx Raw", start, (int)len, 0);
    /* Lets netdev_txClean find the buffer from the descriptor's `drv`. Copied bytewise because the
       frame's start may have any alignment. */
    memcpy(start - NETPORT_REF_BYTES, &skb, sizeof(skb));

    first = (uintptr_t)start;
    hdr = &dma->txHeaders[dma->txHeaderIndex++];
    /* The null reference makes netdev_freeFunc skip this header's descriptor; the buffer is freed
       through the data descriptor alone. */
    hdr->ref = NULL;
    /* Tells the hardware where the frame begins and ends within its 8-byte words. For a start with
       low bits 2 and a length of 68, the last byte has low bits (2 + 67) & 7 = 5, so the word is
       0x10502. */
    hdr->header[0] = (uint32_t)(first & 7) | NETPORT_HDR_MARK |
                     (uint32_t)(((first + len - 1) & 7) << NETPORT_HDR_LAST_SHIFT);
    hdr->header[1] = 0;
    bus = dma_map_single(NULL, hdr->header, sizeof(hdr->header), DMA_TO_DEVICE);
    /* The 8 header bytes take one unit when aligned, (0 + 15) / 8 = 1, and two when they start at
       offset 4, (4 + 15) / 8 = 2. */
    netdev_txDesc(dma, bus, NETPORT_ETH_BUS + ETH_TX_HEADER, ((bus & 7) + 15) / 8, hdr->header);

    bus = dma_map_single(NULL, start, len, DMA_TO_DEVICE);
    /* The source is rounded down to 8 bytes and the size up, so the units cover the whole frame:
       offset 2 and length 68 give (68 + 2 + 7) / 8 = 9 units, 72 bytes. The header word marks
       which of them belong to the frame. */
    netdev_txDesc(dma, bus & ~7u, NETPORT_ETH_BUS + ETH_TX_FIFO,
                  (uint32_t)((len + (first & 7) + 7) / 8), start);

    priv->stats.tx_packets++;
    /* The count includes an inserted switch tag but not the trailer. */
    priv->stats.tx_bytes += len - NETPORT_TRAILER_BYTES;
    dma->txSubmitted += 2;
    dma->txFree -= 2;
    return 1;
}

/* Frees finished descriptors in ring order and returns 1 once nothing is outstanding. Only then
   are the indexes reset, since the next batch is built from descriptor 0. On 0 the progress is
   kept, and the next call goes on at the unfinished descriptor. */
int netdev_txClean(netdev_dma_t *dma)
{
    NETPORT_TRACE("[start net txClean]");
    while (dma->txReclaimed < dma->txSubmitted) {
        netdev_desc_t *desc = &dma->txRingp[dma->txReclaim];

        if (!(desc->ctlHi & DMAC_DONE)) {
            NETPORT_TRACE("[stop net txClean]");
            return 0;
        }
        netdev_freeFunc(desc->drv);
        dma->txReclaim++;
        dma->txReclaimed++;
        dma->txFree++;
    }
    dma->txFill = 0;
    dma->txReclaim = 0;
    dma->txHeaderIndex = 0;
    NETPORT_TRACE("[stop net txClean]");
    return 1;
}

void netdev_txWork(unsigned long data)
{
    netdev_priv_t *priv = txPrivp;
    netdev_dma_t *dma = &priv->dma;
    struct net_device *dev = dma->txOwner;
    struct sk_buff *skb;
    int taken = 0, frames = 0;

    (void)data;
    /* A new batch is built only when the previous one is fully reclaimed, as it reuses the same
       descriptors and headers. */
    if (!netif_running(dev) || !netdev_txClean(dma))
        return;
    NETPORT_TRACE("[start net tx]");
    /* The room for two descriptors is tested before the FIFO is read; the other way round a frame
       could be taken out with no place to put it. */
    while (dma->txFree >= 2 &&
           kfifo_get(dma->txFifo, (unsigned char *)&skb, sizeof(skb)) == sizeof(skb)) {
        taken++;
        /* Dropped frames add nothing here but do count in `taken`, as they also made room in the
           FIFO. */
        frames += netdev_txFrame(priv, skb);
    }
    /* Room in the FIFO again: a queue stopped on a full FIFO may go on. */
    if (taken && netif_queue_stopped(dev))
        netif_wake_queue(dev);
    if (frames) {
        /* At least one frame was queued, so txFill is 2 or more and the index is valid. */
        netdev_desc_t *last = &dma->txRingp[dma->txFill - 1];

        /* One interrupt per batch, raised by its last descriptor, and a zero link to end the chain
           there. */
        last->ctlLo |= DMAC_INT_ENABLE;
        last->next = 0;
        /* The interrupt is unmasked and the list address loaded before the channel is enabled,
           because the transfer may begin at once. */
        netdev_dmacWrite(DMAC_MASK_BLOCK, DMAC_ON(NETPORT_CH_TX));
        netdev_dmacWrite(DMAC_CH(NETPORT_CH_TX, DMAC_LLP), dma->txRingBus);
        netdev_dmacWrite(DMAC_CHEN, DMAC_ON(NETPORT_CH_TX));
    }
    NETPORT_TRACE("[stop net tx]");
}

void netdev_ethIsrTx(DMA_Device_t dev, int reason, void *owner)
{
    (void)reason;
    (void)owner;
    /* The mismatch is only logged; handling goes on as for the expected device. */
    if (dev != DMA_DEVICE_ETH_TX)
        NETPORT_ERR("Invalid device.  Received %d, expected %d.", dev, DMA_DEVICE_ETH_TX);
    netdev_channelClearBlock(NETPORT_CH_TX);
    /* The tasklet then reclaims the finished batch and sends what has gathered in the FIFO. */
    if (!netdev_channelEnabled(NETPORT_CH_TX))
        tasklet_schedule(&txTasklet);
}

/* ------------------------------------------------------------------------------------------------
 * Receive
 */

void netdev_ethIsrRx(DMA_Device_t dev, int reason, void *owner)
{
    struct net_device *ndev = owner;
    netdev_priv_t *priv = netdev_priv(ndev);

    (void)reason;
    if (dev != DMA_DEVICE_ETH_RX)
        NETPORT_ERR("Invalid device.  Received %d, expected %d.", dev, DMA_DEVICE_ETH_RX);
    /* Receive interrupts stay masked from here until netdev_net_poll has run out of frames, so a
       burst is handled by polling. */
    netdev_dmacWrite(DMAC_MASK_BLOCK, DMAC_OFF(NETPORT_CH_RX));
    netdev_channelClearBlock(NETPORT_CH_RX);
    if (netif_rx_schedule_prep(ndev, &priv->napi))
        __netif_rx_schedule(ndev, &priv->napi);
}

/* The next done descriptor from the receive index on, in ring order; -1 when none. */
static int netdev_rxFind(netdev_dma_t *dma)
{
    int i;

    for (i = 0; i < dma->rxCount; i++) {
        int index = (dma->rxIndex + i) % dma->rxCount;
        netdev_desc_t *desc = &dma->rxRingp[index];

        /* Both marks are required: the done bit and a status that is no longer the zero written by
           netdev_rxDescFill. */
        if (desc->sstat != 0 && (desc->ctlHi & DMAC_DONE))
            return index;
    }
    return -1;
}

/* Logged whatever the level; the frame is dumped when its length is one of the buffer. */
static void netdev_rxDrop(netdev_priv_t *priv, uint8_t *bufp, const uint8_t *frame, int len,
                          int dump)
{
    NETPORT_WARN_ALWAYS("Invalid frame size received: len=%i, bufp=0x%08lx", len,
                        (unsigned long)frame);
    if (dump && len > 0)
        netdev_dumpFrame("Rx", frame, len, 1);
    /* Frees the whole socket buffer, which is why the original start `bufp` is passed along with
       the possibly shifted `frame`. */
    netdev_freeFunc(bufp);
    priv->stats.rx_dropped++;
}

int netdev_net_poll(struct napi_struct *napi, int budget)
{
    netdev_priv_t *priv = container_of(napi, netdev_priv_t, napi);
    netdev_dma_t *dma = &priv->dma;
    struct net_device *dev = dma->rxOwner;
    int delivered = 0;

    while (delivered < budget) {
        int index = netdev_rxFind(dma), len;
        netdev_desc_t *desc;
        uint8_t *bufp, *newp;
        struct sk_buff *skb;

        if (index < 0)
            break;
        desc = &dma->rxRingp[index];
        /* The replacement is allocated before the received buffer is taken out, so the slot never
           stands empty. If that fails, the frame stays in its descriptor for a later poll. */
        newp = netdev_allocFuncp(NETPORT_RX_BUF_BYTES);
        if (!newp) {
            priv->counters.rx_overmem++;
            NETPORT_ERR("Failed to allocate Rx DMA buffer");
            break;
        }
        bufp = desc->drv;
        /* The length is in bits 13 to 28 of the status: 0x88000 gives 68. Buffer and length must
           be read before the refill below, which overwrites both. */
        len = (int)((desc->sstat >> 13) & 0xFFFF);
        netdev_rxDescFill(dma, index, newp);
        dma->rxIndex = (index + 1) % dma->rxCount;
        dma->rxRefills++;

        /* A length the buffer cannot hold, or without tag and check sequence, is no frame. */
        if (len < NETPORT_RX_EXTRA || len > NETPORT_RX_BUF_BYTES) {
            netdev_rxDrop(priv, bufp, bufp, len, 0);
            continue;
        }
        netdev_dumpFrame("Rx Raw", bufp, len, 0);
        /* Moves the two addresses up over the switch tag, so that they again stand directly before
           the type field and the frame starts NETPORT_TAG_BYTES later. */
        memmove(bufp + NETPORT_TAG_BYTES, bufp, 2 * ETH_ALEN);
        /* Tag and check sequence are taken off: 68 bytes received leave 60, which is just
           accepted, while 67 leave 59 and are dropped. */
        len -= NETPORT_RX_EXTRA;
        netdev_dumpFrame("Rx", bufp + NETPORT_TAG_BYTES, len, 0);
        if (len < NETPORT_MIN_FRAME) {
            netdev_rxDrop(priv, bufp, bufp + NETPORT_TAG_BYTES, len, 1);
            continue;
        }
        skb = netdev_skbOf(bufp);
        /* The data start is moved to the shifted frame while the buffer is still empty; skb_put
           then gives it its length. */
        skb_reserve(skb, NETPORT_TAG_BYTES);
        skb_put(skb, (unsigned int)len);
        skb->dev = dev;
        skb->protocol = eth_type_trans(skb, dev);
        /* No checksum was verified by hardware, so the stack has to check it in software. */
        skb->ip_summed = CHECKSUM_NONE;
        netif_receive_skb(skb);
        priv->stats.rx_packets++;
        priv->stats.rx_bytes += len;
        /* Dropped frames do not count against the budget. */
        delivered++;
    }
    /* Fewer frames than the budget means that polling ends and the interrupt is unmasked. With the
       budget used up, the poll stays scheduled and the interrupt masked. */
    if (delivered < budget) {
        netif_rx_complete(dev, napi);
        netdev_channelClearBlock(NETPORT_CH_RX);
        netdev_dmacWrite(DMAC_MASK_BLOCK, DMAC_ON(NETPORT_CH_RX));
    }
    return delivered;
}

/* ------------------------------------------------------------------------------------------------
 * Other operations
 */

struct net_device_stats *netdev_net_get_stats(struct net_device *dev)
{
    return &((netdev_priv_t *)netdev_priv(dev))->stats;
}

int netdev_net_set_mac_address(struct net_device *dev, void *addr)
{
    struct sockaddr *address = addr;

    ethHw_arlEntrySet((const uint8_t *)address->sa_data, 0, ETHHW_PORT_IMP, 0, 1, 1);
    memcpy(dev->dev_addr, address->sa_data, dev->addr_len);
    return 0;
}

void netdev_net_set_multicast_list(struct net_device *dev)
{
    /* Only the promiscuous flag is acted on; the multicast list itself is not read. */
    ethHw_PromiscMode((dev->flags & IFF_PROMISC) ? 1 : 0);
}

void netdev_net_tx_timeout(struct net_device *dev)
{
    /* Only lets the stack queue frames again; the rings and the DMA channel are left as they are. */
    netif_wake_queue(dev);
}

int netdev_net_do_ioctl(struct net_device *dev, struct ifreq *rq, int cmd)
{
    netdev_priv_t *priv = netdev_priv(dev);
    struct mii_ioctl_data *mii = if_mii(rq);

    switch (cmd) {
    case SIOCGMIIPHY:
        mii->phy_id = (u16)priv->eth.monitorPort;
        return 0;
    case SIOCGMIIREG:
        mii->val_out = (u16)miiGet(dev, mii->phy_id, mii->reg_num);
        return 0;
    case SIOCSMIIREG:
        miiSet(dev, mii->phy_id, mii->reg_num, mii->val_in);
        return 0;
    case SIOCDEVPRIVATE:
        /* The core lets anyone make this request; its commands change the switch. */
        if (!capable(CAP_NET_ADMIN))
            return -EPERM;
        /* The command's own result travels in the block's `value`, not in the return code of the
           request. */
        netport_cmd_process(rq);
        return 0;
    default:
        return -EOPNOTSUPP;
    }
}

void netdev_getops(struct net_device *dev)
{
    if (!dev)
        return;
    dev->open = netdev_net_open;
    dev->stop = netdev_net_close;
    dev->hard_start_xmit = netdev_net_hard_start_xmit;
    dev->get_stats = netdev_net_get_stats;
    dev->set_mac_address = netdev_net_set_mac_address;
    dev->set_multicast_list = netdev_net_set_multicast_list;
    dev->tx_timeout = netdev_net_tx_timeout;
    dev->do_ioctl = netdev_net_do_ioctl;
}
