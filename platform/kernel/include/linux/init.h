/* Section markers of init and exit code (plain code on the host). */
#ifndef _LINUX_INIT_H
#define _LINUX_INIT_H

#define __init
#define __exit
#define __initdata
#define __exitdata
#define __devinit
#define __devexit
#define __devinitdata
#define __devexit_p(fn) fn
#define __exit_p(fn) fn

#endif
