/* Module entry points and information, registered with the host's module loader. */
#ifndef _LINUX_MODULE_H
#define _LINUX_MODULE_H

#include <linux/init.h>
#include <linux/moduleparam.h>
#include <linux/stddef.h>

/* Constructor functions hand a driver's entry points and descriptive texts to the host's module
   loader under KBUILD_MODNAME before main runs. Nothing here calls the entry points; they are only
   registered. The module type stays incomplete and THIS_MODULE is null, so it must not be
   dereferenced. */
struct module;
#define THIS_MODULE ((struct module *)0)

#define __HK_MODULE_CAT2(a, b) a##b
#define __HK_MODULE_CAT(a, b) __HK_MODULE_CAT2(a, b)

/* The module's anchor: linking the driver's library pulls in the object that defines it. */
#ifdef HK_MODULE_ANCHOR
#define __HK_MODULE_ANCHOR const int HK_MODULE_ANCHOR = 1;
#else
#define __HK_MODULE_ANCHOR
#endif

#define module_init(fn) \
    __HK_MODULE_ANCHOR \
    static void __attribute__((constructor)) __hk_module_init(void) \
    { \
        hk_module_set_init(KBUILD_MODNAME, fn); \
    }

#define module_exit(fn) \
    static void __attribute__((constructor)) __hk_module_exit(void) \
    { \
        hk_module_set_exit(KBUILD_MODNAME, fn); \
    }

#define __HK_MODULE_INFO(tag, value) \
    static void __attribute__((constructor)) __HK_MODULE_CAT(__hk_module_info_, __LINE__)(void) \
    { \
        hk_module_info_add(KBUILD_MODNAME, tag, value); \
    }

#define MODULE_LICENSE(text) __HK_MODULE_INFO("license", text)
#define MODULE_DESCRIPTION(text) __HK_MODULE_INFO("description", text)
#define MODULE_AUTHOR(text) __HK_MODULE_INFO("author", text)
#define MODULE_VERSION(text) __HK_MODULE_INFO("version", text)
#define MODULE_ALIAS(text) __HK_MODULE_INFO("alias", text)
/* The name and text are joined into one string, as in "debug:Debug level". */
#define MODULE_PARM_DESC(name, text) __HK_MODULE_INFO("parm", #name ":" text)

/* Expands to nothing: ordinary linking makes the symbols visible. */
#define EXPORT_SYMBOL(sym)
#define EXPORT_SYMBOL_GPL(sym)

#endif
