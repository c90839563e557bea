/* Allocation flags. */
#ifndef _LINUX_GFP_H
#define _LINUX_GFP_H

#include <linux/types.h>
#include <hk/hk_alloc.h>

/* Builds the kernel's allocation flags; GFP_ATOMIC leaves out __GFP_WAIT, the flag of callers that
   may sleep, and GFP_KERNEL includes it. */
#define __GFP_WAIT ((gfp_t)HK_GFP_WAIT)
#define __GFP_HIGH ((gfp_t)0x20u)
#define __GFP_IO ((gfp_t)0x40u)
#define __GFP_FS ((gfp_t)0x80u)
#define __GFP_ZERO ((gfp_t)HK_GFP_ZERO)

#define GFP_ATOMIC (__GFP_HIGH)
#define GFP_NOIO (__GFP_WAIT)
#define GFP_KERNEL (__GFP_WAIT | __GFP_IO | __GFP_FS)

#endif
