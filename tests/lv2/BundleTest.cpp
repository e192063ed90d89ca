// What Ondrel.lv2 tells a host before any instance exists: Turtle that the LV2 schemas accept,
// ports whose names, ranges, defaults and units are the parameter table's, the Role's three
// scale points, the bypass and timeline ports, the features and extensions, and a binary
// that exports only the LV2 entry points. Read through lilv, lv2info and lv2_validate.
#include "engine/Parameters.h"
#include "tests/lv2/Support.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace ondrel_test;

namespace {

const std::string kBundle = ONDREL_LV2_BUNDLE_DIR;
constexpr const char* kLv2 = "http://lv2plug.in/ns/lv2core#";
constexpr const char* kUnits = "http://lv2plug.in/ns/extensions/units#";

std::string ReadFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

CommandResult Validate(const std::string& dir) {
  return RunCommand("lv2_validate " + Quote(dir + "/manifest.ttl") + " " +
                    Quote(dir + "/Ondrel.ttl"));
}

std::string Lv2(const char* term) { return std::string(kLv2) + term; }

// Every value of `predicate` on `subject` as strings.
std::set<std::string> Values(lv2host::World& w, const LilvNode* subject, const char* predicate) {
  std::set<std::string> out;
  LilvNodes* nodes = lilv_world_find_nodes(w.Get(), subject, w.Uri(predicate), nullptr);
  LILV_FOREACH(nodes, i, nodes)
  out.insert(lilv_node_as_string(lilv_nodes_get(nodes, i)));
  lilv_nodes_free(nodes);
  return out;
}

std::set<std::string> Strings(const LilvNodes* nodes) {
  std::set<std::string> out;
  LILV_FOREACH(nodes, i, nodes)
  out.insert(lilv_node_as_string(lilv_nodes_get(nodes, i)));
  return out;
}

}  // namespace

// The generated Turtle, as built and as the tool writes it with the UI described, passes
// the schemas of lv2-dev; a description that breaks one schema rule does not, so the
// validator really reads what it is given.
TEST(Lv2Bundle, TurtlePassesLv2Validate) {
  const CommandResult built = Validate(kBundle);
  EXPECT_EQ(built.exitCode, 0) << built.output;
  EXPECT_NE(built.output.find("Found 0 errors"), std::string::npos) << built.output;

  char dir[] = "/tmp/ondrel-lv2-ttl-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string tmp = dir;
  const CommandResult wrote =
      RunCommand(Quote(ONDREL_LV2_TURTLE_TOOL) + " --out-dir " + Quote(tmp) +
                 " --binary Ondrel.so --ttl Ondrel.ttl --with-ui");
  ASSERT_EQ(wrote.exitCode, 0) << wrote.output;
  EXPECT_NE(ReadFile(tmp + "/Ondrel.ttl").find("ui:X11UI"), std::string::npos);
  const CommandResult withUi = Validate(tmp);
  EXPECT_EQ(withUi.exitCode, 0) << withUi.output;

  // One literal where the schema wants an integer.
  std::string broken = ReadFile(tmp + "/Ondrel.ttl");
  const size_t at = broken.find("lv2:index 4 ;");
  ASSERT_NE(at, std::string::npos);
  broken.replace(at, 13, "lv2:index \"four\" ;");
  std::ofstream(tmp + "/Ondrel.ttl") << broken;
  const CommandResult bad = Validate(tmp);
  EXPECT_NE(bad.exitCode, 0) << bad.output;
  RunCommand("rm -rf " + Quote(tmp));
}

// Port i + 4 is parameter i with the table's name, range, default and unit; Role is an
// integer enumeration with its three named values; then the lv2:enabled bypass and the atom
// input that takes time:Position.
TEST(Lv2Bundle, PortsComeFromTheParameterTable) {
  auto world = LoadLv2World();
  ASSERT_TRUE(world);
  lv2host::World& w = *world;
  const LilvPlugin* p = w.Plugin();
  ASSERT_EQ(lilv_plugin_get_num_ports(p), 4u + ondrel::kNumParams + 2u);

  const char* audioSymbols[] = {"in_l", "in_r", "out_l", "out_r"};
  for (uint32_t i = 0; i < 4; ++i) {
    const LilvPort* port = lilv_plugin_get_port_by_index(p, i);
    EXPECT_TRUE(lilv_port_is_a(p, port, w.Uri(Lv2("AudioPort").c_str())));
    EXPECT_TRUE(lilv_port_is_a(p, port, w.Uri(Lv2(i < 2 ? "InputPort" : "OutputPort").c_str())));
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(p, port)), audioSymbols[i]);
  }

  const std::string expectedUnit[] = {"", "ms", "ms", "db", ""};
  for (int i = 0; i < ondrel::kNumParams; ++i) {
    const ondrel::ParamSpec& spec = ondrel::kParamSpecs[static_cast<size_t>(i)];
    SCOPED_TRACE(spec.name);
    const LilvPort* port = lilv_plugin_get_port_by_index(p, 4u + static_cast<uint32_t>(i));
    ASSERT_TRUE(port);
    EXPECT_TRUE(lilv_port_is_a(p, port, w.Uri(Lv2("ControlPort").c_str())));
    EXPECT_TRUE(lilv_port_is_a(p, port, w.Uri(Lv2("InputPort").c_str())));
    LilvNode* name = lilv_port_get_name(p, port);
    EXPECT_STREQ(lilv_node_as_string(name), spec.name);
    lilv_node_free(name);
    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    lilv_port_get_range(p, port, &def, &min, &max);
    ASSERT_TRUE(def && min && max);
    EXPECT_FLOAT_EQ(lilv_node_as_float(def), static_cast<float>(spec.defaultValue));
    EXPECT_FLOAT_EQ(lilv_node_as_float(min), static_cast<float>(spec.min));
    EXPECT_FLOAT_EQ(lilv_node_as_float(max), static_cast<float>(spec.max));
    lilv_node_free(def);
    lilv_node_free(min);
    lilv_node_free(max);

    const std::set<std::string> units =
        Values(w, lilv_port_get_node(p, port), (std::string(kUnits) + "unit").c_str());
    if (expectedUnit[i].empty()) {
      EXPECT_TRUE(units.empty());
    } else {
      EXPECT_EQ(units, std::set<std::string>{kUnits + expectedUnit[i]});
    }

    const bool enumerated = spec.enumerated;
    EXPECT_EQ(lilv_port_has_property(p, port, w.Uri(Lv2("enumeration").c_str())), enumerated);
    EXPECT_EQ(lilv_port_has_property(p, port, w.Uri(Lv2("integer").c_str())), enumerated);
    LilvScalePoints* points = lilv_port_get_scale_points(p, port);
    if (!enumerated) {
      EXPECT_EQ(points, nullptr);
      continue;
    }
    ASSERT_TRUE(points);
    std::map<int, std::string> byValue;
    LILV_FOREACH(scale_points, k, points) {
      const LilvScalePoint* sp = lilv_scale_points_get(points, k);
      byValue[static_cast<int>(lilv_node_as_float(lilv_scale_point_get_value(sp)))] =
          lilv_node_as_string(lilv_scale_point_get_label(sp));
    }
    lilv_scale_points_free(points);
    EXPECT_EQ(byValue, (std::map<int, std::string>{{ondrel::kRoleSender, "Sender"},
                                                   {ondrel::kRoleReceiver, "Receiver"},
                                                   {ondrel::kRoleBoth, "Both"}}));
  }

  const LilvPort* enabled = lilv_plugin_get_port_by_index(p, 4u + ondrel::kNumParams);
  EXPECT_EQ(lilv_plugin_get_port_by_designation(p, w.Uri(Lv2("InputPort").c_str()),
                                                w.Uri(Lv2("enabled").c_str())),
            enabled);
  EXPECT_TRUE(lilv_port_has_property(p, enabled, w.Uri(Lv2("toggled").c_str())));
  LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
  lilv_port_get_range(p, enabled, &def, &min, &max);
  ASSERT_TRUE(def);
  EXPECT_EQ(lilv_node_as_float(def), 1.0f) << "enabled (processing) by default";
  lilv_node_free(def);
  lilv_node_free(min);
  lilv_node_free(max);

  const LilvPort* events = lilv_plugin_get_port_by_index(p, 5u + ondrel::kNumParams);
  EXPECT_TRUE(lilv_port_is_a(p, events, w.Uri("http://lv2plug.in/ns/ext/atom#AtomPort")));
  EXPECT_TRUE(lilv_port_is_a(p, events, w.Uri(Lv2("InputPort").c_str())));
  EXPECT_TRUE(lilv_port_supports_event(p, events, w.Uri("http://lv2plug.in/ns/ext/time#Position")));
}

TEST(Lv2Bundle, FeaturesExtensionsAndClass) {
  auto world = LoadLv2World();
  ASSERT_TRUE(world);
  const LilvPlugin* p = world->Plugin();
  LilvNodes* required = lilv_plugin_get_required_features(p);
  EXPECT_EQ(Strings(required), std::set<std::string>{"http://lv2plug.in/ns/ext/urid#map"});
  lilv_nodes_free(required);
  LilvNodes* optional = lilv_plugin_get_optional_features(p);
  EXPECT_TRUE(Strings(optional).count(Lv2("hardRTCapable")));
  lilv_nodes_free(optional);
  LilvNodes* ext = lilv_plugin_get_extension_data(p);
  EXPECT_TRUE(Strings(ext).count("http://lv2plug.in/ns/ext/state#interface"));
  lilv_nodes_free(ext);
  EXPECT_STREQ(lilv_node_as_string(lilv_plugin_class_get_uri(lilv_plugin_get_class(p))),
               Lv2("ModulatorPlugin").c_str());
  LilvNode* name = lilv_plugin_get_name(p);
  EXPECT_STREQ(lilv_node_as_string(name), "Ondrel");
  lilv_node_free(name);
}

// lv2info, as a user would run it: the plug-in with its ports, the Role's scale points and
// (in the description it writes with -p) the units of Attack, Release and Mix.
TEST(Lv2Bundle, Lv2infoShowsUnitsAndScalePoints) {
  Lv2PathDir path;
  ASSERT_TRUE(path.ok());
  const std::string env = "LV2_PATH=" + Quote(path.Lv2Path()) + " ";
  const CommandResult info = RunCommand(env + "lv2info " + lv2host::kOndrelUri);
  ASSERT_EQ(info.exitCode, 0) << info.output;
  for (const char* line :
       {"Name:              Ondrel", "Class:             Modulator Plugin", "0 = \"Sender\"",
        "1 = \"Receiver\"", "2 = \"Both\"", "Symbol:      attack", "Symbol:      mix",
        "Designation: http://lv2plug.in/ns/lv2core#enabled"})
    EXPECT_NE(info.output.find(line), std::string::npos) << line << "\n" << info.output;

  char file[] = "/tmp/ondrel-lv2info-XXXXXX";
  const int fd = mkstemp(file);
  ASSERT_GE(fd, 0);
  close(fd);
  unlink(file);  // lv2info appends; it writes the prefixes only into a new file
  const CommandResult dump =
      RunCommand(env + "lv2info -p " + Quote(file) + " " + lv2host::kOndrelUri);
  ASSERT_EQ(dump.exitCode, 0) << dump.output;
  const std::string ttl = ReadFile(file);
  unlink(file);
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = ttl.find(what); at != std::string::npos; at = ttl.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(std::string(kUnits) + "ms>"), 2u) << ttl;
  EXPECT_EQ(count(std::string(kUnits) + "db>"), 1u) << ttl;
}

TEST(Lv2Bundle, BinaryExportsOnlyTheLv2EntryPoints) {
  std::set<std::string> names;
  const CommandResult nm = RunCommand("nm -D --defined-only " + Quote(kBundle + "/Ondrel.so"));
  ASSERT_EQ(nm.exitCode, 0) << nm.output;
  std::istringstream lines(nm.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream ss(line);
    std::string addr, type, name;
    if (ss >> addr >> type >> name) names.insert(name);
  }
  std::set<std::string> expected = {"lv2_descriptor"};
  if (ONDREL_LV2_WITH_UI) expected.insert("lv2ui_descriptor");
  EXPECT_EQ(names, expected);
}
