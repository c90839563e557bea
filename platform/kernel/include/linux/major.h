/* Fixed major numbers of character devices. */
#ifndef _LINUX_MAJOR_H
#define _LINUX_MAJOR_H

#define INPUT_MAJOR 13

#endif
