// Pacing of the simulation loop against the wall clock. No ROS in here.
#pragma once

#include <chrono>

namespace tavo_maze_sim {

// The step that brought the world to simulated time t is due at wall time
// origin + (t - sim_origin) / speed. A step that comes late by no more than `slack` is caught up
// by the steps after it (they sleep less). A later one starts the pacing afresh where it is
// instead of racing to catch up: a race runs simulated time faster than `speed`, and the
// explorer's reactions, which take wall time, would then cost more simulated time than at that
// speed (after a 50 ms stall at x30, about 1.5 s of simulated time at several times x30).
class Pacer {
 public:
  using Clock = std::chrono::steady_clock;

  // speed > 0: simulated s per wall s.
  Pacer(double speed, Clock::duration slack, Clock::time_point start)
      : speed_(speed), slack_(slack), origin_(start) {}

  // When the step that reached sim_time (s) is due; `now` or earlier means at once.
  Clock::time_point due(double sim_time, Clock::time_point now) {
    const Clock::time_point target =
        origin_ + std::chrono::duration_cast<Clock::duration>(
                      std::chrono::duration<double>((sim_time - sim_origin_) / speed_));
    if (now - target > slack_) {
      origin_ = now;
      sim_origin_ = sim_time;
      return now;
    }
    return target;
  }

 private:
  double speed_;
  Clock::duration slack_;
  Clock::time_point origin_;
  double sim_origin_ = 0.0;
};

}  // namespace tavo_maze_sim
