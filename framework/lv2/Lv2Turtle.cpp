/*
 * Generates the Turtle text that describes a plug-in to LV2 hosts, as a short manifest and a full
 * description, each returned as a string. The data comes from the plug-in's Config and its
 * parameters; small helpers turn names, numbers, units and categories into valid Turtle terms.
 * Port indices come from the helpers in Lv2Ports.h, the same ones Lv2Plugin::ConnectPort decodes,
 * so the described layout and the running one agree as long as both sides see the same parameter
 * count and order.
 */
#include "framework/lv2/Lv2Turtle.h"

#include "framework/lv2/Lv2Ports.h"
#include "framework/lv2/Lv2Uris.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>

namespace iplug::lv2 {

namespace {

// PluginTurtle puts these first, and each prefixed name it or its helpers write must be declared
// here or the document does not parse. ManifestTurtle writes its own shorter set.
const char* const kPrefixes =
    "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
    "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
    "\n";

// A Turtle string literal.
std::string Quoted(const char* s) {
  std::string out = "\"";
  // A null string becomes an empty literal. Quotes, backslashes and line breaks would end or break
  // the literal, so they are escaped; other bytes, UTF-8 included, pass through unchanged.
  for (const char* p = s ? s : ""; *p; ++p) {
    switch (*p) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += *p;
    }
  }
  return out + "\"";
}

// A Turtle decimal (always with a point, so it reads as xsd:decimal, in any locale's
// absence: the tool runs in the C locale) or a plain integer for whole stepped values.
std::string Number(double v, bool integer) {
  char buf[64];
  // Rounds to the nearest whole number, halves away from zero: 2.5 gives 3.
  if (integer) {
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(std::llround(v)));
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.9g", v);
  std::string s = buf;
  // "%.9g" drops a needless point, so 20 prints as "20" and becomes "20.0", while 0.5 stays as it
  // is. Text with an exponent, such as "1e-05", gets no suffix, since "1e-05.0" is no number; the
  // "n" in the set likewise leaves "inf" and "nan" alone.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

// The LV2 unit of a parameter's label; empty for none. Labels without a unit of LV2's own
// become a unit described in place.
std::string UnitOf(const char* label) {
  // Labels match exactly, case included: "Hz" finds units:hz, while "hz" falls through to a unit
  // described in place.
  static const struct {
    const char* label;
    const char* unit;
  } kUnits[] = {{"ms", "units:ms"},     {"s", "units:s"},     {"dB", "units:db"},
                {"Hz", "units:hz"},     {"kHz", "units:khz"}, {"%", "units:pc"},
                {"cent", "units:cent"}, {"bpm", "units:bpm"}, {"st", "units:semitone12TET"}};
  if (!label || !*label) return "";
  for (const auto& u : kUnits)
    if (std::strcmp(label, u.label) == 0) return u.unit;
  // The "%f" is not filled in here: it goes into the Turtle as text, for the host to put the value
  // in.
  std::string render = std::string("%f ") + label;
  return "[ a units:Unit ; rdfs:label " + Quoted(label) + " ; units:symbol " + Quoted(label) +
         " ; units:render " + Quoted(render.c_str()) + " ]";
}

// Plug-in classes from the VST3 sub-categories, so the two formats file the plug-in in the
// same place of a host's browser.
std::string ClassesOf(const Config& config) {
  std::string out = "lv2:Plugin";
  // An instrument returns before the categories are looked at, so it gets this one class whatever
  // they say.
  if (config.plugType == kInstrument) return out + ", lv2:InstrumentPlugin";
  static const struct {
    const char* category;
    const char* lv2Class;
  } kClasses[] = {{"Modulation", "lv2:ModulatorPlugin"},  {"Dynamics", "lv2:DynamicsPlugin"},
                  {"Delay", "lv2:DelayPlugin"},           {"Reverb", "lv2:ReverbPlugin"},
                  {"Distortion", "lv2:DistortionPlugin"}, {"EQ", "lv2:EQPlugin"},
                  {"Filter", "lv2:FilterPlugin"},         {"Analyzer", "lv2:AnalyserPlugin"}};
  const std::string cats = config.vst3Subcategory ? config.vst3Subcategory : "";
  std::stringstream words(cats);
  std::string word;
  // Splits at each bar and adds a class per known word; unknown words are skipped.
  // "Fx|Delay|Reverb" gives "lv2:Plugin, lv2:DelayPlugin, lv2:ReverbPlugin".
  while (std::getline(words, word, '|'))
    for (const auto& c : kClasses)
      if (word == c.category) out += std::string(", ") + c.lv2Class;
  return out;
}

// Writes one port without a separator after it; the caller adds the comma. A symbol passed here
// must also be in the set PluginTurtle starts from, or a parameter could take it too.
void AudioPort(std::ostream& o, uint32_t index, bool input, const char* symbol, const char* name) {
  o << "    [\n"
    << "      a lv2:AudioPort, " << (input ? "lv2:InputPort" : "lv2:OutputPort") << " ;\n"
    << "      lv2:index " << index << " ;\n"
    << "      lv2:symbol " << Quoted(symbol) << " ;\n"
    << "      lv2:name " << Quoted(name) << " ;\n"
    << "    ]";
}

}  // namespace

// Lowercases ASCII letters and turns each inner run of other characters into one underscore:
// "Dry/Wet (%)" gives "dry_wet". Hosts identify ports by symbol in saved state and presets, so a
// change to this mapping breaks what they stored.
std::string PortSymbol(const char* name) {
  std::string out;
  bool pendingUnderscore = false;
  for (const char* p = name ? name : ""; *p; ++p) {
    const char c = *p;
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) {
      // The underscore is only noted here and written before the next letter or digit, so none
      // appears at the start or the end.
      pendingUnderscore = !out.empty();
      continue;
    }
    if (pendingUnderscore) out += '_';
    pendingUnderscore = false;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  // An LV2 symbol may not be empty or start with a digit: "2nd Gain" gives "p_2nd_gain", an empty
  // name "p_".
  if (out.empty() || (out[0] >= '0' && out[0] <= '9')) out.insert(0, "p_");
  return out;
}

// The URI and file names go between angle brackets unescaped, so they must already be valid there.
std::string ManifestTurtle(const Config& config, const TurtleOptions& options) {
  std::ostringstream o;
  o << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
    << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    << "@prefix ui:   <http://lv2plug.in/ns/extensions/ui#> .\n\n"
    << "<" << config.lv2URI << ">\n"
    << "    a lv2:Plugin ;\n"
    << "    lv2:binary <" << options.binary << "> ;\n"
    << "    rdfs:seeAlso <" << options.pluginTtl << "> .\n";
  if (options.withUi)
    o << "\n<" << UiUri(config.lv2URI) << ">\n"
      << "    a ui:X11UI ;\n"
      << "    ui:binary <" << options.binary << "> ;\n"
      << "    rdfs:seeAlso <" << options.pluginTtl << "> .\n";
  return o.str();
}

std::string PluginTurtle(const IPlugVST3& plug, const TurtleOptions& options) {
  const Config& config = plug.GetConfig();
  const int n = plug.NParams();
  // Minor is bits 8 to 15 and micro bits 0 to 7: 0x010203 gives minor 2, micro 3.
  const int version = config.vendorVersion;
  std::ostringstream o;
  o << kPrefixes;
  o << "<" << config.lv2URI << ">\n"
    << "    a " << ClassesOf(config) << ", doap:Project ;\n"
    << "    doap:name " << Quoted(config.pluginName) << " ;\n"
    << "    doap:maintainer [ foaf:name " << Quoted(config.mfrName) << " ] ;\n"
    << "    lv2:minorVersion " << ((version >> 8) & 0xff) << " ;\n"
    << "    lv2:microVersion " << (version & 0xff) << " ;\n"
    << "    lv2:requiredFeature urid:map ;\n"
    << "    lv2:optionalFeature lv2:hardRTCapable, opts:options ;\n"
    << "    lv2:extensionData state:interface ;\n";
  if (options.withUi) o << "    ui:ui <" << UiUri(config.lv2URI) << "> ;\n";
  o << "    lv2:port\n";
  AudioPort(o, kAudioInL, true, "in_l", "In L");
  o << " ,\n";
  AudioPort(o, kAudioInR, true, "in_r", "In R");
  o << " ,\n";
  AudioPort(o, kAudioOutL, false, "out_l", "Out L");
  o << " ,\n";
  AudioPort(o, kAudioOutR, false, "out_r", "Out R");

  // Holds the fixed ports' symbols from the start, so a parameter named "Enabled" at index 3
  // becomes "enabled_3".
  std::set<std::string> symbols = {"in_l", "in_r", "out_l", "out_r", "enabled", "events"};
  for (int i = 0; i < n; ++i) {
    const IParam* p = plug.GetParam(i);
    const std::string base = PortSymbol(p->GetName());
    // Symbols must be unique within the plug-in; a clash gets a number, from the index on.
    std::string symbol = base;
    // Each failed insert tries the next number on the bare base, so suffixes do not pile up: at
    // index 5, a taken "gain" gives "gain_5", then "gain_6".
    for (int k = i; !symbols.insert(symbol).second; ++k) {
      symbol = base;
      symbol.append(1, '_').append(std::to_string(k));
    }
    // Default, minimum and maximum are plain values, not normalized ones, because
    // Lv2Plugin::ApplyControlPorts hands the port's value straight to IParam::Set.
    const bool integer = p->IsStepped();
    o << " ,\n    [\n"
      << "      a lv2:InputPort, lv2:ControlPort ;\n"
      << "      lv2:index " << ParamPort(i) << " ;\n"
      << "      lv2:symbol " << Quoted(symbol.c_str()) << " ;\n"
      << "      lv2:name " << Quoted(p->GetName()) << " ;\n"
      << "      lv2:default " << Number(p->GetDefault(), integer) << " ;\n"
      << "      lv2:minimum " << Number(p->GetMin(), integer) << " ;\n"
      << "      lv2:maximum " << Number(p->GetMax(), integer) << " ;\n";
    const std::string unit = UnitOf(p->GetLabel());
    if (!unit.empty()) o << "      units:unit " << unit << " ;\n";
    switch (p->Type()) {
      case IParam::kTypeBool: o << "      lv2:portProperty lv2:toggled ;\n"; break;
      case IParam::kTypeInt: o << "      lv2:portProperty lv2:integer ;\n"; break;
      case IParam::kTypeEnum:
        o << "      lv2:portProperty lv2:integer, lv2:enumeration ;\n";
        // Scale points count up by one from the minimum, so text k must belong to value minimum +
        // k.
        for (int k = 0; k < p->NDisplayTexts(); ++k) {
          o << "      lv2:scalePoint [ rdfs:label " << Quoted(p->GetDisplayText(k))
            << " ; rdf:value " << Number(p->GetMin() + k, true) << " ] ;\n";
        }
        break;
      default: break;
    }
    o << "    ]";
  }

  // With 10 parameters these two ports get indices 14 and 15. The default of 1 means processing;
  // Lv2Plugin::Run bypasses below 0.5. The events port may stay unconnected, as ReadEvents returns
  // early on null. The final period closes the plug-in's description, so further ports must go
  // before it.
  o << " ,\n    [\n"
    << "      a lv2:InputPort, lv2:ControlPort ;\n"
    << "      lv2:index " << EnabledPort(n) << " ;\n"
    << "      lv2:symbol \"enabled\" ;\n"
    << "      lv2:name \"Enabled\" ;\n"
    << "      lv2:default 1 ;\n"
    << "      lv2:minimum 0 ;\n"
    << "      lv2:maximum 1 ;\n"
    << "      lv2:designation lv2:enabled ;\n"
    << "      lv2:portProperty lv2:toggled, lv2:integer ;\n"
    << "    ] ,\n    [\n"
    << "      a lv2:InputPort, atom:AtomPort ;\n"
    << "      atom:bufferType atom:Sequence ;\n"
    << "      atom:supports time:Position ;\n"
    << "      lv2:index " << EventsPort(n) << " ;\n"
    << "      lv2:symbol \"events\" ;\n"
    << "      lv2:name \"Events\" ;\n"
    << "      lv2:designation lv2:control ;\n"
    << "      lv2:portProperty lv2:connectionOptional ;\n"
    << "    ] .\n";

  // Instance access is spelled out in full because kPrefixes declares no prefix for it.
  if (options.withUi) {
    o << "\n<" << UiUri(config.lv2URI) << ">\n"
      << "    a ui:X11UI ;\n"
      << "    ui:binary <" << options.binary << "> ;\n"
      << "    lv2:requiredFeature ui:idleInterface, ui:parent,\n"
      << "        <http://lv2plug.in/ns/ext/instance-access> ;\n"
      << "    lv2:optionalFeature ui:resize, ui:touch ;\n"
      << "    lv2:extensionData ui:idleInterface, ui:resize .\n";
  }
  return o.str();
}

}  // namespace iplug::lv2
