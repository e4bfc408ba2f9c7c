/* A Windows host in C that drives torva_ctp.dll with a genuine vendor DLL beside it, as a
   user's host would, through the exports and the raw operation table.

   Usage: genuine_host TORVA_DLL WORK_DIR RELEASE CLOSED_PORT accept|refuse
   accept: Init succeeds, GetApiVersion names RELEASE, Connect to the closed loopback
   port answers -3 with its message, Release answers 0; a rebuild (ReConnect, Init,
   Release twice, Init, DeleteMdClass with a live API object) works.
   refuse: Init answers -8 after a message naming RELEASE (a release whose records differ).
   Prints "genuine_host: PASSED" and exits 0 when every check holds. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "torva_ctp/host_callback.h"

#define TORVA_THISCALL __attribute__((thiscall))

typedef void* (TORVA_STDCALL* CreateFn)(void);
typedef void (TORVA_STDCALL* DeleteFn)(void*);
typedef int32_t (TORVA_STDCALL* InitFn)(void* self, const char*, const char*, HostCallback,
                                        int32_t, const char*, const char*);
typedef int32_t (TORVA_STDCALL* TextArgFn)(void* self, const char*);
typedef int32_t (TORVA_STDCALL* NoArgFn)(void* self);
typedef const char* (TORVA_STDCALL* TextFn)(void* self);

enum { kSlotInit = 2, kSlotConnect = 3, kSlotReConnect = 4, kSlotRelease = 5,
       kSlotGetApiVersion = 12 };

static const char* g_release = "";
static int failures = 0;
static volatile LONG messages = 0;
static volatile LONG vendor_events = 0; /* 74401 and later: none without a front */
static char first_message[1024];
static char last_message[1024];

static void Check(int ok, const char* what) {
  printf("genuine_host %s: %s: %s\n", g_release, ok ? "ok" : "FAILED", what);
  fflush(stdout);
  if (!ok) ++failures;
}

static void TORVA_STDCALL OnEvent(int32_t code, uint32_t n, TorvaArg a, TorvaArg b) {
  (void)n;
  (void)b;
  if (code == kEventMessage && a != 0) {
    strncpy(last_message, (const char*)a, sizeof last_message - 1);
    if (InterlockedIncrement(&messages) == 1) strcpy(first_message, last_message);
  } else if (code > kEventMessage) {
    InterlockedIncrement(&vendor_events);
  }
}

static void* Export(HMODULE lib, const char* name) { return (void*)GetProcAddress(lib, name); }

static void* Slot(void* object, int index) { return (*(void***)object)[index]; }

static int Succeeded(int32_t handle) { return handle != 0 && (handle > 0 || handle < -8); }

static int32_t InitIn(void* service, const char* work) {
  char flow[MAX_PATH];
  char data[MAX_PATH];
  snprintf(flow, sizeof flow, "%s\\flow\\", work);
  snprintf(data, sizeof data, "%s\\data", work);
  return ((InitFn)Slot(service, kSlotInit))(service, flow, data, OnEvent, 1, NULL, NULL);
}

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: genuine_host TORVA_DLL WORK_DIR RELEASE CLOSED_PORT accept|refuse\n");
    return 2;
  }
  const char* work = argv[2];
  g_release = argv[3];
  const int accept = strcmp(argv[5], "accept") == 0;
  HMODULE lib = LoadLibraryA(argv[1]);
  if (lib == NULL) {
    printf("genuine_host %s: FAILED: cannot load %s (%lu)\n", g_release, argv[1], GetLastError());
    return 1;
  }
  CreateFn create = (CreateFn)Export(lib, "_CreateMdClass@0");
  DeleteFn destroy = (DeleteFn)Export(lib, "_DeleteMdClass@4");
  if (create == NULL || destroy == NULL) {
    printf("genuine_host %s: FAILED: exports not found\n", g_release);
    return 1;
  }
  void* service = create();
  char version_prefix[64];
  snprintf(version_prefix, sizeof version_prefix, "v%s_", g_release);

  if (!accept) {
    Check(InitIn(service, work) == -8, "Init refuses the release with -8");
    Check(messages == 2 && strstr(first_message, version_prefix) != NULL,
          "its message names the version found");
    destroy(service);
    printf("genuine_host %s: %s\n", g_release, failures == 0 ? "PASSED" : "FAILED");
    return failures == 0 ? 0 : 1;
  }

  Check(Succeeded(InitIn(service, work)), "Init succeeds");
  const char* version = ((TextFn)Slot(service, kSlotGetApiVersion))(service);
  printf("genuine_host %s: vendor version [%s]\n", g_release, version ? version : "(null)");
  Check(version != NULL && strncmp(version, version_prefix, strlen(version_prefix)) == 0,
        "GetApiVersion names the release");

  char front[64];
  snprintf(front, sizeof front, "tcp://127.0.0.1:%s", argv[4]);
  DWORD start = GetTickCount();
  LONG before = messages;
  Check(((TextArgFn)Slot(service, kSlotConnect))(service, front) == -3,
        "Connect to a closed loopback port answers -3");
  printf("genuine_host %s: Connect took %lu ms\n", g_release, GetTickCount() - start);
  size_t message_length = strlen(last_message);
  Check(messages == before + 1 && message_length > strlen(front) &&
            strcmp(last_message + message_length - strlen(front), front) == 0,
        "its message ends with the address");

  start = GetTickCount();
  Check(((NoArgFn)Slot(service, kSlotRelease))(service) == 0, "Release answers 0");
  printf("genuine_host %s: Release took %lu ms\n", g_release, GetTickCount() - start);

  /* A rebuild: ReConnect makes a new API object, which cannot reach the closed port and
     is released again; then Init's objects, one left to DeleteMdClass. */
  start = GetTickCount();
  Check(((TextArgFn)Slot(service, kSlotReConnect))(service, front) == -6,
        "ReConnect to the closed port answers -6");
  printf("genuine_host %s: ReConnect took %lu ms\n", g_release, GetTickCount() - start);
  Check(((NoArgFn)Slot(service, kSlotRelease))(service) == -1, "nothing is left after it");
  Check(Succeeded(InitIn(service, work)), "Init again succeeds");
  Check(((NoArgFn)Slot(service, kSlotRelease))(service) == 0, "Release of the rebuilt object");
  Check(((NoArgFn)Slot(service, kSlotRelease))(service) == -1, "a second Release answers -1");
  Check(Succeeded(InitIn(service, work)), "a third Init succeeds");
  start = GetTickCount();
  destroy(service);
  printf("genuine_host %s: DeleteMdClass took %lu ms\n", g_release, GetTickCount() - start);
  Check(vendor_events == 0, "no vendor event without a front");
  printf("genuine_host %s: %s\n", g_release, failures == 0 ? "PASSED" : "FAILED");
  fflush(stdout);
  /* The vendor's library may keep threads of its own: end the process here. */
  ExitProcess(failures == 0 ? 0 : 1);
}
