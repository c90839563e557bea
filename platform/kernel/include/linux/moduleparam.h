/* Module parameters: each registers itself with the module loader when the program starts. */
#ifndef _LINUX_MODULEPARAM_H
#define _LINUX_MODULEPARAM_H

#include <hk/hk_module.h>

#ifndef KBUILD_MODNAME
#error "KBUILD_MODNAME names the module"
#endif

/* The variable's type must be the parameter type's. */
#define __hk_param_check_byte(v) ((void)sizeof((unsigned char *)0 == &(v)))
#define __hk_param_check_short(v) ((void)sizeof((short *)0 == &(v)))
#define __hk_param_check_ushort(v) ((void)sizeof((unsigned short *)0 == &(v)))
#define __hk_param_check_int(v) ((void)sizeof((int *)0 == &(v)))
#define __hk_param_check_uint(v) ((void)sizeof((unsigned int *)0 == &(v)))
#define __hk_param_check_long(v) ((void)sizeof((long *)0 == &(v)))
#define __hk_param_check_ulong(v) ((void)sizeof((unsigned long *)0 == &(v)))
#define __hk_param_check_bool(v) ((void)sizeof((int *)0 == &(v)))
#define __hk_param_check_invbool(v) ((void)sizeof((int *)0 == &(v)))
#define __hk_param_check_charp(v) ((void)sizeof((char **)0 == &(v)))

#define __hk_param_type_byte HK_PARAM_BYTE
#define __hk_param_type_short HK_PARAM_SHORT
#define __hk_param_type_ushort HK_PARAM_USHORT
#define __hk_param_type_int HK_PARAM_INT
#define __hk_param_type_uint HK_PARAM_UINT
#define __hk_param_type_long HK_PARAM_LONG
#define __hk_param_type_ulong HK_PARAM_ULONG
#define __hk_param_type_bool HK_PARAM_BOOL
#define __hk_param_type_invbool HK_PARAM_INVBOOL
#define __hk_param_type_charp HK_PARAM_CHARP

/* `type` is pasted at once: a type name such as bool may be a macro too. */
#define module_param_named(name, value, type, perm) \
    static void __attribute__((constructor)) __hk_param_##name(void) \
    { \
        __hk_param_check_##type(value); \
        hk_module_param(KBUILD_MODNAME, #name, __hk_param_type_##type, &(value)); \
    }

#define module_param(name, type, perm) \
    static void __attribute__((constructor)) __hk_param_##name(void) \
    { \
        __hk_param_check_##type(name); \
        hk_module_param(KBUILD_MODNAME, #name, __hk_param_type_##type, &(name)); \
    }

#endif
