/* Binary interface macros shared by every public header. C and C++. */
#ifndef TORVA_CTP_ABI_H_
#define TORVA_CTP_ABI_H_

#include <stdint.h>

/* Calling convention of the exports, of operation slots 2-23 and of the host
   callback: stdcall on 32-bit Windows (the callee removes its arguments), the
   platform's only convention elsewhere. */
#if defined(_WIN32) && !defined(_WIN64)
#define TORVA_STDCALL __stdcall
#else
#define TORVA_STDCALL
#endif

#if defined(_WIN32)
#if defined(TORVA_BUILDING_LIBRARY)
/* The library's .def file names the exports with their stdcall decorations; a
   dllexport here would add undecorated duplicates to the export table. */
#define TORVA_EXPORT
#else
#define TORVA_EXPORT __declspec(dllimport)
#endif
#else
#define TORVA_EXPORT __attribute__((visibility("default")))
#endif

/* A pointer-sized integer: the `a` and `b` arguments of the host callback carry
   either a pointer or a small integer in its place (32 bits on 32-bit Windows,
   64 bits on Linux x86-64). */
typedef intptr_t TorvaArg;

#if defined(__cplusplus)
#define TORVA_STATIC_ASSERT(cond, text) static_assert(cond, text)
#else
#define TORVA_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#endif

#endif /* TORVA_CTP_ABI_H_ */
