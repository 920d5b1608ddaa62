// Milliseconds since boot, now and when this process started: both
// programs print the time to their first reply as the difference.
#pragma once
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static inline double now_boot_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static inline double process_start_ms(void) {
  FILE* f = fopen("/proc/self/stat", "r");
  if (!f) return 0;
  char buf[4096];
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  char* p = strrchr(buf, ')');
  unsigned long long start = 0;
  int field = 2;  // fields counted after the command name; 22 is the start time
  for (char* tok = p ? strtok(p + 1, " ") : NULL; tok; tok = strtok(NULL, " ")) {
    if (++field == 22) {
      start = strtoull(tok, NULL, 10);
      break;
    }
  }
  return start * 1000.0 / sysconf(_SC_CLK_TCK);
}
