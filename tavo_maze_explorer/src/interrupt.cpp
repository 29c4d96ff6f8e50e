#include "tavo_maze_explorer/interrupt.h"

#include <atomic>
#include <csignal>

namespace tavo_maze_explorer {
namespace {

// Lock-free, so that the signal handler may write it.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the interrupt flag must be lock-free");

extern "C" void on_signal(int /*signum*/) { g_interrupted.store(true); }

}  // namespace

void install_interrupt_handler() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND: the second Ctrl-C terminates the process the usual way.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool interrupt_requested() { return g_interrupted.load(); }

void request_interrupt() { g_interrupted.store(true); }

}  // namespace tavo_maze_explorer
