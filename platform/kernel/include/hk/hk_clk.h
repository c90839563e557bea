/* Host kernel layer: named clocks of the system-on-chip, looked up, enabled and released by
 * drivers; tests take a clock away or make its enable fail. */
#ifndef HK_CLK_H
#define HK_CLK_H

#ifdef __cplusplus
extern "C" {
#endif

struct clk;

/* NULL when the board has no clock of that name. */
struct clk *hk_clk_get(const char *name);
void hk_clk_put(struct clk *clk);
/* 0, or the error a test planned. */
int hk_clk_enable(struct clk *clk);
void hk_clk_disable(struct clk *clk);

/* Every clock exists and enables at boot. */
void hk_clk_set_missing(const char *name, int missing);
void hk_clk_set_enable_error(const char *name, int error);
/* Enables not yet disabled. */
int hk_clk_enabled(const char *name);

#ifdef __cplusplus
}
#endif

#endif
