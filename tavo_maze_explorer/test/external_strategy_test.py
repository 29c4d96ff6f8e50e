#!/usr/bin/python3
"""A strategy written in a project of its own, outside this package: found through
find_package(catkin COMPONENTS tavo_maze_explorer) alone, it derives from rrt and from
tavo_explorer, uses the gap planner and the registry, builds, links, and runs one life cycle
(max_iter 0) against this test's master."""
import os
import shutil
import subprocess
import tempfile
import unittest

import rostest

CMAKE = r'''
cmake_minimum_required(VERSION 3.0.2)
project(external_strategy CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(catkin REQUIRED COMPONENTS tavo_maze_explorer)
include_directories(${catkin_INCLUDE_DIRS})
add_executable(external_strategy main.cpp)
target_link_libraries(external_strategy ${catkin_LIBRARIES})
'''

MAIN = r'''
#include <ros/ros.h>
#include <tavo_maze_explorer/explorer_registry.h>
#include <tavo_maze_explorer/gap_math.h>
#include <tavo_maze_explorer/rrt.h>

// A random strategy that keeps rrt's draw but never goes behind the robot.
class ahead : public rrt {
 protected:
  bool sample(geometry_msgs::PoseStamped& g) override { return rrt::sample(g); }
};

// A strategy of its own on the base, planning with the gap geometry.
class own : public tavo_explorer {
 protected:
  bool sample(geometry_msgs::PoseStamped& g) override {
    const std::vector<float> ranges(360, 1.0f);
    tavo_maze_explorer::gap::scan_view v;
    v.angle_increment = 0.0174533;
    v.range_max = 3.5;
    v.ranges = &ranges;
    g.header.frame_id = map_frame;
    g.pose.orientation.w = 1.0;
    return !tavo_maze_explorer::gap::find_openings(v, {}).empty();
  }
  bool compare_nodes(geometry_msgs::PoseStamped&) override { return true; }
};

int main(int argc, char** argv) {
  ros::init(argc, argv, "external_strategy");
  ros::NodeHandle keep;  // ROS shuts down with the last node handle: keep one for all three
  { ahead a; a.start(); }
  { own o; o.start(); }
  const auto g = tavo_maze_explorer::make_explorer("gap");
  if (!g) return 3;
  g->start();
  return 0;
}
'''


def sanitizer_flags():
    """The sanitizer this workspace's libraries were built with (the test suite builds the
    package again with ASan+UBSan and with TSan), as compile and link flags: a program built
    without it cannot load them. Empty for an ordinary build."""
    for prefix in os.environ.get('CMAKE_PREFIX_PATH', '').split(os.pathsep):
        lib = os.path.join(prefix, 'lib', 'libtavo_explorer.so')
        if os.path.exists(lib):
            deps = subprocess.run(['ldd', lib], capture_output=True, text=True).stdout
            if 'libasan' in deps:
                return '-fsanitize=address,undefined -fno-omit-frame-pointer'
            if 'libtsan' in deps:
                return '-fsanitize=thread'
            return ''
    return ''


class ExternalStrategy(unittest.TestCase):

    def test_builds_links_and_runs_outside_the_package(self):
        src = tempfile.mkdtemp(prefix='tavo-external-')
        try:
            with open(os.path.join(src, 'CMakeLists.txt'), 'w') as f:
                f.write(CMAKE)
            with open(os.path.join(src, 'main.cpp'), 'w') as f:
                f.write(MAIN)
            build = os.path.join(src, 'build')
            flags = sanitizer_flags()
            conf = subprocess.run(['cmake', '-S', src, '-B', build,
                                   '-DPYTHON_EXECUTABLE=/usr/bin/python3',
                                   '-DCMAKE_CXX_FLAGS=' + flags,
                                   '-DCMAKE_EXE_LINKER_FLAGS=' + flags],
                                  capture_output=True, text=True)
            self.assertEqual(conf.returncode, 0, conf.stdout[-3000:] + conf.stderr[-3000:])
            made = subprocess.run(['cmake', '--build', build, '-j2'], capture_output=True,
                                  text=True)
            self.assertEqual(made.returncode, 0, made.stdout[-4000:] + made.stderr[-4000:])
            ran = subprocess.run([os.path.join(build, 'external_strategy'), '_max_iter:=0'],
                                 capture_output=True, text=True, timeout=60)
            out = ran.stdout + ran.stderr
            self.assertEqual(ran.returncode, 0, out[-3000:])
            self.assertEqual(out.count('Maximum number of iterations reached: 0'), 3, out)
            self.assertEqual(out.count('Shutting down /external_strategy of Type'), 3, out)
        finally:
            shutil.rmtree(src, ignore_errors=True)


if __name__ == '__main__':
    rostest.rosrun('tavo_maze_explorer', 'external_strategy_test', ExternalStrategy)
