/* See closing_user.h. Plain C11 with POSIX threads. */
#define _POSIX_C_SOURCE 200809L
#include "closing_user.h"

#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <time.h>

/* The setup is copied in by closing_user_reset and read without atomics by every callback, so a
   reset must finish before any callback of the new case starts. */
static ClosingUserSetup setup;
static pthread_mutex_t app_lock = PTHREAD_MUTEX_INITIALIZER;
/* This pointer stands for the program's data. Reset installs a fresh zeroed int, and a close that
   gives 1 swaps in NULL and frees the old value. */
static int *_Atomic context;
/* inner_result stays -1 until a callback calls Dpl_Close. closed turns 1 after a successful close,
   and any work begun after that counts as late. */
static atomic_int calls, running, late_calls, inner_result, closed;
static atomic_long inner_ms;

static long now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

static void sleep_ms(int ms)
{
    struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000};
    nanosleep(&t, NULL);
}

static void work(uint8_t port)
{
    /* running is raised first and lowered last, so a test waiting for running == 1 sees the
       callback before it blocks on app_lock or sleeps. */
    atomic_fetch_add(&running, 1);
    atomic_fetch_add(&calls, 1);
    if (atomic_load(&closed)) atomic_fetch_add(&late_calls, 1);
    if (setup.take_app_lock) pthread_mutex_lock(&app_lock);
    /* Only the first callback closes its own link, because inner_result leaves -1 once stored.
       inner_ms lets a test tell an immediate refusal from one that waited. */
    if (setup.close_from_callback && atomic_load(&inner_result) == -1) {
        long start = now_ms();
        atomic_store(&inner_result, Dpl_Close(port));
        atomic_store(&inner_ms, now_ms() - start);
    }
    sleep_ms(setup.callback_ms);
    int *data = atomic_load(&context); /* the program's data, freed after closing */
    if (data) *data += 1;
    if (setup.take_app_lock) pthread_mutex_unlock(&app_lock);
    atomic_fetch_sub(&running, 1);
}

void closing_user_reset(ClosingUserSetup s)
{
    setup = s;
    atomic_store(&calls, 0);
    atomic_store(&running, 0);
    atomic_store(&late_calls, 0);
    atomic_store(&inner_result, -1);
    atomic_store(&inner_ms, 0);
    atomic_store(&closed, 0);
    /* The exchange installs the new context and returns the old one in one step, and free(NULL) on
       the first reset does nothing. */
    free(atomic_exchange(&context, calloc(1, sizeof(int))));
}

void closing_user_dpl(uint8_t port, uint16_t length, uint8_t *data)
{
    (void)length;
    (void)data;
    work(port);
}

void closing_user_frame(int port, int tag, uint8_t *message)
{
    (void)tag;
    (void)message;
    work((uint8_t)port);
}

void closing_user_msg(int interfaceId, int primitiveId, int tag, uint8_t *message)
{
    (void)interfaceId;
    (void)primitiveId;
    (void)tag;
    (void)message;
    work(0);
}

void closing_user_lock_app(void)
{
    pthread_mutex_lock(&app_lock);
}

void closing_user_unlock_app(void)
{
    pthread_mutex_unlock(&app_lock);
}

int closing_user_close(int (*close)(uint8_t port), uint8_t port)
{
    int result = close(port);
    /* The context is freed only on 1; after a give-up (0) callbacks keep using it. closed is set
       before the free. */
    if (result == 1) {
        atomic_store(&closed, 1);
        free(atomic_exchange(&context, NULL));
    }
    return result;
}

int closing_user_calls(void)
{
    return atomic_load(&calls);
}

int closing_user_running(void)
{
    return atomic_load(&running);
}

int closing_user_late_calls(void)
{
    return atomic_load(&late_calls);
}

int closing_user_inner_result(void)
{
    return atomic_load(&inner_result);
}

long closing_user_inner_ms(void)
{
    return atomic_load(&inner_ms);
}
