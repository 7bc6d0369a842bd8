#include "util/thread_start.h"

#include "util/panic.h"

#include <cstring>
#include <memory>
#include <string>

namespace torvane {

namespace {

struct ThreadBox {
  std::function<void()> body;
  std::string name;
};

void *thread_main(void *arg) {
  std::unique_ptr<ThreadBox> box(static_cast<ThreadBox *>(arg));
  // Named from inside: the body may run (and a detached thread may end) before the
  // starting thread would get to it.
  if (!box->name.empty()) ::pthread_setname_np(::pthread_self(), box->name.c_str());
  enable_crash_stack_for_thread();
  box->body();
  return nullptr;
}

} // namespace

Result<pthread_t> start_thread(const ThreadOptions &options, std::function<void()> body) {
  pthread_attr_t attr;
  int rc = ::pthread_attr_init(&attr);
  if (rc != 0) return Error::format("Could not prepare a thread: {}", std::strerror(rc));
  if (options.stack_size != 0) rc = ::pthread_attr_setstacksize(&attr, options.stack_size);
  if (rc == 0 && options.detached)
    rc = ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto boxed = std::make_unique<ThreadBox>(
      ThreadBox{std::move(body), options.name != nullptr ? options.name : ""});
  pthread_t handle{};
  if (rc == 0) rc = ::pthread_create(&handle, &attr, &thread_main, boxed.get());
  ::pthread_attr_destroy(&attr);
  if (rc != 0) {
    return Error::format("Could not start a thread with a stack of {} bytes: {}",
                         options.stack_size, std::strerror(rc));
  }
  boxed.release(); // the thread owns it now
  return handle;
}

} // namespace torvane
