/* Clocks of the system-on-chip by name. */
#ifndef _LINUX_CLK_H
#define _LINUX_CLK_H

#include <linux/err.h>
#include <linux/errno.h>
#include <hk/hk_clk.h>

/* Wraps the host layer's clock calls in the kernel's names. */
struct device;

static inline struct clk *clk_get(struct device *dev, const char *id)
{
    struct clk *clk = hk_clk_get(id);

    (void)dev;
    /* A failed lookup becomes an error pointer, so callers must test with IS_ERR; a NULL check
       would miss it. */
    return clk ? clk : (struct clk *)ERR_PTR(-ENOENT);
}

static inline void clk_put(struct clk *clk)
{
    hk_clk_put(clk);
}

static inline int clk_enable(struct clk *clk)
{
    return hk_clk_enable(clk);
}

static inline void clk_disable(struct clk *clk)
{
    hk_clk_disable(clk);
}

#endif
