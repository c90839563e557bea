/* Host kernel layer: the module loader. A driver's init, exit, parameters and module
 * information register themselves when the program starts; a load parses the parameter text
 * and calls init, an unload calls exit. */
#ifndef HK_MODULE_H
#define HK_MODULE_H

#ifdef __cplusplus
extern "C" {
#endif

enum hk_param_type {
    HK_PARAM_BYTE,
    HK_PARAM_SHORT,
    HK_PARAM_USHORT,
    HK_PARAM_INT,
    HK_PARAM_UINT,
    HK_PARAM_LONG,
    HK_PARAM_ULONG,
    HK_PARAM_BOOL,
    HK_PARAM_INVBOOL,
    HK_PARAM_CHARP,
};

/* Registration, from the driver's constructors. */
void hk_module_set_init(const char *module, int (*init)(void));
void hk_module_set_exit(const char *module, void (*exit)(void));
void hk_module_param(const char *module, const char *name, enum hk_param_type type, void *var);
void hk_module_info_add(const char *module, const char *tag, const char *value);

/* Loads with parameters as on a command line ("use_debug=2 use_devname=\"a b\""): every
 * parameter first gets its value from program start, then the text's. The result of init, or
 * -ENOENT for an unknown module or parameter, -EINVAL for a bad value, -EEXIST when loaded. */
int hk_module_load(const char *module, const char *args);
/* Calls exit: 0, -ENOENT when not loaded, -EBUSY when the module has no exit. */
int hk_module_unload(const char *module);
int hk_module_loaded(const char *module);
/* A module information value ("version", "license", "description", ...); NULL when none. */
const char *hk_module_info(const char *module, const char *tag);

#ifdef __cplusplus
}
#endif

#endif
