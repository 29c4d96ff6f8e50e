# Installs the Python fixtures (src/tavo_maze_testing) that the tests and tools of both packages
# import; catkin_python_setup() in CMakeLists.txt reads this file.
from setuptools import setup

from catkin_pkg.python_setup import generate_distutils_setup

setup(**generate_distutils_setup(packages=['tavo_maze_testing'], package_dir={'': 'src'}))
