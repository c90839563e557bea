/* The expansion module: identity, the parameters' registration, the start of its parts in
 * order with undo, and the stop. */
#include <linux/errno.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/stat.h>
#include <mach/phone_board.h>

#include "sidecardrv_input.h"
#include "sidecardrv_log.h"
#include "sidecardrv_main.h"
#include "sidecardrv_params.h"
#include "sidecardrv_procfs.h"
#include "sidecardrv_stats.h"
#include "sidecardrv_task.h"

/* Lets the driver start only on a listed board, then brings up input, task and, if asked for, the
   /proc entries, and takes these down in reverse order when the module is removed. A failure of
   the board check, the input part or the task ends the load with -EFAULT, and a task failure first
   undoes the input part. The tunables are module parameters that everyone can read and the owner
   can write while the driver runs. */
#define SCD_PARAM_MODE (S_IRUGO | S_IWUSR)
#define SCD_BOARD_BYTE 6

module_param(use_tx_sleep, int, SCD_PARAM_MODE);
module_param(use_tx_round, int, SCD_PARAM_MODE);
module_param(use_dis_timeout, int, SCD_PARAM_MODE);
module_param(use_dis_retry, int, SCD_PARAM_MODE);
module_param(use_idle_interval, int, SCD_PARAM_MODE);
module_param(use_busy_interval, int, SCD_PARAM_MODE);
module_param(use_irqinterval, int, SCD_PARAM_MODE);
module_param(use_synctimeout, int, SCD_PARAM_MODE);
module_param(use_devname, charp, SCD_PARAM_MODE);
module_param(use_procfs, int, SCD_PARAM_MODE);
module_param(use_debug, int, SCD_PARAM_MODE);

/* Boards that carry the expansion link, by identification byte. */
static const u8 scd_boards[] = { 21, 27, 28, 29, 36 };

/* Returns the matching byte itself rather than its index in the table, because the task start is
   given the board by that number; -1 means no match. */
static int scd_board(void)
{
    int board = phone_hwversion[SCD_BOARD_BYTE];
    unsigned int i;

    for (i = 0; i < ARRAY_SIZE(scd_boards); i++)
        if (scd_boards[i] == board)
            return board;
    return -1;
}

static int __init sidecardrv_init(void)
{
    int board;

    printk(KERN_INFO "sidecardrv Init:%s, Build at %s %s.\n", SIDECARDRV_VERSION, __DATE__, __TIME__);
    board = scd_board();
    if (board < 0) {
        SCD_ERR("NOT identify device");
        return -EFAULT;
    }
    /* The counters are zeroed before the parts start, so whatever they count while starting is
       kept. */
    sidecardrv_stats_clear();
    if (sidecardrv_input_init()) {
        SCD_ERR("input_dev_init err");
        return -EFAULT;
    }
    if (sidecardrv_task_init(board)) {
        SCD_ERR("sidecardrv_task_init err");
        sidecardrv_input_exit();
        return -EFAULT;
    }
    /* Tested once at load: a later change of the parameter neither adds nor removes entries. */
    if (use_procfs)
        sidecardrv_procfs_init();
    printk(KERN_INFO "sidecardrv Done\n");
    return 0;
}

static void __exit sidecardrv_exit(void)
{
    printk(KERN_INFO "sidecardrv Exit.\n");
    /* What the start made goes, whatever use_procfs became since. */
    sidecardrv_procfs_exit();
    sidecardrv_task_exit();
    sidecardrv_input_exit();
    printk(KERN_INFO "sidecardrv Done\n");
}

module_init(sidecardrv_init);
module_exit(sidecardrv_exit);

MODULE_DESCRIPTION("sip sidecardrv driver");
MODULE_LICENSE("GPL");
MODULE_VERSION(SIDECARDRV_VERSION);
