/* Host kernel layer: memory-mapped registers routed to models, with an ordered access journal. */
#ifndef HK_MMIO_H
#define HK_MMIO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A model of one register region; offsets are from the region's base, width 1, 2 or 4 bytes. */
struct hk_mmio_ops {
    uint32_t (*read)(void *model, uint32_t offset, unsigned width);
    void (*write)(void *model, uint32_t offset, unsigned width, uint32_t value);
};

/* Routes [base, base + size) to the model; -1 when it overlaps a mapped region. */
int hk_mmio_map(uintptr_t base, uint32_t size, const struct hk_mmio_ops *ops, void *model);
void hk_mmio_unmap(uintptr_t base);

/* An access to an unmapped address is a fault; a read of it gives 0. */
uint32_t hk_mmio_read(uintptr_t addr, unsigned width);
void hk_mmio_write(uintptr_t addr, unsigned width, uint32_t value);

/* One access as the journal keeps it; `atomic` tells that the global lock was held. */
struct hk_mmio_access {
    uintptr_t addr;
    uint32_t value;
    unsigned char width;
    char op; /* 'R' or 'W' */
    unsigned char atomic;
};

#define HK_MMIO_JOURNAL_MAX (1u << 20)

/* Accesses in the order the models saw them; beyond HK_MMIO_JOURNAL_MAX they are only counted. */
size_t hk_mmio_journal_size(void);
int hk_mmio_journal_get(size_t index, struct hk_mmio_access *out);
unsigned long hk_mmio_journal_dropped(void);
void hk_mmio_journal_clear(void);

#ifdef __cplusplus
}
#endif

#endif
