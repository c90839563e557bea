/* The expansion modules' serial link: four GPIO lines clocked by the driver, frames of four bit
 * segments, the select/release bracket and the attention signal (interrupt or polling). */
#ifndef SIDECARDRV_HW_H
#define SIDECARDRV_HW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A text item of 46 bytes and its 3 header bytes. */
#define SCD_FRAME_DATA_MAX 49
#define SCD_WORD_BITS 32

/* One segment carrying a word: bits are sent and received most significant first. */
struct sidecardrv_word {
    uint32_t word;
    int tx_len;
    int rx_len;
};

/* One transfer: command, address, check and data, in this order on the wire. Bit k of the data
 * is bit k mod 8 of byte k / 8. */
struct sidecardrv_frame {
    struct sidecardrv_word cmd;
    struct sidecardrv_word addr;
    struct sidecardrv_word check;
    struct {
        int tx_len;
        int rx_len;
        uint8_t buf[SCD_FRAME_DATA_MAX];
    } data;
};

#define SCD_FREQ_DEFAULT 4000
#define SCD_FREQ_TASK 10000
#define SCD_IRQ_DEFAULT 115
#define SCD_IRQ_POLLING (-1)
/* Select set-up, release hold and the half period's lower bound, in microseconds. */
#define SCD_CS_START_US 500
#define SCD_CS_STOP_US 1500
#define SCD_CLK_HOLD_US 10
#define SCD_CFG_MAX_US 100000

/* The board's wiring of the link: lines and the attention interrupt (-1: polling). */
struct sidecardrv_wiring {
    int cs;
    int clk;
    int sdao;
    int sdai;
    int irq;
};
/* Before initialisation: 0; -EBUSY once the link is initialised. */
int sidecardrv_hw_set_wiring(const struct sidecardrv_wiring *wiring);

/* Lines requested and set to idle for the board `board` (byte 6 of the hardware version). */
int sidecardrv_hw_init(int board);
void sidecardrv_hw_exit(void);

int sidecardrv_hw_set_freq(int hz);
int sidecardrv_hw_get_freq(void);
int sidecardrv_hw_half_period(void);
int sidecardrv_hw_set_cfg(int cs_start, int cs_stop, int clk_hold);
int sidecardrv_hw_get_cfg(int *cs_start, int *cs_stop, int *clk_hold);

/* A transfer: select, send or receive (any number), release. */
void sidecardrv_hw_select(void);
void sidecardrv_hw_release(void);
int sidecardrv_hw_send(struct sidecardrv_frame *frame);
int sidecardrv_hw_recv(struct sidecardrv_frame *frame);

/* Attention: the data-in line held low. */
int sidecardrv_hw_pending(void);
int sidecardrv_hw_present(void);

/* The handler has the form of an interrupt handler (irq -1 from the poll timer). */
int sidecardrv_hw_request_irq(int (*handler)(int irq, void *dev_id));
void sidecardrv_hw_enable_irq(void);
void sidecardrv_hw_disable_irq(void);
void sidecardrv_hw_free_irq(void);

/* The link for a caller that drives its data lines itself: no transfer under way and the
 * attention interrupt off until it is given back (nesting with the task's own switching).
 * 0 and the wiring, or -EFAULT before initialisation. */
int sidecardrv_hw_claim(struct sidecardrv_wiring *lines);
void sidecardrv_hw_unclaim(void);

#ifdef __cplusplus
}
#endif

#endif
