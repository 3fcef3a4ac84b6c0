// A bus error outside every mapped window, under the guard: installs the
// guard over what the first argument names ("none", or "handler", one that
// exits with 42), then either maps the file the second argument names, cuts
// it and touches the mapping ("fault"), or is sent SIGBUS ("sent"), as the
// third says. Whatever is to end the process on a bus error must.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string_view>

#include "nodehost/dos/mapped_window.h"

namespace {

void exit_42(int, siginfo_t*, void*) {
  _exit(42);
}

void install_previous_handler() {
  struct sigaction action {};
  action.sa_sigaction = exit_42;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  if (std::string_view(argv[1]) == "handler") install_previous_handler();
  if (!nodehost::install_mapped_window_guard()) return 3;
  if (std::string_view(argv[3]) == "sent") return kill(getpid(), SIGBUS) == 0 ? 0 : 6;
  const int fd = open(argv[2], O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ftruncate(fd, 8192) != 0) return 4;
  void* mapped = mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED || ftruncate(fd, 0) != 0) return 5;
  return static_cast<const volatile char*>(mapped)[100] == 0 ? 0 : 1;
}
