/* Host kernel layer: sleeping locks on host threads. */
#ifndef HK_MUTEX_H
#define HK_MUTEX_H

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Storage of a host mutex inside the kernel object. All zero is a valid unlocked mutex that is
 * set up on first use, so statically defined and zero-allocated mutexes need no initialiser.
 */
struct hk_mutex {
    int state;
    unsigned long owner; /* the holding thread's token, 0 when free */
    unsigned long long storage[6];
};

#define HK_MUTEX_INITIALIZER { .state = 0 }

void hk_mutex_init(struct hk_mutex *mutex);
/* Sleeps: a fault when called while atomic. */
void hk_mutex_lock(struct hk_mutex *mutex);
/* 1 when taken, 0 when another holder has it. */
int hk_mutex_trylock(struct hk_mutex *mutex);
void hk_mutex_unlock(struct hk_mutex *mutex);
int hk_mutex_is_locked(struct hk_mutex *mutex);

#ifdef __cplusplus
}
#endif

#endif
