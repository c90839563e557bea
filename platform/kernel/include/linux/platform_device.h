/* The platform bus. */
#ifndef _LINUX_PLATFORM_DEVICE_H
#define _LINUX_PLATFORM_DEVICE_H

#include <linux/device.h>

/* Forwards platform driver registration to the host layer, and keeps a driver's private pointer in
   the generic device embedded in the platform device. */
static inline int platform_driver_register(struct platform_driver *driver)
{
    return hk_platform_driver_register(driver);
}

static inline void platform_driver_unregister(struct platform_driver *driver)
{
    hk_platform_driver_unregister(driver);
}

#define platform_get_drvdata(pdev) dev_get_drvdata(&(pdev)->dev)
#define platform_set_drvdata(pdev, data) dev_set_drvdata(&(pdev)->dev, (data))

#endif
