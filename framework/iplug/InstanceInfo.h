#pragma once
namespace iplug {
// What the format adapter knows about the host at creation time. Empty on VST3.
struct InstanceInfo {};
}  // namespace iplug
