/*
 * Keeps one parameter's value in plain units and converts it to and from the normalized 0..1 range
 * and display text. An Init call sets type, range and step first, because the default and later
 * values pass through Constrain, which reads them. FromNormalized does not snap to steps; Set does
 * that when it stores. Only the value is atomic, so an Init call has to finish before another
 * thread uses the parameter.
 */
#include "framework/iplug/IParam.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace iplug {

void IParam::InitDouble(const char* name, double defaultVal, double minVal, double maxVal,
                        double step, const char* label) {
  mType = kTypeDouble;
  mName = name ? name : "";
  mLabel = label ? label : "";
  mEntries.clear();
  mMin = std::min(minVal, maxVal);
  mMax = std::max(minVal, maxVal);
  mStep = step > 0 ? step : 0.001;
  mDefault = Constrain(defaultVal);
  mValue.store(mDefault, std::memory_order_relaxed);
}

void IParam::InitInt(const char* name, int defaultVal, int minVal, int maxVal, const char* label) {
  InitDouble(name, defaultVal, minVal, maxVal, 1.0, label);
  // Set last, because InitDouble marks the type as double. The default was therefore clamped but
  // not rounded, which loses nothing since int arguments are already whole.
  mType = kTypeInt;
}

void IParam::InitBool(const char* name, bool defaultVal) {
  InitEnum(name, defaultVal ? 1 : 0, {"off", "on"});
  mType = kTypeBool;
}

void IParam::InitEnum(const char* name, int defaultVal, const std::vector<std::string>& entries) {
  mType = kTypeEnum;
  mName = name ? name : "";
  mLabel.clear();
  mEntries = entries;
  mMin = 0;
  // Three entries give the range 0..2. The empty case is split off because size() - 1 is unsigned
  // and would wrap to a huge number.
  mMax = entries.empty() ? 0 : static_cast<double>(entries.size() - 1);
  mStep = 1;
  mDefault = Constrain(defaultVal);
  mValue.store(mDefault, std::memory_order_relaxed);
}

double IParam::Constrain(double v) const {
  // A value that is not a number must never reach the audio code: it stands for the
  // default, the one value known to be sound.
  if (std::isnan(v)) return mDefault;
  // Steps count from mMin, not from zero: with range 1..8 and step 1, 3.6 becomes 1 + round(2.6) =
  // 4. Clamping comes after rounding, so a step past either end is pulled back, and an infinite
  // input ends at a limit.
  if (IsStepped() && mStep > 0) v = mMin + std::round((v - mMin) / mStep) * mStep;
  if (v < mMin) v = mMin;
  if (v > mMax) v = mMax;
  return v;
}

void IParam::Set(double v) { mValue.store(Constrain(v), std::memory_order_relaxed); }

double IParam::ToNormalized(double plain) const {
  // An enum with a single entry has mMax equal to mMin, and the division below would then be by
  // zero.
  if (mMax <= mMin || std::isnan(plain)) return 0.0;
  const double n = (plain - mMin) / (mMax - mMin);
  return n < 0 ? 0.0 : (n > 1 ? 1.0 : n);
}

double IParam::FromNormalized(double n) const {
  if (std::isnan(n)) return mDefault;
  if (n < 0) n = 0;
  if (n > 1) n = 1;
  return mMin + n * (mMax - mMin);
}

std::string IParam::GetDisplay(double plain) const {
  const double v = Constrain(plain);
  if ((mType == kTypeEnum || mType == kTypeBool) && !mEntries.empty()) {
    const int i = static_cast<int>(std::lround(v - mMin));
    if (i >= 0 && i < NDisplayTexts()) return mEntries[static_cast<size_t>(i)];
  }
  char buf[64];
  if (mType == kTypeInt) {
    std::snprintf(buf, sizeof buf, "%ld", std::lround(v));
  } else {
    // As many decimals as the step resolves, so every step has its own text.
    int decimals = 0;
    // A step of 0.01 grows to 0.1 and then 1, giving 2 decimals. The limit just under 1 absorbs
    // the rounding error of repeated multiplication.
    for (double s = mStep; decimals < 6 && s < 0.999999; s *= 10) ++decimals;
    // A value that rounds to zero is shown as "0", never as "-0.0".
    const double shown = std::fabs(v) < 0.5 * std::pow(10.0, -decimals) ? 0.0 : v;
    std::snprintf(buf, sizeof buf, "%.*f", decimals, shown);
  }
  return buf;
}

bool IParam::ParseDisplay(const char* text, double& plainOut) const {
  if (!text) return false;
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  std::string t(text);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
  if (t.empty()) return false;
  // Names are tried before numbers, so with entries "1", "2", "4" the text "4" yields the plain
  // value 2, its index. Among equal names the first wins.
  for (int i = 0; i < NDisplayTexts(); ++i) {
    if (strcasecmp(t.c_str(), mEntries[static_cast<size_t>(i)].c_str()) == 0) {
      plainOut = mMin + i;
      return true;
    }
  }
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  // strtod also accepts "nan" and "inf", which are refused here. On failure plainOut stays
  // untouched.
  if (end == t.c_str() || !std::isfinite(v)) return false;
  // Only the unit label (or nothing) may follow the number.
  while (*end && std::isspace(static_cast<unsigned char>(*end))) ++end;
  if (*end && (mLabel.empty() || strcasecmp(end, mLabel.c_str()) != 0)) return false;
  plainOut = Constrain(v);
  return true;
}

int IParam::GetStepCount() const {
  switch (mType) {
    case kTypeEnum:
    case kTypeBool: return NDisplayTexts() > 0 ? NDisplayTexts() - 1 : 0;
    // Counts the intervals, not the values: 1..8 with step 1 gives 7.
    case kTypeInt: return mStep > 0 ? static_cast<int>(std::lround((mMax - mMin) / mStep)) : 0;
    default: return 0;
  }
}

}  // namespace iplug
