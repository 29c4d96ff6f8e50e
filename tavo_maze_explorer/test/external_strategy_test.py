#!/usr/bin/python3
"""Strategies of a package of their own, outside this one: found through find_package(catkin
COMPONENTS tavo_maze_explorer pluginlib) alone, one derived from rrt and one from tavo_explorer
with the gap planner's geometry, exported as plugins of tavo_explorer, built, and run by our
tavo_explorer_node when /explorer_type names them by their lookup names (one life cycle each,
max_iter 0, against this test's master)."""
import os
import shutil
import subprocess
import tempfile
import unittest

import rospy
import rostest

from tavo_maze_testing.node_harness import Process, find_binary

NAME = '/tavo_explorer_node'

PACKAGE_XML = r'''<?xml version="1.0"?>
<package format="2">
  <name>external_strategy</name>
  <version>0.0.1</version>
  <description>Two strategies for tavo_explorer_node, as plugins.</description>
  <maintainer email="nobody@example.invalid">nobody</maintainer>
  <license>BSD-3-Clause</license>
  <buildtool_depend>catkin</buildtool_depend>
  <depend>tavo_maze_explorer</depend>
  <depend>pluginlib</depend>
  <export>
    <tavo_maze_explorer plugin="${prefix}/strategies.xml"/>
  </export>
</package>
'''

# The second library is never built: a declared plugin that cannot load.
STRATEGIES_XML = r'''<class_libraries>
  <library path="libexternal_strategy">
    <class name="external_strategy/ahead" type="ahead" base_class_type="tavo_explorer">
      <description>rrt's draw</description>
    </class>
    <class name="external_strategy/own" type="own" base_class_type="tavo_explorer">
      <description>the gap geometry on the base</description>
    </class>
  </library>
  <library path="libexternal_strategy_absent">
    <class name="external_strategy/absent" type="absent" base_class_type="tavo_explorer">
      <description>not built</description>
    </class>
  </library>
</class_libraries>
'''

CMAKE = r'''
cmake_minimum_required(VERSION 3.0.2)
project(external_strategy CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(catkin REQUIRED COMPONENTS tavo_maze_explorer pluginlib)
catkin_package()
include_directories(${catkin_INCLUDE_DIRS})
add_library(external_strategy strategies.cpp)
target_link_libraries(external_strategy ${catkin_LIBRARIES})
'''

SOURCE = r'''
#include <pluginlib/class_list_macros.hpp>
#include <tavo_maze_explorer/gap_math.h>
#include <tavo_maze_explorer/rrt.h>

// A random strategy that keeps rrt's draw.
class ahead : public rrt {
 public:
  ahead() { ROS_INFO_STREAM("ahead built"); }

 protected:
  bool sample(geometry_msgs::PoseStamped& g) override { return rrt::sample(g); }
};

// A strategy of its own on the base, planning with the gap geometry.
class own : public tavo_explorer {
 public:
  own() { ROS_INFO_STREAM("own built"); }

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

PLUGINLIB_EXPORT_CLASS(ahead, tavo_explorer)
PLUGINLIB_EXPORT_CLASS(own, tavo_explorer)
'''


def sanitizer_flags():
    """The sanitizer this workspace's libraries were built with (the test suite builds the
    package again with ASan+UBSan and with TSan), as compile and link flags: a library built
    without it cannot be loaded beside them. Empty for an ordinary build."""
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


def prepend(var, path):
    return path + (os.pathsep + os.environ[var] if os.environ.get(var) else '')


class ExternalStrategy(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        rospy.init_node('external_strategy_test', anonymous=True, disable_signals=True)
        cls.root = tempfile.mkdtemp(prefix='tavo-external-')
        src = os.path.join(cls.root, 'src', 'external_strategy')
        os.makedirs(src)
        for name, text in [('package.xml', PACKAGE_XML), ('strategies.xml', STRATEGIES_XML),
                           ('CMakeLists.txt', CMAKE), ('strategies.cpp', SOURCE)]:
            with open(os.path.join(src, name), 'w') as f:
                f.write(text)
        build = os.path.join(cls.root, 'build')
        devel = os.path.join(cls.root, 'devel')
        flags = sanitizer_flags()
        conf = subprocess.run(['cmake', '-S', src, '-B', build,
                               '-DCATKIN_DEVEL_PREFIX=' + devel,
                               '-DPYTHON_EXECUTABLE=/usr/bin/python3',
                               '-DPython3_EXECUTABLE=/usr/bin/python3',
                               '-DCMAKE_CXX_FLAGS=' + flags,
                               '-DCMAKE_SHARED_LINKER_FLAGS=' + flags],
                              capture_output=True, text=True)
        cls.built = conf.stdout[-3000:] + conf.stderr[-3000:]
        if conf.returncode == 0:
            made = subprocess.run(['cmake', '--build', build, '-j2'], capture_output=True,
                                  text=True)
            cls.built = made.stdout[-4000:] + made.stderr[-4000:]
            conf = made
        cls.build_rc = conf.returncode
        # What a user's `source devel/setup.bash` of that workspace adds.
        cls.env = dict(os.environ)
        cls.env['ROS_PACKAGE_PATH'] = prepend('ROS_PACKAGE_PATH', os.path.join(cls.root, 'src'))
        cls.env['CMAKE_PREFIX_PATH'] = prepend('CMAKE_PREFIX_PATH', devel)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        self.assertEqual(self.build_rc, 0, self.built)
        self.procs = []

    def tearDown(self):
        for p in self.procs:
            p.stop()

    def run_node(self, explorer_type):
        rospy.set_param('/explorer_type', explorer_type)
        p = Process(find_binary('tavo_explorer_node'), ['_max_iter:=0'], env=self.env)
        self.procs.append(p)
        rc = p.wait(60)
        return p, rc

    def test_plugins_of_another_package_by_their_lookup_names(self):
        # (explorer_type, line of its constructor, rrt's destructor line too)
        cases = [
            ('external_strategy/ahead', 'ahead built', True),
            ('external_strategy/own', 'own built', False),
            ('gap', None, True),
        ]
        for kind, built, derived in cases:
            with self.subTest(kind=kind):
                p, rc = self.run_node(kind)
                self.assertEqual(rc, 0, p.raw[-30:])
                self.assertEqual(p.texts('WARN'), ['Maximum number of iterations reached: 0\n'
                                                   'Explorer will be closed now!'], p.raw)
                self.assertEqual(p.texts('ERROR'), [], p.raw)
                if built:
                    self.assertIn(built, p.texts('INFO'))
                self.assertEqual(p.texts('INFO').count('Derived Destructor is called'),
                                 1 if derived else 0, p.raw)
                self.assertEqual(p.texts('INFO')[-1], 'Shutting down %s of Type %s'
                                 % (NAME, kind))
                # pluginlib and class_loader keep quiet at Info: every line is the node's own.
                self.assertEqual([l for l in p.raw if 'pluginlib' in l or 'class_loader' in l],
                                 [], p.raw)

    def test_unknown_name_lists_every_plugin(self):
        p, rc = self.run_node('external_strategy/none')
        self.assertEqual(rc, 0, p.raw[-30:])
        self.assertEqual(p.texts('WARN')[0],
                         "Unknown explorer_type 'external_strategy/none' (known types: rrt, gap, "
                         "external_strategy/absent, external_strategy/ahead, "
                         "external_strategy/own): running rrt")
        self.assertEqual(p.texts('INFO')[-2:], ['Derived Destructor is called',
                                                'Shutting down %s of Type '
                                                'external_strategy/none' % NAME])

    def test_a_plugin_that_cannot_load_ends_the_run_with_an_error(self):
        p, rc = self.run_node('external_strategy/absent')
        self.assertEqual(rc, 1, p.raw[-30:])
        errors = p.texts('ERROR')
        self.assertEqual(len(errors), 1, p.raw)
        self.assertTrue(errors[0].startswith("Cannot build the explorer "
                                             "'external_strategy/absent': "), errors)
        # No explorer existed: none of its lines.
        self.assertFalse([t for t in p.texts() if t.startswith(('Init of', 'Shutting down'))],
                         p.raw)


if __name__ == '__main__':
    rostest.rosrun('tavo_maze_explorer', 'external_strategy_test', ExternalStrategy)
