// Preloaded into the app or the baseline window for start-up, memory and
// round-trip figures, so neither program carries benchmark code:
// - the first reply to the page prints the time since process start;
// - PROBE_MEMORY_AFTER_MS later it prints the PSS sum of the process and its
//   WebKit children, then exits;
// - every message handled (JSON read of the message to reply sent) is timed
//   and PROBE_ROUNDTRIPS=N prints p50/p99 after N replies.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "process_clock.h"

typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCValue JSCValue;
typedef struct _GBytes GBytes;

static long pss_kb(int pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/smaps_rollup", pid);
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  char line[256];
  long total = 0, v;
  while (fgets(line, sizeof line, f)) {
    if (sscanf(line, "Pss: %ld kB", &v) == 1) total += v;
  }
  fclose(f);
  return total;
}

static int parent_of(int pid) {
  char path[64], buf[1024];
  snprintf(path, sizeof path, "/proc/%d/stat", pid);
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  char* p = strrchr(buf, ')');
  int ppid = -1;
  char state;
  if (p) sscanf(p + 1, " %c %d", &state, &ppid);
  return ppid;
}

// The process and every descendant (WebKit's web and network processes).
static long tree_pss_kb(int root) {
  int pids[4096], count = 0;
  DIR* d = opendir("/proc");
  struct dirent* e;
  while (d && (e = readdir(d)) && count < 4096) {
    int pid = atoi(e->d_name);
    if (pid > 0) pids[count++] = pid;
  }
  if (d) closedir(d);
  long total = 0;
  for (int i = 0; i < count; ++i) {
    for (int p = pids[i], depth = 0; p > 1 && depth < 16; p = parent_of(p), ++depth) {
      if (p == root) {
        total += pss_kb(pids[i]);
        break;
      }
    }
  }
  return total;
}

static void* memory_probe(void* arg) {
  (void)arg;
  const char* ms = getenv("PROBE_MEMORY_AFTER_MS");
  usleep((useconds_t)(ms ? atol(ms) : 5000) * 1000);
  printf("probe: pss_kb %ld\n", tree_pss_kb(getpid()));
  fflush(stdout);
  if (!getenv("PROBE_KEEP_RUNNING")) _exit(0);
  return NULL;
}

static double t_received = 0;
static double* samples = NULL;
static long n_samples = 0, want_samples = 0;

static int cmp(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

// The shell reads each message's text first thing: that marks its arrival.
char* jsc_value_to_json(JSCValue* value, unsigned indent) {
  static char* (*real)(JSCValue*, unsigned) = NULL;
  if (!real) real = dlsym(RTLD_NEXT, "jsc_value_to_json");
  t_received = now_boot_ms();
  return real(value, indent);
}

char* jsc_value_to_string(JSCValue* value) {
  static char* (*real)(JSCValue*) = NULL;
  if (!real) real = dlsym(RTLD_NEXT, "jsc_value_to_string");
  t_received = now_boot_ms();
  return real(value);
}

GBytes* jsc_value_to_string_as_bytes(JSCValue* value) {
  static GBytes* (*real)(JSCValue*) = NULL;
  if (!real) real = dlsym(RTLD_NEXT, "jsc_value_to_string_as_bytes");
  t_received = now_boot_ms();
  return real(value);
}

static void after_reply(void) {
  static int first = 1;
  double t = now_boot_ms();
  if (first) {
    first = 0;
    printf("probe: first_reply_ms %.1f\n", t - process_start_ms());
    fflush(stdout);
    const char* rt = getenv("PROBE_ROUNDTRIPS");
    want_samples = rt ? atol(rt) : 0;
    if (want_samples > 0) samples = calloc((size_t)want_samples, sizeof(double));
    if (!getenv("PROBE_NO_MEMORY")) {
      pthread_t th;
      pthread_create(&th, NULL, memory_probe, NULL);
      pthread_detach(th);
    }
    return;
  }
  if (samples && n_samples < want_samples && t_received > 0) {
    samples[n_samples++] = (t - t_received) * 1000.0;  // microseconds
    if (n_samples == want_samples) {
      qsort(samples, (size_t)n_samples, sizeof(double), cmp);
      printf("probe: native_us p50 %.1f p99 %.1f n %ld\n", samples[n_samples / 2],
             samples[(long)(n_samples * 0.99)], n_samples);
      fflush(stdout);
    }
  }
}

void webkit_script_message_reply_return_value(WebKitScriptMessageReply* reply, JSCValue* value) {
  static void (*real)(WebKitScriptMessageReply*, JSCValue*) = NULL;
  if (!real) real = dlsym(RTLD_NEXT, "webkit_script_message_reply_return_value");
  real(reply, value);
  after_reply();
}
