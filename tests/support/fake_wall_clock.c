/*
 * LD_PRELOAD library that freezes the wall clock of a process for tests.
 *
 * AMBRELIS_TEST_WALL_CLOCK holds seconds since the Unix epoch, in decimal with an
 * optional fraction ("946728000" is 2000-01-01T12:00:00Z, "946728000.25" a quarter
 * second later), with a minus sign for instants before 1970 ("-86400"). While it is set
 * and valid, clock_gettime(CLOCK_REALTIME) and clock_gettime(CLOCK_REALTIME_COARSE),
 * gettimeofday and time all return that instant.
 * Every other clock (CLOCK_MONOTONIC, CLOCK_BOOTTIME, the CPU-time clocks ...) goes
 * to the real implementation, so timers, sleeps and event loops keep running normally.
 * Without the variable, or with an unparsable value, every call passes through.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>

#define WALL_CLOCK_ENV "AMBRELIS_TEST_WALL_CLOCK"

typedef int (*clock_gettime_fn)(clockid_t, struct timespec*);
typedef int (*gettimeofday_fn)(struct timeval*, void*);
typedef time_t (*time_fn)(time_t*);

static pthread_once_t once = PTHREAD_ONCE_INIT;
static int frozen = 0;
static struct timespec frozen_at;
static clock_gettime_fn real_clock_gettime;
static gettimeofday_fn real_gettimeofday;
static time_fn real_time;

/* Parses "[-]<digits>[.<digits>]" into a timespec; returns 0 on anything else. */
static int parse_instant(const char* text, struct timespec* out) {
    long long seconds = 0;
    long nanoseconds = 0;
    const char* p = text;
    const int negative = *p == '-';
    if (negative) ++p;
    if (*p < '0' || *p > '9') return 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (seconds > (9223372036854775807LL - 9) / 10) return 0;
        seconds = seconds * 10 + (*p - '0');
    }
    if (*p == '.') {
        long scale = 100000000L;
        ++p;
        if (*p < '0' || *p > '9') return 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            nanoseconds += (*p - '0') * scale;
            scale /= 10;
        }
    }
    if (*p != '\0') return 0;
    if (negative && nanoseconds > 0) {
        /* -1.25 s is 2 s before the epoch plus 0.75 s. */
        seconds += 1;
        nanoseconds = 1000000000L - nanoseconds;
    }
    out->tv_sec = (time_t)(negative ? -seconds : seconds);
    out->tv_nsec = nanoseconds;
    return 1;
}

static void initialise(void) {
    real_clock_gettime = (clock_gettime_fn)dlsym(RTLD_NEXT, "clock_gettime");
    real_gettimeofday = (gettimeofday_fn)dlsym(RTLD_NEXT, "gettimeofday");
    real_time = (time_fn)dlsym(RTLD_NEXT, "time");
    const char* value = getenv(WALL_CLOCK_ENV);
    frozen = value != NULL && parse_instant(value, &frozen_at);
}

static void ensure_initialised(void) { pthread_once(&once, initialise); }

__attribute__((constructor)) static void load(void) { ensure_initialised(); }

int clock_gettime(clockid_t clock, struct timespec* ts) {
    ensure_initialised();
    if (frozen && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) {
        *ts = frozen_at;
        return 0;
    }
    return real_clock_gettime(clock, ts);
}

int gettimeofday(struct timeval* tv, void* tz) {
    ensure_initialised();
    if (!frozen) return real_gettimeofday(tv, tz);
    tv->tv_sec = frozen_at.tv_sec;
    tv->tv_usec = frozen_at.tv_nsec / 1000;
    if (tz != NULL) {
        struct timezone* zone = (struct timezone*)tz;
        zone->tz_minuteswest = 0;
        zone->tz_dsttime = 0;
    }
    return 0;
}

time_t time(time_t* out) {
    ensure_initialised();
    if (!frozen) return real_time(out);
    if (out != NULL) *out = frozen_at.tv_sec;
    return frozen_at.tv_sec;
}
