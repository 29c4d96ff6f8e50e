// The gap strategy without ROS: openings in one laser scan, the robot's trail with a spatial
// index, the depth-first stack of openings, the blacklist of failed goals, routes along the
// trail, and the planner that ties them together. Lengths in metres, angles in radians, all
// positions in one fixed frame (the node's map_frame). Not thread-safe: the node calls it from
// its main thread only.
#ifndef TAVO_MAZE_EXPLORER_GAP_MATH_H
#define TAVO_MAZE_EXPLORER_GAP_MATH_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavo_maze_explorer {
namespace gap {

struct point {
  double x;
  double y;
};

struct pose {
  double x;
  double y;
  double yaw;  // radians
};

double distance(const point& a, const point& b);
// Both coordinates finite: a pose from tf or a goal may carry NaN or inf.
bool finite(const point& p);

// One laser scan as the geometry needs it: beam k points at angle_min + k * angle_increment in
// the sensor frame. +inf is no return within range_max (free up to range_max), -inf a return
// nearer than range_min, NaN an unusable beam.
struct scan_view {
  double angle_min = 0.0;
  double angle_increment = 0.0;
  double range_min = 0.0;
  double range_max = 0.0;
  const std::vector<float>* ranges = nullptr;
};

// What makes a beam usable for a goal.
struct opening_params {
  double margin = 0.25;     // a goal stays this far short of its beam's return
  double clearance = 0.2;   // the straight path keeps this far from every return
  double min_depth = 0.45;  // shallower beams are no opening
  double max_depth = 2.5;   // a goal lies at most this far from the sensor
  double max_width = 1.57;  // openings wider than this (rad) are split into equal parts
  // Returns of neighbouring beams farther apart than this hide something between them (an
  // occlusion edge); 0 or less: every opening counts as revealing.
  double jump = 0.2;
  double reach = 1.0;  // a goal this close to where a shadow starts can look into it
  // A sensor nearer than `clearance` to a return: the path keeps the sensor's own distance
  // from the returns instead (see usable_depths). Off, the clearance holds wherever it stands.
  bool own_distance = false;
};

// Usable depth of each beam: how far along it a goal may lie so that the goal is `margin` short
// of the beam's own return, not beyond max_depth, and the straight segment from `clearance` out
// to the goal is at least `clearance` from every return of the scan (the first `clearance` of
// the path is the robot's own disc and may pass closer). With `own_distance`, a sensor nearer
// than `clearance` to a return needs only own_clearance() instead: it may run along that wall
// or away from it. 0 for beams that cannot hold a goal. O(beams^2) with no allocation beyond
// the result.
std::vector<double> usable_depths(const scan_view& scan, const opening_params& params);

// The clearance a path from a sensor nearer than `clearance` to a return needs to keep: its own
// distance to the nearest surface seen, less 5 mm, at least 0.05 m (for returns nearer than
// range_min, the line between the returns on either side of them). `clearance` itself when
// every return lies at least that far.
double own_clearance(const scan_view& scan, double clearance);

// True when every beam that crosses the disc of `radius` around (gx, gy) (sensor frame) leaves
// it before its return: the laser has seen the whole disc free. NaN beams count as blocked.
bool disc_seen(const scan_view& scan, double gx, double gy, double radius);

// True when the disc of `radius` around (gx, gy) (sensor frame) lies wholly within range_max,
// at least one beam crosses it, and every beam that crosses it leaves it before its return.
// Unlike disc_seen() a disc that no beam reaches (behind the sensor of a partial scan, or beyond
// range_max) is not seen. Looks only at the few beams that can cross the disc.
bool disc_in_view_free(const scan_view& scan, double gx, double gy, double radius);

// A contiguous run of beams of usable depth >= min_depth (or a part of a wide run); `beam` is
// its deepest beam (the nearest to the part's middle among equals), where the goal goes.
struct opening {
  std::size_t first;  // beam indices, first..last, wrapping past the end on a full turn
  std::size_t last;
  std::size_t beam;
  double angle;  // of `beam`, sensor frame
  double depth;  // usable depth of `beam`

  // Whether a goal here can show anything the scan has not: its beams or their two outer
  // neighbours hold an occlusion edge, a beam without a return or an unusable one, or the
  // shadow of an occlusion edge starts within `reach` of the goal (a shadow that no goal is
  // that near counts for the opening whose straight way passes closest to it). An opening that
  // reveals nothing (a dead end or a room the laser sees whole) is not worth a visit.
  bool reveals;
};

// Whether beams first..last (wrapping past the end on a full turn) show an occlusion edge (two
// neighbouring returns more than `jump` apart), a beam with no return within range_max, or a
// NaN one. Beams beyond either end of a scan that is not a full turn count as unknown (true).
bool sector_reveals(const scan_view& scan, std::ptrdiff_t first, std::ptrdiff_t last, double jump);

// Where the shadow of each occlusion edge starts (sensor frame): for two neighbouring returns
// more than `jump` apart, the point on the longer beam at the shorter one's range. Beams with
// no usable return make no edge here (sector_reveals counts them).
std::vector<point> occlusion_points(const scan_view& scan, double jump);

std::vector<opening> find_openings(const scan_view& scan, const opening_params& params);

// A short step out of a place nearer than `clearance` to a return, for a second look where the
// scan holds no opening: a point (sensor frame) 0.15 m to `max_step` away, on a straight path that
// comes no nearer any return than the sensor stands now. Points from which a straight way of at
// least min_depth leads to where a goal may lie come first, then the most room (the distance to
// the nearest return, up to `max_step`), then the shortest step. False when the sensor stands at
// least `clearance` from every return, or when no point gains 2 cm of room on where it is.
bool step_away(const scan_view& scan, const opening_params& params, double max_step, point& out);

// The robot's trail: points in driving order, with a uniform grid over them for the nearest
// and radius queries (constant time for a bounded density of points).
class trail {
 public:
  explicit trail(double cell = 0.5);

  // Appends p when the trail is empty or p lies at least `spacing` from the last point.
  // Returns whether it was appended. Non-finite points are never appended.
  bool add(const point& p, double spacing);
  std::size_t size() const { return points_.size(); }
  bool empty() const { return points_.empty(); }
  const point& operator[](std::size_t k) const { return points_[k]; }
  const point& back() const { return points_.back(); }

  // Distance from q to the nearest trail point, or `cap` when none is nearer than cap (also
  // for an empty trail).
  double nearest_distance(const point& q, double cap) const;
  // Index of the nearest point within `radius`, or size() when there is none.
  std::size_t nearest_index(const point& q, double radius) const;
  // Calls f(index) for every point within `radius` of q.
  template <typename F>
  void for_each_within(const point& q, double radius, F&& f) const;

 private:
  // Shifted as unsigned: a left shift of a negative cell index is undefined.
  static std::uint64_t key(std::int64_t ix, std::int64_t iy) {
    return (static_cast<std::uint64_t>(ix) << 32) ^ (static_cast<std::uint64_t>(iy) & 0xffffffffu);
  }
  std::int64_t cell_of(double v) const;

  double cell_;
  std::vector<point> points_;
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> grid_;
};

// Circles around goals that failed; small, searched linearly.
class blacklist {
 public:
  void add(const point& p, double radius) { zones_.push_back({p, radius}); }
  bool contains(const point& p) const;
  std::size_t size() const { return zones_.size(); }

 private:
  struct zone {
    point centre;
    double radius;
  };
  std::vector<zone> zones_;
};

// An opening kept for later: its goal, the heading to face there, and the trail point from
// which it was seen (the route back ends there).
struct stacked_opening {
  point goal;
  double yaw;
  std::size_t seen_from;
  double radius;  // novelty radius of this goal
  // Quiet openings only: where the sensor stood when the place first looked empty.
  point view{0.0, 0.0};
  bool narrow = false;  // only a way through a throat narrower than 2 x clearance leads there
};

// Shortest route along the trail from trail point `from` to trail point `to`: consecutive
// points are linked (the robot drove there), and so are any two within `link` (the robot
// passed the same place twice). Points inside the blacklist are avoided. Returns the points
// from `from` to `to` inclusive, empty when `to` cannot be reached or an index is out of range.
std::vector<point> trail_route(const trail& t, std::size_t from, std::size_t to, double link,
                               const blacklist& avoid);
// The same route as trail indices.
std::vector<std::size_t> trail_route_indices(const trail& t, std::size_t from, std::size_t to,
                                             double link, const blacklist& avoid);

// Distance from (gx, gy) (sensor frame) to the nearest return of the scan, at most `cap`.
double free_radius(const scan_view& scan, double gx, double gy, double cap);

// Length of a polyline, and the point at arc length s along it (clamped to its ends).
double polyline_length(const std::vector<point>& line);
point point_along(const std::vector<point>& line, double s);

// The record of what the laser has seen (seen_record.h), held by value: copies of a planner
// copy their record.
class seen_record;
struct seen_holder {
  seen_holder();
  seen_holder(const seen_holder& o);
  seen_holder& operator=(const seen_holder& o);
  ~seen_holder();
  std::unique_ptr<seen_record> record;
};

// Tuning of the planner; defaults suit 0.6 m corridors and a 0.2 m robot.
struct planner_params {
  opening_params openings;
  double novelty_radius = 0.4;  // a goal farther than this from the trail is new
  // In open space the radius grows to room_scale x the free radius halfway to the goal (the
  // distance from there to the nearest return), at most half the goal's distance, so a room
  // the laser sees whole is not walked in a grid.
  double room_scale = 1.0;
  double trail_spacing = 0.2;     // trail point every this much travel
  double hop = 2.0;               // longest leg of a route back to a stacked opening
  double link = 0.3;              // trail points this close are one place for routes
  double blacklist_radius = 0.3;  // around a failed goal
  // Aborted or timed-out goals within blacklist_radius of one place before it is blacklisted:
  // move_base aborts on a local control failure (DWA boxed in at a corner) as well as on a
  // planning one, and a goal times out when the robot is merely slow, so one such end is no
  // proof the place is unreachable. Below the limit the place is deferred: tried again after
  // every other opening, from wherever the robot is then.
  int fail_limit = 3;
  double tie = 0.05;  // novelties closer than this are equal: the least turn wins
  // A quiet opening that a second view, from at least this far from the first, shows empty too
  // is settled: no goal is spent on it (one view can miss a side opening seen through a single
  // beam; two from different places rarely both do). 0: every quiet opening is visited.
  double settle = 0.4;
  // With no new opening in the scan, a stacked opening still new and not deferred goes before
  // the top of the stack when its goal lies within this of the robot and the scan shows it free,
  // or when the route to the top passes where it was seen from and comes within this of its
  // goal (m). Depth-first order alone leaves such openings for a trip back across the maze
  // later. Quiet ones count only once no revealing one is left. 0: off.
  double on_the_way = 1.0;
  // Paths to openings may keep only this clearance (m) when the normal one finds no way there:
  // a throat narrower than 2 x clearance still lets a 0.2 m robot through, and move_base's
  // costmap, not this scan, knows whether it fits. Such openings wait on a list of their own,
  // served after every other opening, before the end. 0, or not below the clearance: off.
  double narrow = 0.13;
  // An opening, stacked or new, is worth a goal only while the seen record shows unknown space
  // in sight within this of its goal; with no opening left, a goal toward the nearest frontier
  // that seen-free space reaches. 0: the record decides nothing (m).
  double sight = 1.5;
  double seen_pass = 0.13;  // paths through the record keep this from cells seen occupied (m)
  double seen_cap = 3.5;    // a beam without a return clears the record up to this (m)
};

// What the planner asks the robot to do next.
struct planned_goal {
  // step_goal: a short step away from a wall the robot stands too near to see any opening,
  // for a second look before the end.
  enum kind_t { none, opening_goal, route_goal, finished, step_goal } kind = none;
  point goal{0.0, 0.0};
  double yaw = 0.0;
  bool narrow = false;  // the goal, or the route's end, is an opening beyond a throat
};

// How a goal ended, as the node reports it.
// aborted: the server gave up (may succeed from elsewhere); failed: refused outright. A goal
// handed over near its end (HANDED_OVER) counts as succeeded.
enum class goal_result { succeeded, aborted, failed, timed_out, other };
goal_result result_of(const std::string& outcome);

class planner {
 public:
  explicit planner(const planner_params& params = planner_params());

  void set_params(const planner_params& params) { params_ = params; }
  const planner_params& params() const { return params_; }

  // One look: the robot's pose extends the trail, the new openings of the scan (seen from the
  // sensor's pose) go on the stack unless one already stacked is nearby. Cheap enough for every
  // poll of a pending goal.
  void observe(const pose& robot, const pose& sensor, const scan_view& scan);

  // The next goal: the most novel new opening of this scan that reveals something (the least turn
  // among equals), else a leg of the route back to the most recent stacked opening that is
  // still new, else the same for the quiet ones; `finished` when none exists. Observes the
  // scan first.
  planned_goal next(const pose& robot, const pose& sensor, const scan_view& scan);
  // Where next() returned `finished`: a robot standing nearer than the clearance to a return
  // looks again with the path keeping its own distance (opening_params::own_distance) instead,
  // and failing that takes a step away (step_goal) to a spot with more room, once per place and
  // three in a row at most. `finished` when it stands clear of every return or that fails too.
  planned_goal last_look(const pose& robot, const pose& sensor, const scan_view& scan);

  // The outcome of the last goal that next() returned. A failed goal is blacklisted with the
  // stacked openings near it; an aborted or timed-out one when that happened fail_limit times
  // near its place, until then its opening is deferred. `counts` false (the robot is stuck, not
  // the place unreachable): an aborted or timed-out goal is deferred without a strike. A place
  // deferred after a time-out stays stacked when the trail comes near it (the robot failed to
  // get there), until an opening goal there succeeds or it is blacklisted.
  void outcome(goal_result result, bool counts = true);
  // Where the failure of the pending goal would count (a route leg's target opening); false
  // with no goal pending.
  bool pending_place(point& place) const;
  // Takes one strike back from the place within blacklist_radius of p (none below zero); the
  // place stays deferred. A place already blacklisted stays so.
  void take_back(const point& p);

  // True while the robot is within `dist` of the pending goal that next() returned and the last
  // observed scan shows a new opening farther than the novelty radius from that goal: close
  // enough to hand over to that opening before it stops. False with no goal pending, for a goal
  // that began less than 2 x dist from the robot, and with nothing new in sight (the robot then
  // looks from the goal itself before it turns back: what it could not see from short of the
  // goal would otherwise wait for a route back). While that scan shows a shadow away from the
  // trail that no new opening's goal is near and no new opening's way passes within `reach`
  // of, only a new opening beyond the goal (on from where it was sent) counts: the view from
  // the goal may be the only one that looks into the shadow.
  bool near_goal(const pose& robot, double dist) const;

  const trail& path() const { return trail_; }
  const seen_record& seen() const { return *seen_.record; }
  const std::vector<stacked_opening>& stack() const { return stack_; }
  // New openings that revealed nothing when seen: gone to only when the stack is empty.
  const std::vector<stacked_opening>& quiet() const { return quiet_; }
  // New openings that only a path keeping the narrow clearance reaches: gone to only when the
  // stack and the quiet ones are empty.
  const std::vector<stacked_opening>& narrow() const { return narrow_; }
  // Quiet places that two views apart showed empty: no longer stacked, not stacked again while
  // they look empty.
  const std::vector<point>& settled() const { return settled_; }
  const blacklist& failed() const { return blacklist_; }
  // Openings of the last observed scan that were new, in map coordinates.
  const std::vector<stacked_opening>& last_new() const { return last_new_; }
  bool is_new(const point& p) const { return is_new(p, params_.novelty_radius); }
  bool is_new(const point& p, double radius) const;
  // True while an abort or time-out near p is counted and p is neither reached by an opening goal
  // since nor blacklisted.
  bool deferred(const point& p) const;

 private:
  struct strike {
    point at;
    int count;
    bool timed_out;  // a goal toward this place timed out (counted or not)
  };
  // Whether next() returned a goal whose outcome has not come yet.
  bool goal_pending() const {
    return last_goal_.kind == planned_goal::opening_goal ||
           last_goal_.kind == planned_goal::route_goal ||
           last_goal_.kind == planned_goal::step_goal;
  }
  // Index of the strike within blacklist_radius of p; strikes_.size() when there is none.
  std::size_t strike_near(const point& p) const;
  void drop_near(const point& p, double radius);
  void settle_quiet(const pose& sensor, const scan_view& scan);
  void observe_narrow(const pose& sensor, const scan_view& scan, const std::vector<point>& fresh);
  void defer(const point& g, bool opening);
  bool route_to_top(const pose& robot, planned_goal& out);
  // Whether a stacked opening may go before the top: still new and not deferred (callers take
  // quiet_ entries only once stack_ is empty).
  bool detour_candidate(const stacked_opening& s) const;
  // Whether the seen record shows unknown space in sight of p (true with the record off).
  bool worth(const point& p) const;
  // A goal toward the nearest frontier the record reaches, when no opening is left.
  bool toward_frontier(const pose& robot, planned_goal& out);
  bool near_opening(const pose& robot, const pose& sensor, const scan_view& scan,
                    planned_goal& out);
  // Cuts route_ (just planned to the top, trail points `along`) short at the first place it
  // passes from which a stacked opening within on_the_way of the route was seen, and aims it at
  // that opening.
  void route_on_the_way(const std::vector<std::size_t>& along);
  bool step_out(const pose& robot, const pose& sensor, const scan_view& scan, planned_goal& out);

  planner_params params_;
  trail trail_;
  seen_holder seen_;
  std::vector<stacked_opening> stack_;
  std::vector<stacked_opening> quiet_;   // new openings that reveal nothing, taken last
  std::vector<stacked_opening> narrow_;  // reached through a throat only, taken after quiet_
  std::vector<point> settled_;           // quiet places two views showed empty
  std::vector<point> stepped_;           // where the robot stepped away from a wall to look again
  int steps_in_row_ = 0;                 // step goals since the last opening or route goal
  blacklist blacklist_;
  blacklist looked_;              // frontier goals reached: not chosen again
  bool frontier_target_ = false;  // last_goal_ is a frontier goal itself, not a leg toward one
  bool full_turn_ = true;         // the last scan observed covers a full turn
  std::vector<strike> strikes_;   // places of aborted or timed-out goals, not yet blacklisted
  std::vector<stacked_opening> last_new_;
  // Shadows of the last observed scan, away from the trail, that no new opening's goal is near
  // and no new opening's way passes within reach of (map coordinates).
  std::vector<point> unanswered_;
  std::vector<double> depths_;  // scratch
  planned_goal last_goal_;
  point last_from_{0.0, 0.0};    // where the robot was when next() returned last_goal_
  point last_target_{0.0, 0.0};  // the opening last_goal_ leads to (itself, or a route's end)
  // Route back to the top of the stack, kept over its legs while the top stays the same.
  std::vector<point> route_;
  bool route_valid_ = false;
  point route_top_{0.0, 0.0};     // the top of the stack route_ was planned for
  point route_target_{0.0, 0.0};  // where route_ ends: the top, or an opening on the way to it
  double route_yaw_ = 0.0;        // heading at route_target_
  bool route_detour_ = false;     // route_target_ is an opening on the way, not the top
  bool last_to_opening_ = false;  // last_goal_ leads to an opening's own entry (not the top)
  std::size_t route_done_ = 0;    // route_ points before this one are behind the robot
  std::vector<std::uint32_t> on_route_;  // scratch of route_on_the_way, per trail point
};

// ---------------------------------------------------------------------------------------------

template <typename F>
void trail::for_each_within(const point& q, double radius, F&& f) const {
  if (!(radius >= 0.0)) {
    return;
  }
  const std::int64_t x0 = cell_of(q.x - radius), x1 = cell_of(q.x + radius);
  const std::int64_t y0 = cell_of(q.y - radius), y1 = cell_of(q.y + radius);
  const double r2 = radius * radius;
  for (std::int64_t ix = x0; ix <= x1; ++ix) {
    for (std::int64_t iy = y0; iy <= y1; ++iy) {
      const auto it = grid_.find(key(ix, iy));
      if (it == grid_.end()) {
        continue;
      }
      for (const std::uint32_t k : it->second) {
        const double dx = points_[k].x - q.x, dy = points_[k].y - q.y;
        if (dx * dx + dy * dy <= r2) {
          f(static_cast<std::size_t>(k));
        }
      }
    }
  }
}

}  // namespace gap
}  // namespace tavo_maze_explorer

#endif  // TAVO_MAZE_EXPLORER_GAP_MATH_H
