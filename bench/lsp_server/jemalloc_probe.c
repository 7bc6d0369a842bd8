// Preloaded into `torvane lsp` by memory.mjs (LD_PRELOAD): a thread that, each time the file
// $TORVANE_JEMALLOC_PROBE.request appears, writes jemalloc's counters (and, with profiling on,
// a heap profile) under the name the request holds, then removes the request. The allocator's
// own statistics, since heaptrack sees nothing of what jemalloc hands out.
//
//   cc -O2 -shared -fPIC -o jemalloc_probe.so jemalloc_probe.c -ljemalloc -lpthread

#include <jemalloc/jemalloc.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char request_path[4096];
static const char *base;

static size_t counter(const char *name) {
  size_t value = 0;
  size_t size = sizeof(value);
  if (mallctl(name, &value, &size, NULL, 0) != 0) return 0;
  return value;
}

static void snapshot(const char *label) {
  uint64_t epoch = 1;
  size_t size = sizeof(epoch);
  mallctl("epoch", &epoch, &size, &epoch, size);
  char path[4200];
  snprintf(path, sizeof(path), "%s.%s.stats", base, label);
  FILE *out = fopen(path, "w");
  if (out) {
    fprintf(out,
            "{\"allocated\": %zu, \"active\": %zu, \"metadata\": %zu, \"resident\": %zu, "
            "\"mapped\": %zu, \"retained\": %zu}\n",
            counter("stats.allocated"), counter("stats.active"), counter("stats.metadata"),
            counter("stats.resident"), counter("stats.mapped"), counter("stats.retained"));
    fclose(out);
  }
  bool profiling = false;
  size = sizeof(profiling);
  if (mallctl("opt.prof", &profiling, &size, NULL, 0) == 0 && profiling) {
    snprintf(path, sizeof(path), "%s.%s.heap", base, label);
    const char *name = path;
    mallctl("prof.dump", NULL, NULL, &name, sizeof(name));
  }
}

static void *watch(void *unused) {
  (void)unused;
  for (;;) {
    FILE *request = fopen(request_path, "r");
    if (request) {
      char label[256] = {0};
      if (fgets(label, sizeof(label), request)) label[strcspn(label, "\n")] = 0;
      fclose(request);
      snapshot(label[0] ? label : "snapshot");
      unlink(request_path);
    }
    usleep(20000);
  }
  return NULL;
}

__attribute__((constructor)) static void start(void) {
  base = getenv("TORVANE_JEMALLOC_PROBE");
  if (!base) return;
  snprintf(request_path, sizeof(request_path), "%s.request", base);
  pthread_t thread;
  if (pthread_create(&thread, NULL, watch, NULL) == 0) pthread_detach(thread);
}
