// The in-tree strategies as plugins of the tavo_explorer base, under the lookup names of
// explorer_plugins.xml. This library is only ever opened by pluginlib: linking it into a
// program would register the classes outside a class loader, which class_loader warns about.
#include <pluginlib/class_list_macros.hpp>

#include "tavo_maze_explorer/gap.h"
#include "tavo_maze_explorer/rrt.h"

// cppcheck reads our include directories only, so pluginlib's macro is unknown to it.
// cppcheck-suppress unknownMacro
PLUGINLIB_EXPORT_CLASS(rrt, tavo_explorer)
// cppcheck-suppress unknownMacro
PLUGINLIB_EXPORT_CLASS(gap, tavo_explorer)
