// The gap strategy's planner without ROS: it ties a scan's openings, the trail, the stack of
// openings with its failures and the routes back into the next goal. Lengths in metres, angles in
// radians, all positions in one fixed frame (the node's map_frame). Not thread-safe: the node
// calls it from its main thread only.
#ifndef TAVO_MAZE_EXPLORER_GAP_PLANNER_H
#define TAVO_MAZE_EXPLORER_GAP_PLANNER_H

#include <tavo_maze_explorer/gap_blacklist.h>
#include <tavo_maze_explorer/gap_openings.h>
#include <tavo_maze_explorer/gap_scan.h>
#include <tavo_maze_explorer/gap_stack.h>
#include <tavo_maze_explorer/gap_trail.h>
#include <tavo_maze_explorer/seen_record.h>
#include <tavo_maze_explorer/seen_yield.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tavo_maze_explorer {
namespace gap {

// Tuning of the planner; defaults suit 0.6 m corridors and a 0.2 m robot.
struct planner_params {
  opening_params openings;
  double novelty_radius = 0.4;    // a goal farther than this from the trail is new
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
  // With no new opening in the scan, a stacked opening still new and not deferred goes before
  // the top of the stack when its goal lies within this of the robot and the scan shows it free,
  // or when the route to the top passes where it was seen from and comes within this of its
  // goal (m). Depth-first order alone leaves such openings for a trip back across the maze
  // later. Quiet ones count only once no revealing one is left. 0: off.
  double on_the_way = 1.0;
  // An opening, stacked or new, is worth a goal only while the seen record shows unknown space
  // in sight within this of its goal; with no opening left, a goal toward the nearest frontier
  // that seen-free space reaches. 0: the record decides nothing (m).
  double sight = 1.5;
  double seen_pass = 0.13;  // paths through the record keep this from cells seen occupied (m)
  double seen_cap = 3.5;    // a beam without a return clears the record up to this (m)
  // With the record on (sight > 0), the order of its frontier clusters, which go before the
  // stack of openings: the stack is left for what the record cannot judge.
  order_params order;
  // A goal from memory (route leg, stacked opening, frontier) that the scan of now shows within
  // the clearance of a return is moved up to this far to a spot it shows free, or counts as
  // aborted there without being sent; 0: goals go out unchecked (m).
  double recheck_shift = 0.5;
  // Travel after which the robot's memory ages (m): trail points older than this no longer make
  // a place visited, the seen record keeps only the last one to two spans (seen_record::
  // set_span()), and where nothing else is left an opening of the scan of now away from the
  // recent trail goes before the end. With odometry that drifts, where the robot was long ago
  // lies off where the trail and the record say, and the end must not come while the laser
  // still shows a way into space it has not seen lately. 0: nothing ages.
  double memory_span = 0.0;
};

// What the planner asks the robot to do next.
struct planned_goal {
  // step_goal: a short step away from a wall the robot stands too near to see any opening,
  // for a second look before the end.
  enum kind_t { none, opening_goal, route_goal, finished, step_goal } kind = none;
  point goal{0.0, 0.0};
  double yaw = 0.0;
};

class planner {
 public:
  explicit planner(const planner_params& params = planner_params());

  void set_params(const planner_params& params) {
    params_ = params;
    seen_.set_span(params.memory_span);
  }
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
  // next() with its goal held against the scan (check_goal(), recheck_shift): moved into the
  // free space the laser shows, or, shown in a wall, struck as an abort and the next goal
  // chosen (a few times at most; then `none`, for the next cycle to try again). With memory_span
  // set, a goal out of sight whose remembered way there (trail or record path) the scan shows
  // running into a wall is cut back to the last spot before that wall that the scan shows free
  // (check_way()), or struck the same way where none is left; and the same goal from the same spot
  // a fail_limit-th time in a row is struck the same way, and so is every return of it after, until
  // the robot moves or another goal comes: the robot did not get anywhere with it, whatever
  // move_base's outcome was taken to mean. Where next() returns `finished` and memory_span is set,
  // an opening of the scan that reveals something and lies away from the trail of the last
  // memory_span metres and from such goals of that stretch goes first (gap_planner_recheck.cpp).
  // Failing that, a robot farther than memory_span from every place where this happened before
  // forgets its whole trail and seen record and looks again: in a frame that drifts, what it
  // remembers may hide the way on. The end comes where that finds nothing too, or near such a
  // place.
  planned_goal checked_next(const pose& robot, const pose& sensor, const scan_view& scan);
  // How the last goal ended, as the node judged it, for checked_next(): only a goal that failed
  // counts toward giving up one that keeps coming back.
  void note_result(goal_result result) {
    last_failed_ = result == goal_result::aborted || result == goal_result::timed_out;
  }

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

  // True as soon as the record shows most of the unknown space that a pending goal toward a
  // frontier cluster was to look into, and for a pending opening's goal still `dist` and the
  // novelty radius or more away once the record shows no unknown space in sight of it (worth()),
  // once per place.
  // Otherwise true while the robot is within `dist` of the pending goal that next() returned and
  // either that goal is a leg of a route back or toward a frontier (a place the robot has been or a
  // point on the way, nothing to look at there: the next leg goes on from it) or the last observed
  // scan shows a new opening farther than the novelty radius from that goal: close enough to hand
  // over to the next leg or that opening before it stops. False with no goal pending, for a goal
  // that began less than 2 x dist from the robot, and for an opening's goal with nothing new in
  // sight (the robot then looks from the goal itself before it turns back: what it could not see
  // from short of the goal would otherwise wait for a route back). While that scan shows a shadow
  // away from the trail that no new opening's goal is near and no new opening's way passes within
  // `reach` of, only a new opening beyond the goal (on from where it was sent) counts: the view
  // from the goal may be the only one that looks into the shadow.
  bool near_goal(const pose& robot, double dist) const;

  const trail& path() const { return trail_; }
  // What the laser has seen, from every observed scan.
  const seen_record& seen() const { return seen_; }
  const std::vector<stacked_opening>& stack() const { return stack_; }
  // New openings that revealed nothing when seen: gone to only when the stack is empty.
  const std::vector<stacked_opening>& quiet() const { return quiet_; }
  const blacklist& failed() const { return blacklist_; }
  // Openings of the last observed scan that were new, in map coordinates.
  const std::vector<stacked_opening>& last_new() const { return last_new_; }
  bool is_new(const point& p) const { return is_new(p, params_.novelty_radius); }
  bool is_new(const point& p, double radius) const;
  // True while an abort or time-out near p is counted and p is neither reached by an opening goal
  // since nor blacklisted.
  bool deferred(const point& p) const;

 private:
  // The longest leg of a route or of the way to a frontier: /max_dist bounds every goal.
  double leg() const { return std::min(params_.hop, params_.openings.max_depth); }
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
  // An opening of the scan being observed whose goal is new, in map coordinates.
  struct fresh_opening {
    point goal;
    double yaw;
    double radius;  // novelty radius of this goal
    bool reveals;
  };
  // The steps of observe(), in order. The openings of the scan whose goals are new (fills
  // depths_ for the scan).
  std::vector<fresh_opening> fresh_openings(const pose& sensor, const scan_view& scan);
  // Gives every shadow away from the trail that no new opening's goal is near to the new opening
  // whose way passes closest; those it passes too far off from go to unanswered_.
  void claim_shadows(const pose& sensor, const scan_view& scan, std::vector<fresh_opening>& fresh);
  // Puts the new openings on the stack, or the quiet ones (see observe()).
  void stack_fresh(const std::vector<fresh_opening>& fresh);
  void defer(const point& g, bool opening);
  bool route_to_top(const pose& robot, planned_goal& out);
  // Whether a stacked opening may go before the top: still new and not deferred (callers take
  // quiet_ entries only once stack_ is empty).
  bool detour_candidate(const stacked_opening& s) const;
  // Whether the seen record shows unknown space in sight of p (true with the record off).
  bool worth(const point& p) const;
  // A goal toward the nearest frontier the record reaches, when no opening is left.
  // last: the last look before the end (see toward_frontier() itself), once nothing else is left.
  bool toward_frontier(const pose& robot, planned_goal& out, bool last = false);
  bool near_opening(const pose& robot, const pose& sensor, const scan_view& scan,
                    planned_goal& out);
  // Cuts route_ (just planned to the top, trail points `along`) short at the first place it
  // passes from which a stacked opening within on_the_way of the route was seen, and aims it at
  // that opening.
  void route_on_the_way(const std::vector<std::size_t>& along);
  bool step_out(const pose& robot, const pose& sensor, const scan_view& scan, planned_goal& out);
  // The end's veto of checked_next(): an opening of the scan away from the recent trail.
  bool recent_opening(const pose& robot, const pose& sensor, const scan_view& scan,
                      planned_goal& out);
  // Travel along the trail up to point k (m), extended as the trail grows.
  double travel_to(std::size_t k) const;
  // Distance from p to the nearest trail point within memory_span of travel (all of them
  // without a span), or `cap` when none is nearer.
  double recent_trail_distance(const point& p, double cap) const;

  planner_params params_;
  trail trail_;
  // Mutable: worth() keeps a window of the record around its last queries.
  mutable seen_record seen_;
  std::vector<stacked_opening> stack_;
  std::vector<stacked_opening> quiet_;  // new openings that reveal nothing, taken last
  std::vector<point> stepped_;          // where the robot stepped away from a wall to look again
  int steps_in_row_ = 0;                // step goals since the last opening or route goal
  blacklist blacklist_;
  blacklist looked_;  // frontier goals reached: not chosen again
  // Openings whose goal ended with nothing left in sight of them: handed over on the way once.
  blacklist spent_;
  // Vantage points and legs' ends toward a frontier cluster given up after failures there: not
  // sent again for the cluster's next goal.
  blacklist failed_on_way_;
  // Frontier clusters' goals given one last goal at the cluster before the end: once each.
  blacklist last_looks_;
  seen_yield yield_;  // for the last looks: what a look from a cluster's goal could still add
  // Legs sent toward each cluster's goal by the last looks, while its own goal is still to come.
  std::vector<std::pair<point, int>> last_look_legs_;
  bool frontier_target_ = false;  // last_goal_ is a frontier goal itself, not a leg toward one
  bool frontier_leg_ = false;     // last_goal_ is a leg toward a frontier goal
  std::vector<point> cluster_unknown_;  // sampled unknown cells of the pending goal's cluster
  bool full_turn_ = true;               // the last scan observed covers a full turn
  std::vector<strike> strikes_;         // places of aborted or timed-out goals, not yet blacklisted
  std::vector<stacked_opening> last_new_;
  // Shadows of the last observed scan, away from the trail, that no new opening's goal is near
  // and no new opening's way passes within reach of (map coordinates).
  std::vector<point> unanswered_;
  std::vector<double> depths_;  // scratch
  std::vector<float> filled_;   // the scan being looked at, its dropouts filled in
  double noise_ = 0.0;          // range_noise() of filled_, once per look (m)
  planned_goal last_goal_;
  // The way memory gives from the robot to last_goal_ (a route's trail points, a path through the
  // seen record), for checked_next() to hold against the scan; empty for a goal in sight.
  std::vector<point> way_;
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
  mutable std::vector<double> travel_;   // travel_to() of each trail point, filled lazily
  // Goals recent_opening() gave, with the travel when it did: not given again within the span.
  struct recent_goal {
    point at;
    double travel;
  };
  std::vector<recent_goal> end_goals_;
  // Where checked_next() made the planner forget everything, and the travel then: trail points
  // before it are old whatever the span.
  std::vector<point> forgot_at_;
  double forgot_travel_ = 0.0;
  // The goal checked_next() returned last, where the robot stood then, and how many times in a
  // row it returned that goal from that spot.
  point repeat_goal_{0.0, 0.0};
  point repeat_from_{0.0, 0.0};
  int repeats_ = 0;
  bool last_failed_ = false;  // see note_result()
};

}  // namespace gap
}  // namespace tavo_maze_explorer

#endif  // TAVO_MAZE_EXPLORER_GAP_PLANNER_H
