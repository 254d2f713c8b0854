/* 1,000 gets by slot in C, the floor of the bindings' own cost: every slot
 * of a full book read into one entry of the host's own, five rounds, the
 * fastest printed. bench/bindings_gets.sh runs it beside the bindings.
 *
 * usage: bindings_gets NARROW_BOOK WIDE_BOOK */
#define _POSIX_C_SOURCE 199309L
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <phonebk/phonebk.h>

#define ROUNDS 5
#define SLOTS 1000

/* Reads a monotonic clock, so setting the system time during a round cannot distort the
   difference; 2 s and 500,000 ns give 2000.5. */
static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* One set of buffers serves every get, so the timed loops do no allocation of their own. */
static char narrow_units[10][60];
static char *narrow_fields[10];
static PB_WCHAR wide_units[10][60];
static PB_WCHAR *wide_fields[10];
static uint16_t links[2500];

static int narrow(const char *path) {
    PB_STATUS status;
    PHONEBOOK book;
    PBE entry = {0};
    if (PbOpenPhonebook(&book, path, 1, &status) == NULL) return 1;
    for (int k = 0; k < 10; k++) narrow_fields[k] = narrow_units[k];
    entry.fields = narrow_fields;
    entry.links = links;
    /* Larger than a plausible round in milliseconds, so the first round replaces it. */
    double best = 1e9;
    for (int round = 0; round < ROUNDS; round++) {
        double start = now_ms();
        for (uint16_t slot = 0; slot < SLOTS; slot++) {
            /* A failed get ends the run before anything is printed, so a printed time stands for
               5,000 gets that succeeded; slots 0 to 999 must all be readable. */
            if (PbGetEntry(&book, &entry, NULL, NULL, slot, &status) == NULL) return 1;
        }
        double took = now_ms() - start;
        if (took < best) best = took;
    }
    close(book.file);
    printf("C narrow %.3f\n", best);
    return 0;
}

static int wide(const char *path) {
    PB_STATUS status;
    WPHONEBOOK book;
    WPBE entry = {0};
    PB_WCHAR units[256];
    size_t n = 0;
    /* Going through unsigned char keeps byte 0xE9 as unit 0xE9 where plain char is signed.
       Stopping at 255 leaves the last unit for the terminator. */
    for (; path[n] != '\0' && n < 255; n++) units[n] = (PB_WCHAR)(unsigned char)path[n];
    units[n] = 0;
    if (WPbOpenPhonebook(&book, units, 1, &status) == NULL) return 1;
    for (int k = 0; k < 10; k++) wide_fields[k] = wide_units[k];
    entry.fields = wide_fields;
    entry.links = links;
    double best = 1e9;
    for (int round = 0; round < ROUNDS; round++) {
        double start = now_ms();
        /* The same number of slots as in the narrow run, so the two printed times compare
           directly. */
        for (uint16_t slot = 0; slot < SLOTS; slot++) {
            if (WPbGetEntry(&book, &entry, NULL, NULL, slot, &status) == NULL) return 1;
        }
        double took = now_ms() - start;
        if (took < best) best = took;
    }
    close(book.file);
    printf("C wide %.3f\n", best);
    return 0;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: bindings_gets NARROW_BOOK WIDE_BOOK\n");
        return 2;
    }
    /* The wide run starts only if the narrow one returned 0; the exit code is 0 when both succeed. */
    return narrow(argv[1]) || wide(argv[2]);
}
