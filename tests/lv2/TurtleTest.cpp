// The framework's Turtle writer on a plug-in of the test's own, with what Ondrel's table does
// not have: a switch, a whole-number parameter, a unit LV2 has no name for, names with quotes
// and names that make the same port symbol. What it writes must pass lv2_validate and read
// back through lilv as given.
#include "framework/lv2/Lv2Turtle.h"
#include "tests/lv2/Support.h"

#include <fstream>
#include <set>

using namespace ondrel_test;

namespace {

// The same URI goes into the written Turtle through the config and into the lilv lookup, so the
// two cannot drift apart.
constexpr const char* kProbeUri = "urn:ondrel:test:turtle-probe";

// nParams must match the five Init calls in SetUp, the 5u in the port count and the rows of the
// expect table. The plug-in name holds quotes and a backslash because a Turtle string literal has
// to escape both.
iplug::Config ProbeConfig() {
  iplug::Config c;
  c.nParams = 5;
  c.pluginName = "Probe \"Q\" \\ 2";
  c.mfrName = "Tests";
  // Packed with the minor number in bits 8 to 15: the value is 0x030405, and the test expects to
  // read 4 back as lv2:minorVersion.
  c.vendorVersion = (3 << 16) | (4 << 8) | 5;
  // The test looks for the classes of the last two parts; nothing is asserted about Fx.
  c.vst3Subcategory = "Fx|Delay|Dynamics";
  c.lv2URI = kProbeUri;
  return c;
}

class TurtleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/ondrel-turtle-XXXXXX";
    // mkdtemp replaces the X's in place, so the path has to be a writable array and not a pointer
    // to a literal.
    ASSERT_TRUE(mkdtemp(dir));
    mDir = dir;
    mPlug = std::make_unique<iplug::IPlugVST3>(iplug::InstanceInfo{}, mConfig);
    mPlug->GetParam(0)->InitBool("Hard Sync", true);
    mPlug->GetParam(1)->InitInt("Voices", 4, 1, 8);
    mPlug->GetParam(2)->InitDouble("Gain (dB)", -3.5, -60.0, 12.0, 0.1, "dB");
    // Reduces to the same symbol as parameter 2, gain_db, so this one is expected to come out as
    // gain_db_3.
    mPlug->GetParam(3)->InitDouble("Gain dB", 0.25, 0.0, 1.0, 0.01, "furlongs");
    // The leading digit cannot start an LV2 symbol, and the range from 1e-6 to 1e6 shows whether
    // very small and very large numbers survive being written as text.
    mPlug->GetParam(4)->InitDouble("2nd \"Stage\"", 1e-4, 1e-6, 1e6, 0.0, "");
    iplug::lv2::TurtleOptions options{"Probe.so", "Probe.ttl", false};
    // Each temporary stream closes at the end of its statement, so both files are complete on disk
    // before lv2_validate or lilv opens them. The second file's name must stay the one given in
    // options.
    std::ofstream(mDir + "/manifest.ttl") << iplug::lv2::ManifestTurtle(mConfig, options);
    std::ofstream(mDir + "/Probe.ttl") << iplug::lv2::PluginTurtle(*mPlug, options);
  }
  void TearDown() override { RunCommand("rm -rf " + Quote(mDir)); }

  iplug::Config mConfig = ProbeConfig();
  std::unique_ptr<iplug::IPlugVST3> mPlug;
  std::string mDir;
};

}  // namespace

TEST_F(TurtleTest, ValidatesAndReadsBackAsGiven) {
  const CommandResult v = RunCommand("lv2_validate " + Quote(mDir + "/manifest.ttl") + " " +
                                     Quote(mDir + "/Probe.ttl"));
  EXPECT_EQ(v.exitCode, 0) << v.output;

  LilvWorld* world = lilv_world_new();
  ASSERT_TRUE(world);
  // Loading these two bundles by hand, and not all that is installed, keeps the result independent
  // of the machine's other plug-ins. lilv wants a bundle URI to end in a slash.
  for (std::string dir : {std::string("/usr/lib/lv2/core.lv2/"), mDir + "/"}) {
    LilvNode* b = lilv_new_uri(world, ("file://" + dir).c_str());
    lilv_world_load_bundle(world, b);
    lilv_node_free(b);
  }
  lilv_world_load_plugin_classes(world);
  LilvNode* uri = lilv_new_uri(world, kProbeUri);
  const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
  lilv_node_free(uri);
  ASSERT_TRUE(p);
  LilvNode* name = lilv_plugin_get_name(p);
  EXPECT_STREQ(lilv_node_as_string(name), "Probe \"Q\" \\ 2");
  lilv_node_free(name);
  // Four ports precede the parameters and two follow, 11 in all, so parameter i is port 4 + i.
  ASSERT_EQ(lilv_plugin_get_num_ports(p), 4u + 5u + 2u);

  auto node = [&](const char* u) { return lilv_new_uri(world, u); };
  LilvNode* toggled = node("http://lv2plug.in/ns/lv2core#toggled");
  LilvNode* integer = node("http://lv2plug.in/ns/lv2core#integer");
  LilvNode* unit = node("http://lv2plug.in/ns/extensions/units#unit");
  LilvNode* render = node("http://lv2plug.in/ns/extensions/units#render");
  struct Expect {
    const char* symbol;
    const char* name;
    bool toggled, integer;
    float def, min, max;
  };
  const Expect expect[] = {
      {"hard_sync", "Hard Sync", true, false, 1, 0, 1},
      {"voices", "Voices", false, true, 4, 1, 8},
      {"gain_db", "Gain (dB)", false, false, -3.5f, -60, 12},
      {"gain_db_3", "Gain dB", false, false, 0.25f, 0, 1},
      {"p_2nd_stage", "2nd \"Stage\"", false, false, 1e-4f, 1e-6f, 1e6f},
  };
  std::set<std::string> symbols;
  for (uint32_t i = 0; i < lilv_plugin_get_num_ports(p); ++i)
    symbols.insert(
        lilv_node_as_string(lilv_port_get_symbol(p, lilv_plugin_get_port_by_index(p, i))));
  // A set drops duplicates, so equal sizes prove that no two of the 11 ports share a symbol, the
  // non-parameter ports included.
  EXPECT_EQ(symbols.size(), lilv_plugin_get_num_ports(p)) << "symbols are unique";
  for (uint32_t i = 0; i < 5; ++i) {
    const Expect& e = expect[i];
    SCOPED_TRACE(e.name);
    const LilvPort* port = lilv_plugin_get_port_by_index(p, 4 + i);
    // The symbol node belongs to the port and must not be freed, unlike the name and range nodes
    // below, which are the caller's.
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(p, port)), e.symbol);
    LilvNode* n = lilv_port_get_name(p, port);
    EXPECT_STREQ(lilv_node_as_string(n), e.name);
    lilv_node_free(n);
    EXPECT_EQ(lilv_port_has_property(p, port, toggled), e.toggled);
    EXPECT_EQ(lilv_port_has_property(p, port, integer), e.integer);
    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    lilv_port_get_range(p, port, &def, &min, &max);
    ASSERT_TRUE(def && min && max);
    // Compared with a tolerance of a few float steps, since the values have been through decimal
    // text.
    EXPECT_FLOAT_EQ(lilv_node_as_float(def), e.def);
    EXPECT_FLOAT_EQ(lilv_node_as_float(min), e.min);
    EXPECT_FLOAT_EQ(lilv_node_as_float(max), e.max);
    lilv_node_free(def);
    lilv_node_free(min);
    lilv_node_free(max);
  }
  // dB is LV2's own unit; "furlongs" is described in place and rendered with its label.
  LilvNodes* dbUnit = lilv_port_get_value(p, lilv_plugin_get_port_by_index(p, 6), unit);
  // Port 6 is 4 + 2, the "dB" parameter; port 7 below is the one in furlongs.
  ASSERT_TRUE(dbUnit);
  EXPECT_STREQ(lilv_node_as_string(lilv_nodes_get_first(dbUnit)),
               "http://lv2plug.in/ns/extensions/units#db");
  lilv_nodes_free(dbUnit);
  LilvNodes* custom = lilv_port_get_value(p, lilv_plugin_get_port_by_index(p, 7), unit);
  ASSERT_TRUE(custom);
  // The custom unit is a node of its own in the graph, so its render string is found by using that
  // node as the subject. The node belongs to custom, which is therefore freed after this query.
  LilvNodes* how = lilv_world_find_nodes(world, lilv_nodes_get_first(custom), render, nullptr);
  ASSERT_TRUE(how);
  EXPECT_STREQ(lilv_node_as_string(lilv_nodes_get_first(how)), "%f furlongs");
  lilv_nodes_free(how);
  lilv_nodes_free(custom);

  // Sub-categories become LV2 classes; the version's minor and micro numbers are LV2's.
  LilvNode* rdfType = node("http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
  LilvNodes* types = lilv_world_find_nodes(world, lilv_plugin_get_uri(p), rdfType, nullptr);
  std::set<std::string> classes;
  LILV_FOREACH(nodes, k, types)
  classes.insert(lilv_node_as_string(lilv_nodes_get(types, k)));
  lilv_nodes_free(types);
  EXPECT_TRUE(classes.count("http://lv2plug.in/ns/lv2core#DelayPlugin"));
  EXPECT_TRUE(classes.count("http://lv2plug.in/ns/lv2core#DynamicsPlugin"));
  LilvNode* minor = node("http://lv2plug.in/ns/lv2core#minorVersion");
  LilvNodes* minors = lilv_plugin_get_value(p, minor);
  ASSERT_TRUE(minors);
  EXPECT_EQ(lilv_node_as_int(lilv_nodes_get_first(minors)), 4);
  lilv_nodes_free(minors);

  // Nodes made from a world have to be freed before the world itself.
  for (LilvNode* n : {toggled, integer, unit, render, rdfType, minor}) lilv_node_free(n);
  lilv_world_free(world);
}

// The table expects lower case, one underscore for a run of other characters, none left at either
// end from the name, and a p_ prefix where the result would be empty or start with a digit. "3
// Band" thus gives 3_band and then p_3_band. Clashes between names are covered by the test above.
TEST(PortSymbol, MadeFromNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"Sensitivity", "sensitivity"},
      {"Mix (dB)", "mix_db"},
      {"  Lead  Gain ", "lead_gain"},
      {"3 Band", "p_3_band"},
      {"", "p_"},
      {"Ü-Ton", "ton"},
      {"a__b", "a_b"},
  };
  for (const auto& [name, symbol] : cases) EXPECT_EQ(iplug::lv2::PortSymbol(name), symbol) << name;
}
