/* Host kernel layer: the platform bus. Board devices are added by tests; a driver registered
 * for a device's name is probed for it. */
#ifndef HK_PLATFORM_H
#define HK_PLATFORM_H

#ifdef __cplusplus
extern "C" {
#endif

struct module;

struct device_driver {
    const char *name;
    struct module *owner;
};

struct device {
    void *driver_data;
    void *platform_data;
    struct device_driver *driver;
    const char *bus_id;
};

struct platform_device {
    const char *name;
    int id;
    struct device dev;
};

typedef struct {
    int event;
} pm_message_t;

struct platform_driver {
    int (*probe)(struct platform_device *);
    int (*remove)(struct platform_device *);
    void (*shutdown)(struct platform_device *);
    int (*suspend)(struct platform_device *, pm_message_t state);
    int (*resume)(struct platform_device *);
    struct device_driver driver;
};

/* Registers the driver and probes it for each unbound device of its name; 0 or -EBUSY when
 * registered already. A failing probe leaves the device unbound (its result is kept). */
int hk_platform_driver_register(struct platform_driver *driver);
/* Removes the driver from every device bound to it. */
void hk_platform_driver_unregister(struct platform_driver *driver);

/* Board side: a device the board code registers, probed by a matching registered driver. */
struct platform_device *hk_platform_device_add(const char *name, int id);
/* 1 while a driver is bound; the result of the device's last probe (0 when never probed). */
int hk_platform_device_bound(const struct platform_device *pdev);
int hk_platform_probe_result(const struct platform_device *pdev);
/* System shutdown: every bound driver's shutdown. */
void hk_platform_shutdown(void);

#ifdef __cplusplus
}
#endif

#endif
