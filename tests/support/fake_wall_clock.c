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
 *
 * With AMBRELIS_TEST_WALL_CLOCK_RUNNING=1 as well, the wall clock starts at that instant
 * when the library is loaded and then runs at the pace of CLOCK_MONOTONIC, so a test
 * can watch a sky that moves (satellites crossing, clocks ticking) at a chosen time.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

#define WALL_CLOCK_ENV "AMBRELIS_TEST_WALL_CLOCK"
#define WALL_CLOCK_RUNNING_ENV "AMBRELIS_TEST_WALL_CLOCK_RUNNING"

typedef int (*clock_gettime_fn)(clockid_t, struct timespec*);
typedef int (*gettimeofday_fn)(struct timeval*, void*);
typedef time_t (*time_fn)(time_t*);

static pthread_once_t once = PTHREAD_ONCE_INIT;
static int frozen = 0;
static struct timespec frozen_at;
static int running = 0;
static struct timespec started_at; /* CLOCK_MONOTONIC when the library was loaded */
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

/* The next definition of `name` into the function pointer at `target`. ISO C has no conversion from
 * dlsym's object pointer to a function pointer; POSIX guarantees the two have the same representation. */
static void load_next(const char* name, void* target) {
    void* symbol = dlsym(RTLD_NEXT, name);
    memcpy(target, &symbol, sizeof symbol);
}

static void initialise(void) {
    load_next("clock_gettime", &real_clock_gettime);
    load_next("gettimeofday", &real_gettimeofday);
    load_next("time", &real_time);
    const char* value = getenv(WALL_CLOCK_ENV);
    frozen = value != NULL && parse_instant(value, &frozen_at);
    const char* run = getenv(WALL_CLOCK_RUNNING_ENV);
    running = frozen && run != NULL && run[0] == '1' && run[1] == '\0';
    if (running) real_clock_gettime(CLOCK_MONOTONIC, &started_at);
}

/* The test's wall clock now: the given instant, plus the time since loading when it runs. */
static struct timespec wall_clock_now(void) {
    struct timespec now = frozen_at;
    if (!running) return now;
    struct timespec mono;
    real_clock_gettime(CLOCK_MONOTONIC, &mono);
    long long ns = (long long)(mono.tv_sec - started_at.tv_sec) * 1000000000LL + (mono.tv_nsec - started_at.tv_nsec);
    ns += now.tv_nsec;
    now.tv_sec += (time_t)(ns / 1000000000LL);
    now.tv_nsec = (long)(ns % 1000000000LL);
    return now;
}

static void ensure_initialised(void) { pthread_once(&once, initialise); }

__attribute__((constructor)) static void load(void) { ensure_initialised(); }

int clock_gettime(clockid_t clock, struct timespec* ts) {
    ensure_initialised();
    if (frozen && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) {
        *ts = wall_clock_now();
        return 0;
    }
    return real_clock_gettime(clock, ts);
}

int gettimeofday(struct timeval* tv, void* tz) {
    ensure_initialised();
    if (!frozen) return real_gettimeofday(tv, tz);
    const struct timespec now = wall_clock_now();
    tv->tv_sec = now.tv_sec;
    tv->tv_usec = now.tv_nsec / 1000;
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
    const time_t now = wall_clock_now().tv_sec;
    if (out != NULL) *out = now;
    return now;
}
