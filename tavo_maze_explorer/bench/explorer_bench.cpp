// Cost of the explorer's per-cycle work against the length of its visited-node list: the
// closeness test over the list (compare_nodes), the append with Debug off (append_nodes) and
// the marker array of all nodes (pub_marker_nodes). The members run as the node runs them, on
// an rrt built like the node builds it, so a ROS master must be up (ROS_MASTER_URI).
//
// A child process subscribes to the two marker topics, as the simulator and rviz do, so that
// every publish is serialized and queued for a remote reader, not skipped for lack of one.
#include <benchmark/benchmark.h>
#include <ros/ros.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <visualization_msgs/Marker.h>
#include <visualization_msgs/MarkerArray.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "maze_world.h"
#include "tavo_maze_explorer/gap_math.h"
#include "tavo_maze_explorer/rrt.h"

namespace {

class bench_rrt : public rrt {
 public:
  using tavo_explorer::append_nodes;
  using tavo_explorer::pub_marker_nodes;
  using tavo_explorer::pub_visited_nodes;
  using tavo_explorer::visited_nodes;
  bool call_compare(geometry_msgs::PoseStamped& g) { return compare_nodes(g); }

  // n nodes scattered over a square of the 16 x 16 maze's size (11.3 m), none close to the
  // candidate that the closeness benchmark tests, so that every test walks the whole list.
  void fill(size_t n) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> xy(0.0, 11.3), th(-180.0, 180.0);
    visited_nodes.clear();
    visited_nodes.reserve(n);
    for (size_t k = 0; k < n; ++k) visited_nodes.push_back({xy(rng), xy(rng), th(rng)});
  }
};

bench_rrt* explorer = nullptr;

void BM_compare_nodes(benchmark::State& state) {
  explorer->fill(static_cast<size_t>(state.range(0)));
  geometry_msgs::PoseStamped candidate;
  candidate.header.frame_id = "map";
  candidate.pose.position.x = -20.0;
  candidate.pose.position.y = -20.0;
  candidate.pose.orientation.w = 1.0;
  for (auto _ : state) benchmark::DoNotOptimize(explorer->call_compare(candidate));
  state.SetComplexityN(state.range(0));
}

// One append at a list of n nodes; the pop_back that restores n is inside the timing (a few ns).
void BM_append_nodes(benchmark::State& state) {
  explorer->fill(static_cast<size_t>(state.range(0)));
  const tavo_explorer::nodes node{1.0, 2.0, 30.0};
  for (auto _ : state) {
    explorer->append_nodes(node);
    explorer->visited_nodes.pop_back();
  }
  state.SetComplexityN(state.range(0));
}

void BM_pub_marker_nodes(benchmark::State& state) {
  explorer->fill(static_cast<size_t>(state.range(0)));
  for (auto _ : state) explorer->pub_marker_nodes();
  state.SetComplexityN(state.range(0));
}

// gap's own work per cycle, without ROS: one look at a 360-beam scan of a junction of 0.6 m
// corridors with a trail of n points around (novelty queries against the trail's grid), and
// the planner's choice of the next goal. The robot stands still, so the trail and the stack
// keep their size over the iterations.
std::vector<float> junction_scan() {
  std::vector<float> r(360);
  for (int k = 0; k < 360; ++k) {
    const double a = -3.141592653589793 + 2.0 * 3.141592653589793 * k / 360.0;
    const double s = std::fabs(std::sin(a));
    double d = s > 1e-6 ? 0.3 / s : 1e9;  // a corridor along x
    if (a > 1.4 && a < 1.75) d = 1e9;     // and a branch to the left
    r[static_cast<std::size_t>(k)] =
        d > 3.5 ? std::numeric_limits<float>::infinity() : static_cast<float>(d);
  }
  return r;
}

// The simulator's laser: 360 beams from straight behind, 0.12-3.5 m. The view refers to
// `ranges`, which must outlive it.
tavo_maze_explorer::gap::scan_view laser_360(const std::vector<float>& ranges) {
  tavo_maze_explorer::gap::scan_view v;
  v.angle_min = -3.141592653589793;
  v.angle_increment = 2.0 * 3.141592653589793 / 360.0;
  v.range_min = 0.12;
  v.range_max = 3.5;
  v.ranges = &ranges;
  return v;
}

// A trail of n points scattered over the 16 x 16 maze's square, none within 3 m of the junction
// at (5.65, 5.65), so that the junction's openings stay new at every n and each cycle takes the
// same road: openings, novelty queries, stack, choice. The seen record holds only the junction.
tavo_maze_explorer::gap::planner gap_planner_with_trail(std::size_t n) {
  tavo_maze_explorer::gap::planner pl;
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> xy(0.0, 11.3);
  const tavo_maze_explorer::gap::pose far{-50.0, -50.0, 0.0};
  const std::vector<float> none;
  tavo_maze_explorer::gap::scan_view empty;
  empty.ranges = &none;
  while (pl.path().size() < n) {
    const double x = xy(rng), y = xy(rng);
    if (std::hypot(x - 5.65, y - 5.65) > 3.0) pl.observe({x, y, 0.0}, far, empty);
  }
  return pl;
}

void BM_gap_cycle(benchmark::State& state) {
  tavo_maze_explorer::gap::planner pl = gap_planner_with_trail(static_cast<size_t>(state.range(0)));
  const std::vector<float> ranges = junction_scan();
  const tavo_maze_explorer::gap::scan_view v = laser_360(ranges);
  const tavo_maze_explorer::gap::pose at{5.65, 5.65, 0.3};
  if (pl.next(at, at, v).kind != tavo_maze_explorer::gap::planned_goal::opening_goal) {
    state.SkipWithError("the junction shows no new opening");
  }
  for (auto _ : state) benchmark::DoNotOptimize(pl.next(at, at, v));
  state.SetComplexityN(state.range(0));
}

// gap after exploring a generated maze of 25.2 m x 25.2 m (42 x 42 cells of 0.6 m): it drove the
// depth-first tour of the cells, looking every 0.4 m, until its trail held n points, which leaves
// every cell seen. Then it stands in the maze's east column at a door just opened onto an annex
// it has never seen, so that the look takes the whole road: the scan ray-cast into a record of
// the whole maze, new openings, whether they lead to unknown space, stack, choice. Built once
// (for the first n asked) and shared by every run of the benchmark: a look from a standing robot
// leaves the trail and the stack as they are.
struct explored_maze {
  bench_maze::maze_world world{42, 42, 0.6, 22};
  tavo_maze_explorer::gap::planner pl;
  tavo_maze_explorer::gap::pose door{0.0, 0.0, 0.0};
  std::vector<float> ranges;
  tavo_maze_explorer::gap::scan_view view;

  explicit explored_maze(std::size_t n) {
    const std::vector<tavo_maze_explorer::gap::point> tour = world.tour();
    const std::vector<float> none;
    tavo_maze_explorer::gap::scan_view empty;
    empty.ranges = &none;
    // Polled every 0.1 m of travel, as the node polls a pending goal; the trail keeps a point
    // every 0.2 m of them. A tour too short for n points is driven again, as routes back do.
    int polls = 0;
    for (int lap = 0; lap < 3 && pl.path().size() < n; ++lap) {
      double s = 0.0;
      for (std::size_t k = 1; k < tour.size() && pl.path().size() < n; ++k) {
        const double dx = tour[k].x - tour[k - 1].x, dy = tour[k].y - tour[k - 1].y;
        const double len = std::hypot(dx, dy), yaw = std::atan2(dy, dx);
        for (; s < len && pl.path().size() < n; s += 0.1) {
          const tavo_maze_explorer::gap::pose p{tour[k - 1].x + dx * s / len,
                                                tour[k - 1].y + dy * s / len, yaw};
          if (polls++ % 4 == 0) {
            ranges = world.scan(p, 360, 3.5);
            pl.observe(p, p, laser_360(ranges));
          } else {
            pl.observe(p, p, empty);
          }
        }
        s -= len;
      }
    }
    const int row = 21;
    world.open_annex(row, true);
    const tavo_maze_explorer::gap::point c = world.centre(41, row);
    door = {c.x, c.y, 0.0};
    ranges = world.scan(door, 360, 3.5);
    view = laser_360(ranges);
  }
};

void BM_gap_cycle_seen(benchmark::State& state) {
  static explored_maze maze(static_cast<size_t>(state.range(0)));
  tavo_maze_explorer::gap::planner& pl = maze.pl;
  if (pl.path().size() < static_cast<size_t>(state.range(0))) {
    state.SkipWithError("the tour ended before the trail had n points");
    return;
  }
  const tavo_maze_explorer::gap::seen_grid& g = pl.seen().grid();
  const double cell = g.resolution() * g.resolution();
  const double seen_m2 = static_cast<double>(g.free_cells() + g.occupied_cells()) * cell;
  if (seen_m2 < 0.99 * maze.world.width() * maze.world.height()) {
    state.SkipWithError("the record does not cover the maze");
    return;
  }
  if (pl.next(maze.door, maze.door, maze.view).kind !=
      tavo_maze_explorer::gap::planned_goal::opening_goal) {
    state.SkipWithError("the door to the annex shows no new opening");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(pl.next(maze.door, maze.door, maze.view));
  // The record's memory per m^2 the laser has seen (cells seen free or occupied).
  state.counters["record_bytes"] = static_cast<double>(g.bytes());
  state.counters["seen_m2"] = seen_m2;
  state.counters["bytes_per_m2"] = seen_m2 > 0.0 ? static_cast<double>(g.bytes()) / seen_m2 : 0.0;
  state.counters["trail_points"] = static_cast<double>(pl.path().size());
}

// The route back along a serpentine trail of n points from its end to its start (Dijkstra
// over the trail), which gap computes once per stacked opening it goes back to.
void BM_gap_route(benchmark::State& state) {
  tavo_maze_explorer::gap::trail t(0.4);
  const auto n = static_cast<size_t>(state.range(0));
  for (size_t k = 0; t.size() < n; ++k) {
    const double row = std::floor(static_cast<double>(k) / 50.0);
    const double col = static_cast<double>(k % 50);
    t.add({(static_cast<long>(row) % 2 == 0 ? col : 49.0 - col) * 0.2, row * 0.7}, 0.0);
  }
  const tavo_maze_explorer::gap::blacklist none;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tavo_maze_explorer::gap::trail_route(t, t.size() - 1, 0, 0.3, none));
  }
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_gap_cycle_seen)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_gap_cycle)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity();
BENCHMARK(BM_gap_route)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity();

#define NODE_COUNTS Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)
BENCHMARK(BM_compare_nodes)->NODE_COUNTS->Unit(benchmark::kMicrosecond)->Complexity();
BENCHMARK(BM_append_nodes)->NODE_COUNTS->Unit(benchmark::kMicrosecond)->Complexity();
BENCHMARK(BM_pub_marker_nodes)->NODE_COUNTS->Unit(benchmark::kMicrosecond)->Complexity();

void drop_array(const visualization_msgs::MarkerArray::ConstPtr&) {}
void drop_marker(const visualization_msgs::Marker::ConstPtr&) {}

// The remote reader: its own ROS node in a child process, until the parent signals it.
[[noreturn]] void run_sink(int argc, char** argv) {
  ros::init(argc, argv, "explorer_bench_marker_sink");
  ros::NodeHandle nh;
  ros::Subscriber a = nh.subscribe("/visualization_marker_array", 1, &drop_array);
  ros::Subscriber b = nh.subscribe("/visualization_marker", 1, &drop_marker);
  ros::spin();
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  // Before ros::init and before any thread exists, so the child starts clean.
  const pid_t sink = fork();
  if (sink < 0) {
    std::perror("explorer_bench: fork");
    return 1;
  }
  if (sink == 0) run_sink(argc, argv);

  ros::init(argc, argv, "tavo_explorer_node", ros::init_options::NoSigintHandler);
  int rc = 0;
  {
    auto node = std::make_unique<bench_rrt>();
    explorer = node.get();
    // Wait (wall time) for the sink to connect to the marker array.
    const ros::WallTime give_up = ros::WallTime::now() + ros::WallDuration(20.0);
    while (node->pub_visited_nodes.getNumSubscribers() == 0 && ros::WallTime::now() < give_up)
      ros::WallDuration(0.01).sleep();
    if (node->pub_visited_nodes.getNumSubscribers() == 0) {
      std::fprintf(stderr, "explorer_bench: the marker sink did not connect\n");
      rc = 1;
    } else {
      benchmark::Initialize(&argc, argv);
      benchmark::RunSpecifiedBenchmarks();
    }
    explorer = nullptr;
  }
  kill(sink, SIGINT);
  int status = 0;
  waitpid(sink, &status, 0);
  ros::shutdown();
  return rc;
}
