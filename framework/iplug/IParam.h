#pragma once
// One automatable parameter. The value is held in plain units and stored atomically,
// so the audio thread and the main thread may read and write it without a lock.
#include <atomic>
#include <string>
#include <vector>

namespace iplug {

class IParam {
 public:
  enum EParamType { kTypeNone, kTypeBool, kTypeInt, kTypeEnum, kTypeDouble };

  IParam() = default;
  IParam(const IParam&) = delete;
  IParam& operator=(const IParam&) = delete;

  // Continuous parameter: name, default, min, max, step, unit label.
  void InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                  const char* label = "");
  // Whole numbers from minVal to maxVal.
  void InitInt(const char* name, int defaultVal, int minVal, int maxVal, const char* label = "");
  // Two states, shown as "off" and "on".
  void InitBool(const char* name, bool defaultVal);
  // Enumerated (stepped) parameter with the given entry names, values 0..n-1.
  void InitEnum(const char* name, int defaultVal, const std::vector<std::string>& entries);

  double Value() const { return mValue.load(std::memory_order_relaxed); }
  int Int() const { return static_cast<int>(Value()); }
  // Stores v constrained: stepped types round to the step (halves away from zero), then clamp.
  void Set(double v);
  double Constrain(double v) const;
  void SetNormalized(double n) { Set(FromNormalized(n)); }
  double GetNormalized() const { return ToNormalized(Value()); }
  double ToNormalized(double plain) const;
  double FromNormalized(double n) const;

  // Display text of a plain value (enum: the entry name; else the number).
  std::string GetDisplay(double plain) const;
  // Parses display text back (enum names or numbers); false if it cannot.
  bool ParseDisplay(const char* text, double& plainOut) const;

  const char* GetName() const { return mName.c_str(); }
  const char* GetLabel() const { return mLabel.c_str(); }
  double GetMin() const { return mMin; }
  double GetMax() const { return mMax; }
  double GetDefault() const { return mDefault; }
  double GetStep() const { return mStep; }
  EParamType Type() const { return mType; }
  bool IsStepped() const { return mType == kTypeEnum || mType == kTypeInt || mType == kTypeBool; }
  int NDisplayTexts() const { return static_cast<int>(mEntries.size()); }
  const char* GetDisplayText(int i) const { return mEntries[static_cast<size_t>(i)].c_str(); }
  // Number of steps as a host sees it: 0 continuous, else (max - min) / step.
  int GetStepCount() const;

 private:
  EParamType mType = kTypeNone;
  std::string mName;
  std::string mLabel;
  std::vector<std::string> mEntries;
  double mMin = 0, mMax = 1, mDefault = 0, mStep = 0.001;
  std::atomic<double> mValue{0.0};
};

}  // namespace iplug
