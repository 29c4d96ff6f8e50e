/*
 * Keeps the double and int parameters usable at two moments. At start, checked_start_values() has
 * check_start() judge what the parameter server holds against the generated bounds and writes
 * replacements back, so it must run before the values are read for use; it then warns of unknown
 * keys. On a later request, refuse_non_finite() restores the value in force wherever a double is
 * NaN or infinite.
 */
#include "tavo_maze_explorer/gap_params.h"

#include "tavo_maze_explorer/gap_param_check.h"

#include <ros/console.h>
#include <ros/param.h>
#include <boost/any.hpp>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace tavo_maze_explorer {
namespace gap_params {

namespace {

using config = tavo_explorer_cfg::Gap_cfg_Config;

double number_of(const config::AbstractParamDescription& d, const config& c) {
  boost::any v;
  d.getValue(c, v);
  // any_cast throws unless the type matches exactly, so an int is taken out as int before
  // widening; callers must pass only int or double descriptions.
  return d.type == "int" ? static_cast<double>(boost::any_cast<int>(v))
                         : boost::any_cast<double>(v);
}

// The value as it would appear in a YAML file, for the log line.
std::string shown(XmlRpc::XmlRpcValue& v) {
  std::ostringstream os;
  if (v.getType() == XmlRpc::XmlRpcValue::TypeString) {
    os << '"' << static_cast<std::string&>(v) << '"';
  } else if (v.getType() == XmlRpc::XmlRpcValue::TypeDouble) {
    os << static_cast<double>(v);
  } else {
    os << v;
  }
  return os.str();
}

}  // namespace

ros::NodeHandle checked_start_values(const ros::NodeHandle& ns) {
  for (const config::AbstractParamDescriptionConstPtr& d : config::__getParamDescriptions__()) {
    if (d->type != "double" && d->type != "int") {
      continue;
    }
    XmlRpc::XmlRpcValue held;
    if (!ns.getParam(d->name, held)) {
      continue;
    }
    gap::raw_value raw;
    // YAML gives 1 as an int and 1.0 as a double; either counts as a number, whatever type the
    // parameter declares.
    if (held.getType() == XmlRpc::XmlRpcValue::TypeInt) {
      raw = {gap::raw_value::number, static_cast<double>(static_cast<int>(held))};
    } else if (held.getType() == XmlRpc::XmlRpcValue::TypeDouble) {
      raw = {gap::raw_value::number, static_cast<double>(held)};
    } else {
      // The 0.0 is a filler: check_start() returns the default for this kind without reading it.
      raw = {gap::raw_value::other, 0.0};
    }
    const gap::bounded bounds{d->type == "int", number_of(*d, config::__getMin__()),
                              number_of(*d, config::__getMax__()),
                              number_of(*d, config::__getDefault__())};
    const gap::start_verdict verdict = gap::check_start(raw, bounds);
    if (!verdict.replace) {
      continue;
    }
    ROS_WARN_STREAM("gap: " << ns.resolveName(d->name) << " of " << shown(held) << " "
                            << verdict.why);
    if (bounds.integer) {
      ns.setParam(d->name, static_cast<int>(verdict.value));
    } else {
      ns.setParam(d->name, verdict.value);
    }
  }
  // A key that names no parameter (a typo, or one an older version had) changes nothing: said
  // once at start, so that a config file written for another version does not mislead.
  std::vector<std::string> keys;
  if (!ros::param::getParamNames(keys)) {
    return ns;
  }
  // The closing slash keeps siblings out: with namespace /gap, the key /gap2/x does not match.
  const std::string prefix = ns.getNamespace() + "/";
  const auto& described = config::__getParamDescriptions__();
  for (const std::string& k : keys) {
    if (k.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    const std::string name = k.substr(prefix.size());
    const bool known = std::any_of(
        described.begin(), described.end(),
        [&name](const config::AbstractParamDescriptionConstPtr& d) { return d->name == name; });
    // A remainder with a slash, such as a/b, lies in a nested namespace and is passed over
    // silently.
    if (!known && name.find('/') == std::string::npos) {
      ROS_WARN_STREAM("gap: " << k << " is no parameter of gap: ignored");
    }
  }
  return ns;
}

void refuse_non_finite(config& requested, const config& in_force) {
  for (const config::AbstractParamDescriptionConstPtr& d : config::__getParamDescriptions__()) {
    // The cast gives null for parameters that are not doubles, and the test below checks that
    // before using the field pointer.
    const auto* p = dynamic_cast<const config::ParamDescription<double>*>(d.get());
    if (!p || std::isfinite(requested.*(p->field))) {
      continue;
    }
    ROS_WARN_STREAM("Reconfigure request: gap/" << p->name << " of " << requested.*(p->field)
                                                << " refused, not a finite number; keeping "
                                                << in_force.*(p->field));
    requested.*(p->field) = in_force.*(p->field);
  }
}

}  // namespace gap_params
}  // namespace tavo_maze_explorer
