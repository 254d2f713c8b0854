/* Prints the sizes and offsets of the handles and entries as this compiler
 * lays them out, one "key value" a line; the .NET tests compare them with
 * the binding's layouts. Built natively and for both Windows widths. */
#include <stddef.h>
#include <stdio.h>

#include <phonebk/phonebk.h>

#define SIZE(type) printf("sizeof(%s) %u\n", #type, (unsigned)sizeof(type))
#define AT(type, field) printf("%s.%s %u\n", #type, #field, (unsigned)offsetof(type, field))
#define FIELD_SIZE(type, field) \
    printf("sizeof(%s.%s) %u\n", #type, #field, (unsigned)sizeof(((type *)0)->field))
#define HANDLE(type)        \
    SIZE(type);             \
    AT(type, file);         \
    FIELD_SIZE(type, file); \
    AT(type, cacheBytes);   \
    AT(type, cache);        \
    AT(type, cacheFirst);   \
    AT(type, isVersion2)
#define ENTRY(type)         \
    SIZE(type);             \
    AT(type, fields);       \
    AT(type, links);        \
    AT(type, name);         \
    AT(type, number);       \
    AT(type, recordLength); \
    AT(type, linkCount);    \
    AT(type, entryType);    \
    AT(type, mark)

int main(void) {
    SIZE(PB_HEADER);
    SIZE(WPB_HEADER);
    AT(WPB_HEADER, entryCount);
    AT(WPB_HEADER, fieldCount);
    AT(WPB_HEADER, fieldLabels);
    HANDLE(PHONEBOOK);
    HANDLE(WPHONEBOOK);
    ENTRY(PBE);
    ENTRY(WPBE);
    return 0;
}
