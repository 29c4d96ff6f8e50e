// The node's own interrupt handling.
//
// roscpp's default SIGINT handler calls ros::shutdown(), which also shuts rosconsole down, so
// nothing the explorer logs while it is torn down would reach the console. The node therefore
// installs its own handler: it only raises a flag, the exploration loop and its waits watch it,
// and ros::shutdown() runs after the explorer is gone.
#ifndef TAVO_MAZE_EXPLORER_INTERRUPT_H
#define TAVO_MAZE_EXPLORER_INTERRUPT_H

namespace tavo_maze_explorer {

// Installs handlers for SIGINT and SIGTERM that raise the interrupt flag. A second signal of
// the same kind gets the default action, so a stuck process can still be stopped by hand.
void install_interrupt_handler();

// True once SIGINT or SIGTERM has arrived (or request_interrupt was called). Safe on any thread.
bool interrupt_requested();

// Raises the flag as a signal would; for embedding code and tests.
void request_interrupt();

}  // namespace tavo_maze_explorer

#endif  // TAVO_MAZE_EXPLORER_INTERRUPT_H
