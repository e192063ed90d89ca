#pragma once
// A forked child that plays a host process: it holds registry clients, each with its
// heartbeat thread running as the plug-in runs it, and answers commands line by line.
// Fork it only while the test process runs no threads of its own (a mutex held by another
// thread at the fork would stay locked in the child).
//
// Commands (one reply line each):
//   open NAME ROLE PEER S A R M  a client: peer name set first, then Open with the values
//                                -> "ID OPEN" (ID 0 when no slot)
//   publish I NAME S A R M       instance I publishes a new name and parameters -> "ok"
//   followed I                   -> instance I's followed id
//   send I                       instance I publishes envelope points every 20 ms -> "ok"
//   close I                      instance I stops its heartbeat and releases -> "ok"
//   lock                         takes the registry lock of instance 0's object -> "locked"
//   offset N                     moves this process's registry clock by N s -> "ok"
//   forceclean                   the stale check every Open starts with -> "ok"
#include "ChildProcess.h"
#include "SegmentTestSupport.h"

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace instance_host {
using namespace ondrel;

struct Instance {
  OndrelSHM shm;
  StopSignal stop;
  std::thread beat;
  std::atomic<bool> sending{false};
  std::thread sender;

  void Close() {
    sending.store(false);
    if (sender.joinable()) sender.join();
    stop.RequestStop();
    if (beat.joinable()) beat.join();
    shm.ReleaseSlot();
  }
  ~Instance() { Close(); }
};

inline int Serve(LineChannel& link) {
  std::vector<std::unique_ptr<Instance>> all;
  for (;;) {
    const std::string line = link.Receive(60000);
    if (line.empty() || line == "quit") break;
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd == "open") {
      std::string name, peer;
      SlotInit init;
      in >> name >> init.role >> peer >> init.sensitivity >> init.attackMs >> init.releaseMs >>
          init.mixDb;
      init.name = name.c_str();
      auto inst = std::make_unique<Instance>();
      if (peer != "-") inst->shm.SetPeerName(peer.c_str());
      const bool ok = inst->shm.Open(init);
      Instance* raw = inst.get();
      raw->beat = std::thread([raw] { raw->shm.HeartbeatLoop(raw->stop); });
      // The id is known even without a slot: it is the one a later claim will use.
      const uint64_t id = (static_cast<uint64_t>(static_cast<uint32_t>(getpid())) << 32) ^
                          static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&raw->shm));
      all.push_back(std::move(inst));
      link.Send(std::to_string(id) + " " + (ok ? "1" : "0"));
    } else if (cmd == "publish") {
      size_t i = 0;
      std::string name;
      SlotParams p;
      in >> i >> name >> p.sensitivity >> p.attackMs >> p.releaseMs >> p.mixDb;
      all.at(i)->shm.PublishName(name.c_str());
      all.at(i)->shm.PublishParams(p);
      link.Send("ok");
    } else if (cmd == "followed") {
      size_t i = 0;
      in >> i;
      link.Send(std::to_string(all.at(i)->shm.mFollowedId.load()));
    } else if (cmd == "send") {
      size_t i = 0;
      in >> i;
      Instance* raw = all.at(i).get();
      raw->sending.store(true);
      raw->sender = std::thread([raw] {
        float points[80];
        for (float& p : points) p = 0.25f;
        while (raw->sending.load()) {
          raw->shm.AppendEnvelope(points, 80, 0.5f, 0.25f, 0.25f);
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      });
      link.Send("ok");
    } else if (cmd == "close") {
      size_t i = 0;
      in >> i;
      all.at(i)->Close();
      link.Send("ok");
    } else if (cmd == "lock") {
      const bool held = LockRegistry(all.at(0)->shm.GetRegistry(), 500, 2);
      link.Send(held ? "locked" : "busy");
    } else if (cmd == "offset") {
      int64_t s = 0;
      in >> s;
      SetRegistryClockOffsetForTesting(s);
      link.Send("ok");
    } else if (cmd == "forceclean") {
      OndrelSHM::ForceCleanIfStale(10);
      link.Send("ok");
    } else {
      link.Send("?");
    }
  }
  for (auto& inst : all) inst->Close();
  return 0;
}

inline ChildProcess Start() { return ChildProcess(Serve); }

// Polls `ok` every 50 ms until it holds or `seconds` have passed.
template <class F>
bool Within(double seconds, F&& ok) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (ok()) return true;
    if (SecondsSince(start) > seconds) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

inline uint64_t OpenInstance(ChildProcess& host, const std::string& name, int role = 2,
                             const std::string& peer = "-", bool* gotSlot = nullptr,
                             const std::string& params = "0.5 5 80 0") {
  host.Send("open " + name + " " + std::to_string(role) + " " + peer + " " + params);
  uint64_t id = 0;
  int ok = 0;
  std::istringstream(host.Receive()) >> id >> ok;
  if (gotSlot != nullptr) *gotSlot = ok == 1;
  return id;
}

}  // namespace instance_host
