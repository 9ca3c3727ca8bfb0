/* A program's side of closing a port while its callbacks run, written in C
 * against linnox.h alone, as a user of the library writes it. */
#ifndef CLOSING_USER_H
#define CLOSING_USER_H

#include <linnox.h>

#ifdef __cplusplus
extern "C" {
#endif

/* How every callback below behaves: sleeps callback_ms, and first takes the
 * program's lock when take_app_lock is set. close_from_callback makes the
 * first call close its own link with Dpl_Close. */
typedef struct ClosingUserSetup {
    int callback_ms;
    int take_app_lock;
    int close_from_callback;
} ClosingUserSetup;

/* Starts afresh: counts zeroed, a new context allocated for the callbacks. */
void closing_user_reset(ClosingUserSetup setup);

/* The three callback forms; each does the same work on the context. */
void closing_user_dpl(uint8_t port, uint16_t length, uint8_t *data);
void closing_user_frame(int port, int tag, uint8_t *message);
void closing_user_msg(int interfaceId, int primitiveId, int tag, uint8_t *message);

void closing_user_lock_app(void);
void closing_user_unlock_app(void);

/* Calls close(port) and, when it gives 1, frees the callbacks' context as a
 * program would: a callback running afterwards counts as late. */
int closing_user_close(int (*close)(uint8_t port), uint8_t port);

int closing_user_calls(void);        /* callbacks begun */
int closing_user_running(void);      /* callbacks in progress */
int closing_user_late_calls(void);   /* callbacks begun after a close gave 1 */
int closing_user_inner_result(void); /* Dpl_Close's result inside the callback, -1: none */
long closing_user_inner_ms(void);    /* how long that call took */

#ifdef __cplusplus
}
#endif

#endif
