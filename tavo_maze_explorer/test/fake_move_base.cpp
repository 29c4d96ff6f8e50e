/*
 * Plays back a script of goal outcomes as a move_base action server. parse_script turns text into
 * goal_script entries, and on_goal pairs each arriving goal with one by order of arrival. Goals
 * refused or recalled end there; accepted ones join active_, from which work, on_cancel or
 * release_held removes them once finish has sent the final status. records_ only grows, so the
 * index kept in an active goal stays valid for writing its outcome later.
 */
#include "fake_move_base.h"

#include <sstream>
#include <stdexcept>

namespace tavo_test {

namespace {

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(s);
  while (std::getline(in, item, sep)) out.push_back(item);
  // getline yields no item after a final separator, so "succeed:" would lose its empty second
  // field without this.
  if (!s.empty() && s.back() == sep) out.emplace_back();
  return out;
}

}  // namespace

std::vector<goal_script> parse_script(const std::string& text) {
  std::vector<goal_script> out;
  for (const std::string& entry : split(text, ';')) {
    if (entry.empty()) continue;
    const std::vector<std::string> f = split(entry, ':');
    goal_script g;
    g.outcome = f[0];
    if (g.outcome != "succeed" && g.outcome != "abort" && g.outcome != "reject" &&
        g.outcome != "never" && g.outcome != "recall" && g.outcome != "preempt") {
      throw std::invalid_argument("unknown outcome '" + g.outcome + "' in '" + entry + "'");
    }
    // A field that isn't a number makes stod throw, which ends the parse.
    if (f.size() > 1 && !f[1].empty()) g.delay = std::stod(f[1]);
    if (f.size() > 2) g.text = f[2];
    if (f.size() > 3 && !f[3].empty()) g.on_cancel = f[3];
    if (g.on_cancel != "honour" && g.on_cancel != "ignore" && g.on_cancel != "hold") {
      throw std::invalid_argument("unknown cancel policy '" + g.on_cancel + "'");
    }
    if (f.size() > 4 && !f[4].empty()) g.feedback_hz = std::stod(f[4]);
    out.push_back(g);
  }
  // Text with no entries still gives one default goal, because on_goal needs a script that isn't
  // empty.
  if (out.empty()) out.emplace_back();
  return out;
}

fake_move_base::fake_move_base(const std::string& name, std::vector<goal_script> script)
    : script_(std::move(script)), spinner_(1, &queue_) {
  // Must come before the server is built, so that its subscriptions land on this queue and not the
  // global one.
  nh_.setCallbackQueue(&queue_);
  server_ = std::make_unique<server_type>(
      nh_, name, [this](server_type::GoalHandle gh) { on_goal(gh); },
      [this](server_type::GoalHandle gh) { on_cancel(gh); }, false);
  server_->start();
  spinner_.start();
  worker_ = std::thread([this] { work(); });
}

fake_move_base::~fake_move_base() {
  // The worker goes first since it uses goal handles, then the spinner, so no callback can run
  // while the server is destroyed.
  stop_ = true;
  worker_.join();
  spinner_.stop();
  server_.reset();
}

void fake_move_base::on_goal(server_type::GoalHandle gh) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::size_t index = records_.size();
  // With two entries, goals 0, 1, 2 and 3 take entries 0, 1, 1 and 1.
  const goal_script& s = script_[std::min(index, script_.size() - 1)];
  record r;
  r.received = ros::Time::now();
  r.target = gh.getGoal()->target_pose;
  if (s.outcome == "reject") {
    r.outcome = "REJECTED";
    records_.push_back(r);
    gh.setRejected(move_base_msgs::MoveBaseResult(), s.text);
    return;
  }
  if (s.outcome == "recall") {
    r.outcome = "RECALLED";
    records_.push_back(r);
    // Cancelling a goal not yet accepted makes actionlib report RECALLED; after setAccepted the
    // same call gives PREEMPTED.
    gh.setCanceled(move_base_msgs::MoveBaseResult(), s.text);
    return;
  }
  records_.push_back(r);
  gh.setAccepted();
  active_goal g{gh, index, s, r.received + ros::Duration(s.delay), r.received};
  active_.push_back(g);
}

void fake_move_base::on_cancel(server_type::GoalHandle gh) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A cancel for a goal that has already ended finds no match and changes nothing.
  for (auto it = active_.begin(); it != active_.end(); ++it) {
    if (!(it->handle == gh)) continue;
    records_[it->index].cancelled = ros::Time::now();
    if (it->script.on_cancel == "honour") {
      finish(*it, "PREEMPTED");
      active_.erase(it);
    } else if (it->script.on_cancel == "hold") {
      // The goal stays in active_, and work no longer ends it even when due; under "ignore" it
      // still ends on schedule.
      it->cancel_held = true;
    }
    return;
  }
}

void fake_move_base::finish(active_goal& g, const std::string& outcome) {
  records_[g.index].outcome = outcome;
  if (outcome == "SUCCEEDED") {
    g.handle.setSucceeded(move_base_msgs::MoveBaseResult(), g.script.text);
  } else if (outcome == "ABORTED") {
    g.handle.setAborted(move_base_msgs::MoveBaseResult(), g.script.text);
  } else {
    g.handle.setCanceled(move_base_msgs::MoveBaseResult(), g.script.text);
  }
}

void fake_move_base::release_held() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = active_.begin(); it != active_.end();) {
    if (it->cancel_held) {
      finish(*it, "PREEMPTED");
      it = active_.erase(it);
    } else {
      ++it;
    }
  }
}

void fake_move_base::work() {
  while (!stop_) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const ros::Time now = ros::Time::now();
      for (auto it = active_.begin(); it != active_.end();) {
        active_goal& g = *it;
        if (g.script.feedback_hz > 0.0 && now >= g.next_feedback) {
          move_base_msgs::MoveBaseFeedback fb;
          fb.base_position.header.frame_id = "map";
          fb.base_position.header.stamp = now;
          fb.base_position.pose.orientation.w = 1.0;
          g.handle.publishFeedback(fb);
          // Counted from now, so a late pass doesn't cause a burst; at 5 Hz the next message is
          // due 0.2 s on.
          g.next_feedback = now + ros::Duration(1.0 / g.script.feedback_hz);
        }
        const bool ends = g.script.outcome == "succeed" || g.script.outcome == "abort" ||
                          g.script.outcome == "preempt";
        if (ends && !g.cancel_held && now >= g.due) {
          finish(g, g.script.outcome == "succeed" ? "SUCCEEDED"
                    : g.script.outcome == "abort" ? "ABORTED"
                                                  : "PREEMPTED");
          it = active_.erase(it);
        } else {
          ++it;
        }
      }
    }
    // Wall time keeps the loop turning, and the destructor's join short, while a simulated clock
    // stands still. The lock is released by now, letting callbacks in.
    ros::WallDuration(0.002).sleep();
  }
}

std::vector<fake_move_base::record> fake_move_base::records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

int fake_move_base::cancels_held() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const active_goal& g : active_) n += g.cancel_held ? 1 : 0;
  return n;
}

}  // namespace tavo_test
