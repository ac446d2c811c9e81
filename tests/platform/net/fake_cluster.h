/*
 * Implements the Cluster interface in plain memory, so a test plays the directory's part. Calls
 * from the code under test are recorded in public fields, while Answer and SetRemote prepare what
 * it will read on its next TakeClaims or Remote call.
 */
#pragma once
// A stand-in for the cluster's room directory: claims wait for the test's answer, the others' rooms are set
// by the test.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/server/cluster.h"

namespace fray::net::test {

class FakeCluster : public Cluster {
 public:
  bool Available() const override { return available; }
  void Claim(uint64_t ticket, const ClusterRoom& room) override { claims.push_back({ticket, room}); }
  void Release(const std::string& lobby, const std::string& name) override {
    released.push_back(lobby + "/" + name);
  }
  void Publish(std::vector<ClusterRoom> rooms) override { published = std::move(rooms); }
  void TakeClaims(std::vector<ClaimResult>& out) override {
    // Hands over each prepared answer once; the clear keeps it from being delivered again.
    out.insert(out.end(), answers.begin(), answers.end());
    answers.clear();
  }
  uint64_t RemoteGeneration() const override { return generation; }
  std::shared_ptr<const RemoteRooms> Remote() const override { return remote; }
  ClusterStatus Status() const override { return {}; }

  void SetRemote(RemoteRooms rooms) {
    // Builds a new object, so a holder of the earlier pointer keeps its unchanged rooms.
    remote = std::make_shared<RemoteRooms>(std::move(rooms));
    ++generation;
  }
  void Answer(size_t claim, bool ok, bool unavailable = false) {
    // The index counts claims in order of arrival; at() throws if there is no such claim.
    answers.push_back({claims.at(claim).first, ok, unavailable});
  }

  bool available = true;
  std::vector<std::pair<uint64_t, ClusterRoom>> claims;
  std::vector<ClaimResult> answers;
  std::vector<std::string> released;
  std::vector<ClusterRoom> published;
  std::shared_ptr<const RemoteRooms> remote = std::make_shared<RemoteRooms>();
  uint64_t generation = 0;
};

}  // namespace fray::net::test
