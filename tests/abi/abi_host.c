/* A host written in C that drives the library through its exports and the raw
   operation table only, as a host compiled by another compiler would.

   Usage: abi_host LIBRARY [FRONT_ADDRESS INSTRUMENT DATA_DIR]
   Without a front it checks the exports and the stateless slots. With one it also runs
   a session: Init, Connect, subscribe, wait for ticks, Release. Exit code 0 on success. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "torva_ctp/host_callback.h"
#include "torva_ctp/records.h"

#if defined(_WIN32)
#include <windows.h>
/* On 32-bit x86 this convention passes self in a register instead of on the stack. */
#define TORVA_THISCALL __attribute__((thiscall))
static void* OpenLib(const char* path) { return (void*)LoadLibraryA(path); }
static void* Sym(void* lib, const char* name) { return (void*)GetProcAddress((HMODULE)lib, name); }
static void CloseLib(void* lib) { FreeLibrary((HMODULE)lib); }
static void PauseMs(int ms) { Sleep((DWORD)ms); }
/* 32-bit stdcall names carry a leading underscore and the bytes of arguments: @0 for none, @4 for
   one pointer. */
static const char* kCreateName = "_CreateMdClass@0";
static const char* kDeleteName = "_DeleteMdClass@4";
static const char* kReleaseName = "_ReleaseMdMemory@4";
#else
#include <dlfcn.h>
#include <time.h>
#define TORVA_THISCALL
/* RTLD_NOW binds all functions at load time, so an unresolved one fails here and not in the middle
   of the test. */
static void* OpenLib(const char* path) { return dlopen(path, RTLD_NOW); }
static void* Sym(void* lib, const char* name) { return dlsym(lib, name); }
static void CloseLib(void* lib) { dlclose(lib); }
static void PauseMs(int ms) {
  /* Splits the time because tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000
     ns. */
  struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
  nanosleep(&ts, NULL);
}
static const char* kCreateName = "CreateMdClass";
static const char* kDeleteName = "DeleteMdClass";
static const char* kReleaseName = "ReleaseMdMemory";
#endif

typedef void* (TORVA_STDCALL* CreateFn)(void);
typedef void (TORVA_STDCALL* DeleteFn)(void*);
typedef void (TORVA_STDCALL* ReleaseMemFn)(void*);

/* Slots, by the table's conventions. */
typedef void (TORVA_THISCALL* ReservedFn)(void* self);
/* C has no member calls, so self is written out as the first argument. A type that differs from
   the slot's real signature or convention would pass wrong arguments without a compile error. */
typedef int32_t (TORVA_STDCALL* InitFn)(void* self, const char*, const char*, HostCallback,
                                        int32_t, const char*, const char*);
typedef int32_t (TORVA_STDCALL* TextArgFn)(void* self, const char*);
typedef int32_t (TORVA_STDCALL* NoArgFn)(void* self);
typedef int32_t (TORVA_STDCALL* SubscribeFn)(void* self, char**, int32_t);
typedef const char* (TORVA_STDCALL* TextFn)(void* self);
typedef int32_t (TORVA_STDCALL* SaveModeFn)(void* self, int32_t, int32_t);
typedef int32_t (TORVA_STDCALL* TicksToBarsFn)(void* self, const char*, const TickData*, int32_t,
                                               KlineData**);

/* Zero-based positions in the operation table; they must follow the order in which the library
   lays it out. */
enum { kSlotInit = 2, kSlotConnect = 3, kSlotRelease = 5, kSlotSubscribe = 6,
       kSlotGetApiVersion = 12, kSlotGetVersion = 13, kSlotReserved14 = 14,
       kSlotReserved15 = 15, kSlotSetSaveMode = 16, kSlotDataTicksToKlines = 21 };

static int failures = 0;
/* OnEvent changes these while main polls them; volatile makes the waiting loops read them afresh
   on each turn. */
static volatile long ticks_seen = 0;
static volatile long records_seen = 0; /* 74413 */
static volatile long bars_seen = 0;    /* 74414 to 74416 */
static volatile long logged_in = 0;
/* Global because OnEvent gets no context. It must be set before Init is given the callback. */
static ReleaseMemFn release_memory = NULL;

/* A failed check is counted and the run goes on, so one run can report several failures. cond is
   evaluated once, which lets calls with side effects stand inside it. */
#define CHECK(cond, what)                                   \
  do {                                                      \
    if (!(cond)) {                                          \
      fprintf(stderr, "abi_host: FAILED: %s\n", what);      \
      ++failures;                                           \
    } else {                                                \
      printf("abi_host: ok: %s\n", what);                   \
    }                                                       \
  } while (0)

/* Counts the events main waits for and gives each host-owned record back exactly once. */
static void TORVA_STDCALL OnEvent(int32_t code, uint32_t n, TorvaArg a, TorvaArg b) {
  (void)n;
  (void)a;
  if (code == kEventLogin && a == 1) logged_in = 1;
  if (code == kEventTick) {
    ++ticks_seen;
    release_memory((void*)b); /* format 1: the record belongs to the host */
  }
  if (code == kEventRecordedTick) {
    ++records_seen;
    release_memory((void*)b);
  }
  if (code == kEventBar5s || code == kEventBar60s || code == kEventBar300s) {
    ++bars_seen;
    release_memory((void*)b);
  }
}

/* The object's first word points to its table of function pointers, so one dereference gives the
   table and the index picks the entry. */
static void* Slot(void* object, int index) { return (*(void***)object)[index]; }

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: abi_host LIBRARY [FRONT INSTRUMENT DATA_DIR]\n");
    return 2;
  }
  void* lib = OpenLib(argv[1]);
  if (lib == NULL) {
    fprintf(stderr, "abi_host: cannot load %s\n", argv[1]);
    return 1;
  }
  CreateFn create = (CreateFn)Sym(lib, kCreateName);
  DeleteFn destroy = (DeleteFn)Sym(lib, kDeleteName);
  release_memory = (ReleaseMemFn)Sym(lib, kReleaseName);
  CHECK(create && destroy && release_memory, "exports resolved by their decorated names");
  /* CHECK only counts, so this return is what keeps a null pointer from being called. */
  if (!create || !destroy || !release_memory) return 1;

  void* service = create();
  CHECK(service != NULL, "CreateMdClass gives an object");
  ((ReservedFn)Slot(service, 0))(service);
  ((ReservedFn)Slot(service, 1))(service);
  /* Getting here is the test: both calls returned. */
  CHECK(1, "slots 0 and 1 return through the default member convention");

  const char* version = ((TextFn)Slot(service, kSlotGetVersion))(service);
  CHECK(version && strcmp(version, "V2026.01.1288") == 0, "GetVersion gives V2026.01.1288");
  const char* unknown = ((TextFn)Slot(service, kSlotGetApiVersion))(service);
  CHECK(unknown && strcmp(unknown, "\xCE\xB4\xD6\xAA") == 0, "GetApiVersion before Init is GBK 未知");
  CHECK(((TextFn)Slot(service, kSlotReserved14))(service) != NULL, "Reserved14 is not null");
  CHECK(((TextFn)Slot(service, kSlotReserved15))(service) != NULL, "Reserved15 is not null");
  /* Tries values other than the 0 and 1 used elsewhere; the call after it sets both to 0. */
  CHECK(((SaveModeFn)Slot(service, kSlotSetSaveMode))(service, 7, -1) == 1,
        "SetSaveMode(7, -1) gives 1");
  ((SaveModeFn)Slot(service, kSlotSetSaveMode))(service, 0, 0);
  CHECK(((TextArgFn)Slot(service, kSlotConnect))(service, NULL) == -1, "Connect before Init gives -1");

  /* A batch operation with a host-owned result array. */
  TickData ticks[3];
  memset(ticks, 0, sizeof ticks);
  for (int i = 0; i < 3; ++i) {
    /* 1754010000 is a multiple of 60, so the three ticks open a minute and stay inside it. */
    ticks[i].t = 1754010000 + 20 * i; /* 0 s, 20 s, 40 s: one minute */
    ticks[i].lp = 3500.0 + i;
    ticks[i].tv = (uint64_t)(10 * i);
  }
  KlineData* bars = NULL;
  int32_t n = ((TicksToBarsFn)Slot(service, kSlotDataTicksToKlines))(service, "min1", ticks, 3, &bars);
  /* The one bar holds all 3 ticks, and its high is the last price, 3500 + 2. The volumes 0, 10 and
     20 are running totals, so the bar's volume is 20 - 0 and not their sum of 30. The null test
     comes before any read of bars[0]. */
  CHECK(n == 1 && bars != NULL && bars[0].tc == 3 && bars[0].h == 3502.0 && bars[0].v == 20,
        "DataTicksToKlines through the table");
  /* The library allocated the array, so it goes back through the library's own routine and not
     free(). */
  release_memory(bars);

  /* The session needs all three optional arguments; with fewer it is skipped and the result rests
     on the checks above. */
  if (argc >= 5) {
    char flow[512];
    snprintf(flow, sizeof flow, "%s/flow/", argv[4]);
    /* Records made and reported without files: every one passes to this host. */
    CHECK(((SaveModeFn)Slot(service, kSlotSetSaveMode))(service, 1, 1) == 1, "SetSaveMode(1, 1)");
    int32_t api = ((InitFn)Slot(service, kSlotInit))(service, flow, argv[4], OnEvent, 1, NULL, NULL);
    /* Zero and -1 to -8 count as failure, while other negative values pass: -8 fails, -9 succeeds.
       Testing only for a positive result would be too strict. */
    CHECK(api != 0 && (api > 0 || api < -8), "Init succeeds");
    CHECK(((TextArgFn)Slot(service, kSlotConnect))(service, argv[2]) == 0, "Connect sends the login");
    /* Waits at most 100 times 100 ms, about 10 seconds, and stops as soon as the login is seen. */
    for (int i = 0; i < 100 && !logged_in; ++i) PauseMs(100);
    CHECK(logged_in, "login response arrives");
    char* codes[1] = {argv[3]};
    CHECK(((SubscribeFn)Slot(service, kSlotSubscribe))(service, codes, 1) == 0, "subscription sent");
    for (int i = 0; i < 100 && ticks_seen < 3; ++i) PauseMs(100);
    CHECK(ticks_seen >= 3, "ticks arrive as 470-byte records");
    /* This wait serves both checks below; the recorded ticks have no wait of their own. */
    for (int i = 0; i < 100 && bars_seen < 1; ++i) PauseMs(100);
    CHECK(records_seen >= 3, "recorded ticks arrive as host-owned records");
    CHECK(bars_seen >= 1, "completed bars arrive as host-owned records");
    CHECK(((NoArgFn)Slot(service, kSlotRelease))(service) == 0, "Release gives 0");
    /* A repeated Release must report -1 and leave the object fit for the destroy call below. */
    CHECK(((NoArgFn)Slot(service, kSlotRelease))(service) == -1, "second Release gives -1");
  }

  /* Must come before CloseLib, since the code that destroys the object lies in the library. */
  destroy(service);
  /* Deleting null has no result to check; the test is that the call returns. */
  destroy(NULL);
  CloseLib(lib);
  printf("abi_host: %s\n", failures == 0 ? "PASSED" : "FAILED");
  /* Reduced to 0 or 1 because an exit status may keep only the low 8 bits, where 256 failures
     would read as success. */
  return failures == 0 ? 0 : 1;
}
