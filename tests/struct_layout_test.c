/* The sizes and offsets of the four structures as this build lays them out,
 * against the table of the manual (docs/api.md, "Sizes and offsets"): every
 * row of the column for this platform must give what the compiler gives, and
 * every field must have its row. A platform without a column is skipped.
 *
 * usage: struct_layout_test MANUAL */
#include <phonebk/phonebk.h>

#include <stdio.h>
#include <string.h>

#if defined(_WIN64)
#define COLUMN 2
#elif defined(_WIN32)
#define COLUMN 3
#elif defined(__linux__) && defined(__x86_64__)
#define COLUMN 1
#else
#define COLUMN 0
#endif

struct row {
    const char *name;
    size_t offset; /* the size, for a sizeof row */
    size_t size;   /* 0 for a sizeof row */
    int seen;
};

#define SIZE(T) \
    { "sizeof(" #T ")", sizeof(T), 0, 0 }
#define FIELD(T, f) \
    { #T "." #f, offsetof(T, f), sizeof(((T *)0)->f), 0 }
#define HANDLE_FIELDS(T)                                                              \
    SIZE(T), FIELD(T, header), FIELD(T, file), FIELD(T, cacheBytes), FIELD(T, cache), \
        FIELD(T, cacheFirst), FIELD(T, isVersion2)
#define ENTRY_FIELDS(T)                                                                         \
    SIZE(T), FIELD(T, index), FIELD(T, linkCount), FIELD(T, recordLength), FIELD(T, entryType), \
        FIELD(T, mark), FIELD(T, name), FIELD(T, number), FIELD(T, fields), FIELD(T, links)

static struct row rows[] = {HANDLE_FIELDS(PHONEBOOK), HANDLE_FIELDS(WPHONEBOOK), ENTRY_FIELDS(PBE),
                            ENTRY_FIELDS(WPBE)};
enum { ROW_COUNT = sizeof rows / sizeof rows[0] };

/* The cell `column` of a table line (0 the name, 1 the first platform). */
static int cell(const char *line, int column, char *out, size_t room) {
    const char *p = line;
    int k;
    size_t n;
    for (k = 0; k < column; ++k) {
        p = strchr(p + 1, '|');
        if (p == NULL) return 0;
    }
    while (*++p == ' ') {
    }
    n = strcspn(p, "|");
    while (n > 0 && p[n - 1] == ' ') --n;
    if (n + 1 > room) return 0;
    memcpy(out, p, n);
    out[n] = 0;
    return 1;
}

int main(int argc, char **argv) {
    char line[512], name[64], value[64], expected[64];
    FILE *manual;
    int failures = 0, k;
    if (argc != 2) return 2;
    if (COLUMN == 0) {
        printf("struct_layout_test: the manual has no column for this platform\n");
        return 77;
    }
    manual = fopen(argv[1], "r");
    if (manual == NULL) {
        printf("struct_layout_test: cannot read %s\n", argv[1]);
        return 1;
    }
    while (fgets(line, sizeof line, manual) != NULL) {
        if (strncmp(line, "| `", 3) != 0 || !cell(line, 0, name, sizeof name)) continue;
        for (k = 0; k < ROW_COUNT; ++k) {
            char quoted[64];
            snprintf(quoted, sizeof quoted, "`%s`", rows[k].name);
            if (strcmp(quoted, name) != 0) continue;
            if (rows[k].size == 0) {
                snprintf(expected, sizeof expected, "%u", (unsigned)rows[k].offset);
            } else {
                snprintf(expected, sizeof expected, "%u (%u)", (unsigned)rows[k].offset,
                         (unsigned)rows[k].size);
            }
            if (!cell(line, COLUMN, value, sizeof value) || strcmp(value, expected) != 0) {
                printf("struct_layout_test: %s: the manual says \"%s\", this build %s\n",
                       rows[k].name, value, expected);
                ++failures;
            }
            rows[k].seen = 1;
        }
    }
    fclose(manual);
    for (k = 0; k < ROW_COUNT; ++k) {
        if (!rows[k].seen) {
            printf("struct_layout_test: the manual has no row for %s\n", rows[k].name);
            ++failures;
        }
    }
    if (failures == 0) printf("struct_layout_test: %d rows agree (column %d)\n", ROW_COUNT, COLUMN);
    return failures == 0 ? 0 : 1;
}
