// Basic integer and text types the logic is written with. The sizes are the
// ones the records and interfaces depend on: 16-bit USHORT, 32-bit ULONG/LONG,
// 32-bit BOOL.
#pragma once
#include <cstdint>

typedef uint8_t UCHAR;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t BOOL;
typedef char *PSZ;
typedef const char *PCSZ;
typedef void *PVOID;

// A point in pixels (windows: origin lower-left, y upward).
struct POINTL {
    LONG x;
    LONG y;
};
typedef POINTL *PPOINTL;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
