// Start-up configuration of the explorer against a real master: parameter set defaults,
// clamping, the global keys, reconfigure requests, the yaw tolerance, the dump and shutdown.
#include <dynamic_reconfigure/Config.h>
#include <dynamic_reconfigure/Reconfigure.h>
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <thread>

#include "probe.h"

namespace {

// Builds explorers in this process under chosen parameters and compares their members with the
// parameter server, the service replies and the captured log lines. Keys have to be set before a
// probe is constructed, because the constructor is where the explorer reads the global ones. Later
// changes go through reconfigure(), whose request is served on the test's own thread, so members
// can be read afterwards without a lock. The parameter server outlives a test, so the fixture
// deletes the listed keys before the next one starts.
const char* const kGlobalKeys[] = {
    "/explorer_type",      "/map_frame",  "/robot_frame",  "/timeout",    "/max_dist",
    "/range_visited_node", "/rand_angle", "/max_iter",     "/max_reject", "/show_marker",
    "/show_nodes",         "/dist_wall",  "/dist_watchout"};
// The explorer's server writes its whole configuration back under these names, so a value clamped
// or set in one test would otherwise become the start value of the next. A parameter added to the
// set belongs here too.
const char* const kPrivate[] = {"timeout",       "max_iter",    "max_reject",
                                "rand_angle",    "robot_frame", "map_frame",
                                "show_marker",   "show_nodes",  "dist_wall",
                                "dist_watchout", "max_dist",    "range_visited_node"};

// getName() returns the resolved node name with its leading slash, so the result is an absolute
// key: with the name given in main and no remapping, "timeout" becomes
// "/explorer_config_test/timeout". It needs ros::init to have run, so it can't serve in a static
// initialiser.
std::string private_key(const std::string& name) { return ros::this_node::getName() + "/" + name; }

class ExplorerConfig : public ::testing::Test {
 protected:
  // Both namespaces are cleared, since a leftover global key would override the default that a
  // private key or the parameter set supplies. The yaw tolerance key is in neither list and so
  // survives from test to test.
  void SetUp() override {
    for (const char* k : kGlobalKeys) ros::param::del(k);
    for (const char* k : kPrivate) ros::param::del(private_key(k));
    set_debug(false);
  }

  // Sends a set_parameters request from another thread while this one serves the queue,
  // as the node's loop would between two cycles.
  dynamic_reconfigure::Config reconfigure(const dynamic_reconfigure::Config& request) {
    // The reply is written into this object by the calling thread; it is read only after join(),
    // which makes both the reply and the plain bool `ok` visible here.
    dynamic_reconfigure::Reconfigure srv;
    srv.request.config = request;
    std::atomic<bool> done{false};
    bool ok = false;
    // The service call blocks until the server has answered, and the server's handler waits in the
    // queue that this thread serves. Calling from this thread directly would leave nobody to run
    // the handler.
    std::thread caller([&] {
      ok = ros::service::call(private_key("set_parameters"), srv);
      done = true;
    });
    // Ends on `done` rather than on success, so a refused call stops the spinning too and is
    // reported by the expectation below. The flag is atomic because it is polled while the caller
    // still runs.
    spin_until([&] { return done.load(); }, 10.0);
    caller.join();
    EXPECT_TRUE(ok) << "set_parameters failed";
    return srv.response.config;
  }

  // A fixture member outlives the locals of the test body, so lines logged by a probe's destructor
  // still find it in place. The fixture is built anew for each test, which therefore starts
  // without lines from the previous one.
  log_capture logs;
};

template <typename T>
T private_param(const std::string& name) {
  // Value-initialised, so a missing key or one of another type gives a recorded failure and a zero
  // or empty result instead of an indeterminate one.
  T value{};
  EXPECT_TRUE(ros::param::get(private_key(name), value)) << name;
  return value;
}

// The request names a single parameter. The server applies it on top of its current configuration,
// so the other eleven keep the server's values, which may differ from members that a global key
// has overridden.
dynamic_reconfigure::Config one_double(const std::string& name, double v) {
  dynamic_reconfigure::Config c;
  dynamic_reconfigure::DoubleParameter p;
  p.name = name;
  p.value = v;
  c.doubles.push_back(p);
  return c;
}

dynamic_reconfigure::Config one_int(const std::string& name, int v) {
  dynamic_reconfigure::Config c;
  dynamic_reconfigure::IntParameter p;
  p.name = name;
  p.value = v;
  c.ints.push_back(p);
  return c;
}

// Works for the ints, doubles, strs and bools lists alike: the return type is the declared type of
// the entry's `value` member, hence a copy. With duplicate names the first entry is returned.
template <typename List>
auto find_value(const List& list, const std::string& name) -> decltype(list.front().value) {
  for (const auto& p : list) {
    if (p.name == name) return p.value;
  }
  // ADD_FAILURE is used because the fatal gtest macros can't be used in a function that returns a
  // value. The test goes on with a value-initialised result.
  ADD_FAILURE() << name << " missing";
  return {};
}

}  // namespace

TEST_F(ExplorerConfig, DefaultsWithAnEmptyParameterServer) {
  dynamic_reconfigure::Config update;
  bool got_update = false;
  ros::NodeHandle nh;
  // The lambda writes to locals by reference. They are declared before the subscriber and so
  // outlive it, and the message is delivered only while spin_until serves the queue.
  ros::Subscriber sub = nh.subscribe<dynamic_reconfigure::Config>(
      private_key("parameter_updates"), 1, [&](const dynamic_reconfigure::ConfigConstPtr& m) {
        update = *m;
        got_update = true;
      });
  probe p;
  EXPECT_EQ(p.timeout, 15);
  EXPECT_EQ(p.max_iter, 500);
  EXPECT_EQ(p.max_reject, 5);
  EXPECT_EQ(p.rand_angle, 90);
  EXPECT_EQ(p.robot_frame, "base_link");
  EXPECT_EQ(p.map_frame, "map");
  EXPECT_TRUE(p.show_marker);
  EXPECT_TRUE(p.show_nodes);
  EXPECT_DOUBLE_EQ(p.dist_wall, 1.0);
  EXPECT_DOUBLE_EQ(p.dist_watchout, 1.0);
  EXPECT_DOUBLE_EQ(p.max_dist, 2.5);
  EXPECT_DOUBLE_EQ(p.range_visited_node, 1.0);
  EXPECT_EQ(p.explorer_type, "");
  EXPECT_EQ(p.reject_cnt, 0);
  EXPECT_EQ(p.iter_cnt, 0);
  EXPECT_TRUE(p.visited_nodes.empty());
  EXPECT_EQ(p.status, "");
  // The action client is created in start(), not in the constructor, so constructing an explorer
  // needs no move_base server.
  EXPECT_FALSE(p.ac);

  // The server stores its configuration in the private namespace at start-up, so defaults appear
  // there even though nobody set them.
  EXPECT_EQ(private_param<int>("timeout"), 15);
  EXPECT_EQ(private_param<int>("max_iter"), 500);
  EXPECT_EQ(private_param<std::string>("robot_frame"), "base_link");
  EXPECT_EQ(private_param<bool>("show_nodes"), true);
  EXPECT_DOUBLE_EQ(private_param<double>("dist_watchout"), 1.0);
  EXPECT_DOUBLE_EQ(private_param<double>("range_visited_node"), 1.0);

  ASSERT_TRUE(spin_until([&] { return got_update; }));
  EXPECT_EQ(find_value(update.ints, "timeout"), 15);
  EXPECT_EQ(find_value(update.ints, "rand_angle"), 90);
  EXPECT_EQ(find_value(update.strs, "map_frame"), "map");
  EXPECT_DOUBLE_EQ(find_value(update.doubles, "max_dist"), 2.5);
  // A fatal check, because the indices below would run past a shorter list. Entries are grouped by
  // type but keep the table's order within a type: timeout, max_iter, max_reject, rand_angle.
  ASSERT_EQ(update.ints.size(), 4u);
  EXPECT_EQ(update.ints[0].name, "timeout");
  EXPECT_EQ(update.ints[3].name, "rand_angle");
  ASSERT_EQ(update.doubles.size(), 4u);
  EXPECT_EQ(update.doubles[0].name, "dist_wall");
  EXPECT_EQ(update.doubles[3].name, "range_visited_node");
  ASSERT_EQ(update.groups.size(), 1u);
  EXPECT_EQ(update.groups[0].name, "Default");
}

// Reads the static tables of the generated class, so no explorer is needed. The clamping tests
// rely on these bounds: a timeout of 100 becomes 60 because the maximum is 60.
TEST_F(ExplorerConfig, GeneratedClassCarriesTheTable) {
  using cfg = tavo_explorer_cfg::Explorer_cfg_Config;
  const cfg& min = cfg::__getMin__();
  const cfg& max = cfg::__getMax__();
  const cfg& def = cfg::__getDefault__();
  EXPECT_EQ(min.timeout, 10);
  EXPECT_EQ(max.timeout, 60);
  EXPECT_EQ(max.max_iter, 1000);
  EXPECT_EQ(max.rand_angle, 220);
  EXPECT_DOUBLE_EQ(min.dist_watchout, 1.0);
  EXPECT_DOUBLE_EQ(min.max_dist, 2.0);
  EXPECT_DOUBLE_EQ(max.range_visited_node, 4.0);
  EXPECT_EQ(def.groups.name, "Default");
  const auto& params = cfg::__getParamDescriptions__();
  ASSERT_EQ(params.size(), 12u);
  const char* order[] = {"timeout",     "max_iter",      "max_reject",  "rand_angle",
                         "robot_frame", "map_frame",     "show_marker", "show_nodes",
                         "dist_wall",   "dist_watchout", "max_dist",    "range_visited_node"};
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(params[i]->name, order[i]);
    // The level handed to the callback is the OR of the levels of the changed parameters, so zero
    // for each one means that a request arrives with level 0.
    EXPECT_EQ(params[i]->level, 0u);
  }
  EXPECT_EQ(params[2]->description,
            "Max number of goals to reject, for being to close to visited node, before executing "
            "anyways");
  EXPECT_EQ(params[6]->description, "Boolean wether to show goal markers");
  EXPECT_EQ(params[4]->type, "str");
}

TEST_F(ExplorerConfig, PrivateOutOfBoundsClampedAndWrittenBack) {
  ros::param::set(private_key("timeout"), 100);
  ros::param::set(private_key("max_dist"), 0.5);
  probe p;
  EXPECT_EQ(p.timeout, 60);
  EXPECT_EQ(private_param<int>("timeout"), 60);
  EXPECT_DOUBLE_EQ(p.max_dist, 2.0);
  EXPECT_DOUBLE_EQ(private_param<double>("max_dist"), 2.0);
}

// The constructor first lets the server's callback fill the members and then reads the global keys
// straight into them. So 100 passes the maximum of 60, while the server, unaware of it, still
// holds 15.
TEST_F(ExplorerConfig, GlobalKeysTakenUnboundedUntilTheFirstRequest) {
  ros::param::set("/timeout", 100);
  ros::param::set("/max_iter", std::string("many"));  // wrong type: ignored
  ros::param::set("/map_frame", std::string("world"));
  ros::param::set("/explorer_type", std::string("rrt"));
  probe p;
  EXPECT_EQ(p.timeout, 100);
  // getParam fails on a string under an integer key and leaves the member alone, so the 500 from
  // the server's configuration stays.
  EXPECT_EQ(p.max_iter, 500);
  EXPECT_EQ(p.map_frame, "world");
  EXPECT_EQ(p.explorer_type, "rrt");
  // The server keeps its own value.
  EXPECT_EQ(private_param<int>("timeout"), 15);
  EXPECT_EQ(private_param<std::string>("map_frame"), "map");

  // Any accepted request, even one naming another parameter, hands back the server's values.
  dynamic_reconfigure::Config req;
  dynamic_reconfigure::BoolParameter b;
  b.name = "show_nodes";
  b.value = false;
  req.bools.push_back(b);
  reconfigure(req);
  EXPECT_EQ(p.timeout, 15);
  EXPECT_EQ(p.map_frame, "map");
  EXPECT_FALSE(p.show_nodes);
  // explorer_type is not in the parameter set, so the callback never touches it and the global
  // value outlasts requests.
  EXPECT_EQ(p.explorer_type, "rrt");
}

TEST_F(ExplorerConfig, RequestsAreClampedAndReachTheCallbackWithLevelZero) {
  probe p;
  p.watch_levels();
  ASSERT_EQ(p.levels.size(), 1u);
  // Installing a callback makes the server call it at once with all level bits set, which marks
  // the first, complete configuration. Requests later in this test bring 0 instead.
  EXPECT_EQ(p.levels[0], 0xFFFFFFFFu);

  struct Case {
    dynamic_reconfigure::Config request;
    // The explorer and the reply are passed in, so a case can compare the member, the reply and
    // the stored parameter. A max_dist of 9.0 has to show up as 5.0 in all three.
    std::function<void(const probe&, const dynamic_reconfigure::Config&)> check;
  };
  const Case cases[] = {
      {one_double("max_dist", 9.0),
       [](const probe& e, const dynamic_reconfigure::Config& r) {
         EXPECT_DOUBLE_EQ(e.max_dist, 5.0);
         EXPECT_DOUBLE_EQ(find_value(r.doubles, "max_dist"), 5.0);
         EXPECT_DOUBLE_EQ(private_param<double>("max_dist"), 5.0);
       }},
      {one_double("dist_watchout", 0.5),
       [](const probe& e, const dynamic_reconfigure::Config& r) {
         EXPECT_DOUBLE_EQ(e.dist_watchout, 1.0);
         EXPECT_DOUBLE_EQ(find_value(r.doubles, "dist_watchout"), 1.0);
       }},
      {one_int("timeout", 5),
       [](const probe& e, const dynamic_reconfigure::Config& r) {
         EXPECT_EQ(e.timeout, 10);
         EXPECT_EQ(find_value(r.ints, "timeout"), 10);
       }},
      {one_int("max_iter", -3),
       [](const probe& e, const dynamic_reconfigure::Config& r) {
         EXPECT_EQ(e.max_iter, 0);
         EXPECT_EQ(find_value(r.ints, "max_iter"), 0);
       }},
      {one_int("rand_angle", 221),
       [](const probe& e, const dynamic_reconfigure::Config&) { EXPECT_EQ(e.rand_angle, 220); }},
  };
  for (const Case& c : cases) {
    // Cleared for each case so that the count of one below proves that one request leads to
    // exactly one callback.
    p.levels.clear();
    const dynamic_reconfigure::Config response = reconfigure(c.request);
    c.check(p, response);
    ASSERT_EQ(p.levels.size(), 1u);
    EXPECT_EQ(p.levels[0], 0u);
  }

  // An empty string is passed on as it is.
  dynamic_reconfigure::Config req;
  dynamic_reconfigure::StrParameter s;
  s.name = "robot_frame";
  s.value = "";
  req.strs.push_back(s);
  reconfigure(req);
  EXPECT_EQ(p.robot_frame, "");
  EXPECT_EQ(private_param<std::string>("robot_frame"), "");
}

// A Warn line of the explorer that names `what`.
static bool warned_about(const log_capture& logs, const std::string& what) {
  // A substring match over the captured Warn lines: an older line with the same name would satisfy
  // it too. Callers that repeat a check therefore clear the log before the step under test.
  for (const std::string& w : logs.at(ros::console::levels::Warn)) {
    if (w.find(what) != std::string::npos) return true;
  }
  return false;
}

TEST_F(ExplorerConfig, NonFiniteLengthsFromGlobalKeysAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  ros::param::set("/range_visited_node", nan);
  ros::param::set("/dist_wall", inf);
  ros::param::set("/dist_watchout", -inf);
  probe p;
  EXPECT_DOUBLE_EQ(p.range_visited_node, 1.0);
  EXPECT_DOUBLE_EQ(p.dist_wall, 1.0);
  EXPECT_DOUBLE_EQ(p.dist_watchout, 1.0);
  for (const char* key : {"/range_visited_node", "/dist_wall", "/dist_watchout"}) {
    EXPECT_TRUE(warned_about(logs, std::string("Global ") + key)) << key;
  }
  // A finite key still wins, unbounded.
  ros::param::set("/range_visited_node", 7.5);
  // Global keys are read only in the constructor, so a new explorer is needed to see the changed
  // key. 7.5 lies above the parameter set's maximum of 4.0, which this path does not apply.
  probe q;
  EXPECT_DOUBLE_EQ(q.range_visited_node, 7.5);
}

TEST_F(ExplorerConfig, NonPositiveGlobalTimeoutIsIgnored) {
  struct Case {
    const char* name;
    XmlRpc::XmlRpcValue value;
  };
  // roscpp reads a double beyond int range (NaN, 1e10) under an int key as INT_MIN.
  const Case cases[] = {{"zero", XmlRpc::XmlRpcValue(0)},
                        {"negative", XmlRpc::XmlRpcValue(-5)},
                        {"INT_MIN", XmlRpc::XmlRpcValue(INT_MIN)},
                        {"NaN", XmlRpc::XmlRpcValue(std::numeric_limits<double>::quiet_NaN())},
                        {"1e10", XmlRpc::XmlRpcValue(1e10)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 20 differs from the default of 15, so the check tells keeping the configured value apart
    // from falling back to the default.
    ros::param::set(private_key("timeout"), 20);
    XmlRpc::XmlRpcValue v = c.value;
    ros::param::set("/timeout", v);
    logs.clear();
    probe p;
    EXPECT_EQ(p.timeout, 20) << "the configured value stays";
    EXPECT_TRUE(warned_about(logs, "Global /timeout")) << c.name;
  }
}

TEST_F(ExplorerConfig, NonFiniteLengthsFromRequestsAreRefusedAndTheValueInForcePublished) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Non-finite at start, from the private namespace: the default applies and is written back.
  ros::param::set(private_key("range_visited_node"), nan);
  probe p;
  EXPECT_DOUBLE_EQ(p.range_visited_node, 1.0);
  EXPECT_DOUBLE_EQ(private_param<double>("range_visited_node"), 1.0);
  EXPECT_TRUE(warned_about(logs, "range_visited_node"));

  for (const char* name : {"range_visited_node", "dist_wall", "dist_watchout"}) {
    SCOPED_TRACE(name);
    // Moves the value off the default of 1.0 first. If the NaN request then yields 1.5, the value
    // in force was kept and not the default restored.
    reconfigure(one_double(name, 1.5));
    logs.clear();
    const dynamic_reconfigure::Config r = reconfigure(one_double(name, nan));
    EXPECT_DOUBLE_EQ(find_value(r.doubles, name), 1.5);
    EXPECT_DOUBLE_EQ(private_param<double>(name), 1.5);
    EXPECT_TRUE(warned_about(logs, name));
  }
  EXPECT_DOUBLE_EQ(p.range_visited_node, 1.5);
  EXPECT_DOUBLE_EQ(p.dist_wall, 1.5);
  EXPECT_DOUBLE_EQ(p.dist_watchout, 1.5);
}

TEST_F(ExplorerConfig, UnexpectedEntriesLogTheErrorLinesAndStillApply) {
  probe p;
  p.watch_levels();

  // A request with no entries logs nothing and still reaches the callback.
  logs.clear();
  p.levels.clear();
  reconfigure(dynamic_reconfigure::Config());
  EXPECT_TRUE(logs.at(ros::console::levels::Error).empty());
  EXPECT_EQ(p.levels.size(), 1u);

  // timeout sent as a double never matches the integer parameter.
  logs.clear();
  reconfigure(one_double("timeout", 30.0));
  EXPECT_EQ(p.timeout, 15);
  // The generated class counts the entries that matched a parameter and logs the whole request by
  // type when that count differs from the number of entries. Here none of one matched.
  const std::vector<std::string> expected = {
      "Explorer_cfg_Config::__fromMessage__ called with an unexpected parameter.",
      "Booleans:",
      "Integers:",
      "Doubles:",
      "  timeout",
      "Strings:"};
  EXPECT_EQ(logs.at(ros::console::levels::Error), expected);

  // The same integer twice: the first entry wins.
  logs.clear();
  // 20 and 40 both lie within the bounds of 10 and 60, so clamping can't disguise which entry won.
  // One match against two entries triggers the listing, which shows both.
  dynamic_reconfigure::Config dup = one_int("timeout", 20);
  dup.ints.push_back(one_int("timeout", 40).ints[0]);
  const dynamic_reconfigure::Config response = reconfigure(dup);
  EXPECT_EQ(p.timeout, 20);
  EXPECT_EQ(find_value(response.ints, "timeout"), 20);
  const std::vector<std::string> dup_lines = {
      "Explorer_cfg_Config::__fromMessage__ called with an unexpected parameter.",
      "Booleans:",
      "Integers:",
      "  timeout",
      "  timeout",
      "Doubles:",
      "Strings:"};
  EXPECT_EQ(logs.at(ros::console::levels::Error), dup_lines);
}

TEST_F(ExplorerConfig, YawToleranceWrittenOverAnEarlierValue) {
  ros::param::set("/move_base/DWAPlannerROS/yaw_goal_tolerance", 0.05);
  probe p;
  double tol = 0.0;
  ASSERT_TRUE(ros::param::get("/move_base/DWAPlannerROS/yaw_goal_tolerance", tol));
  EXPECT_EQ(tol, 1.57079632679);
}

TEST_F(ExplorerConfig, DumpAndLifecycleLines) {
  ros::param::set("/explorer_type", std::string("rrt"));
  // Held by pointer so that the destructor can be run in mid-test and its lines compared.
  auto p = std::make_unique<probe>();
  std::ostringstream os;
  os << *p;
  EXPECT_EQ(os.str(),
            "Config of explorer: \n\t map_frame: map\n\t robot_frame: base_link\n\t max_dist: "
            "2.5\n\t rand_angle: 90");
  EXPECT_EQ(logs.at(ros::console::levels::Info).back(),
            "Init of " + ros::this_node::getName() + " finished");
  logs.clear();
  p.reset();  // start() never ran: an empty action client is released
  // A derived destructor's body runs before that of its base, which fixes the order of these two
  // lines.
  const std::vector<std::string> expected = {
      "Derived Destructor is called",
      "Shutting down " + ros::this_node::getName() + " of Type rrt"};
  EXPECT_EQ(logs.at(ros::console::levels::Info), expected);
}

TEST_F(ExplorerConfig, IterationLimitZeroEndsStartAtOnce) {
  // start() compares iter_cnt with max_iter before it waits for the server, so 0 >= 0 returns at
  // once. In the other order it would retry in five-second attempts for as long as no server is
  // up.
  ros::param::set("/max_iter", 0);
  probe p;
  logs.clear();
  const ros::WallTime before = ros::WallTime::now();
  p.start();
  EXPECT_LT((ros::WallTime::now() - before).toSec(), 1.0) << "the server must not be waited for";
  EXPECT_FALSE(p.ac) << "the client ends with the exploration";
  const std::vector<std::string> expected = {
      "Maximum number of iterations reached: 0\nExplorer will be closed now!"};
  EXPECT_EQ(logs.at(ros::console::levels::Warn), expected);
  EXPECT_EQ(p.iter_cnt, 0);
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "explorer_config_test");
  // roscpp shuts the node down when the last NodeHandle goes away. This one spans the whole run,
  // so the handles that come and go with each test don't end the node between them.
  ros::NodeHandle keep_alive;
  return RUN_ALL_TESTS();
}
