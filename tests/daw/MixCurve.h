#pragma once
// The Mix a Receiver should rest at over the timeline: the preset's constant value, or Mix
// automation written in the DAW as points (sample, dB) that the DAW joins with ramps.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ondrel_daw {

class MixCurve {
 public:
  static MixCurve Constant(double db) { return MixCurve({{0, db}}, false); }
  static MixCurve Automation(std::vector<std::pair<int64_t, double>> points) {
    return MixCurve(std::move(points), true);
  }

  // The Mix over [from, to] when it holds a single value all that time.
  std::optional<double> SteadyOver(int64_t from, int64_t to) const {
    const double first = At(from);
    if (At(to) != first) return std::nullopt;
    for (const auto& [at, db] : mPoints)
      if (at > from && at < to && db != first) return std::nullopt;
    return first;
  }

  // Every value the Mix rests at somewhere.
  std::vector<double> Levels() const {
    std::vector<double> levels;
    for (const auto& point : mPoints)
      if (std::find(levels.begin(), levels.end(), point.second) == levels.end())
        levels.push_back(point.second);
    return levels;
  }

  // "sample:dB,..." as the session script writes it into the automation lane; "" when the
  // Mix is the preset's.
  std::string LuaPoints() const {
    if (!mAutomated) return "";
    std::string s;
    for (const auto& [at, db] : mPoints) {
      if (!s.empty()) s += ",";
      s += std::to_string(at) + ":" + std::to_string(db);
    }
    return s;
  }

 private:
  MixCurve(std::vector<std::pair<int64_t, double>> points, bool automated)
      : mPoints(std::move(points)), mAutomated(automated) {}

  double At(int64_t t) const {
    if (t <= mPoints.front().first) return mPoints.front().second;
    for (size_t i = 1; i < mPoints.size(); ++i) {
      const auto& [t1, v1] = mPoints[i];
      if (t > t1) continue;
      const auto& [t0, v0] = mPoints[i - 1];
      return v0 + (v1 - v0) * static_cast<double>(t - t0) / static_cast<double>(t1 - t0);
    }
    return mPoints.back().second;
  }

  std::vector<std::pair<int64_t, double>> mPoints;  // ascending in time
  bool mAutomated;
};

}  // namespace ondrel_daw
