#pragma once

namespace fray {

class StateHasher;

/// An engine service stepped by the world at fixed points of the frame (physics, network, input, audio,
/// rendering). A system is created on first use with `World::System<T>()`; its constructor takes `World&`.
class WorldSystem {
 public:
  virtual ~WorldSystem() = default;
  /// Frame step 2: deliver arrived network messages.
  virtual void ReceiveNetwork() {}
  /// Frame step 3: sample devices, compute button edges, dispatch pointer events.
  virtual void SampleInput() {}
  /// Frame step 5, once per fixed step after every FixedUpdate: step and deliver reports.
  virtual void FixedStep(float dt) { (void)dt; }
  /// Frame step 8: write owned state streams and flush outgoing messages.
  virtual void SendNetwork() {}
  /// Frame step 9: draw and play (client only).
  virtual void Render() {}
  /// End of frame, after destroyed entities were freed.
  virtual void EndFrame() {}
  /// A scene is about to replace the active one (its entities are still there).
  virtual void SceneUnloading() {}
  /// A scene has been built and awoken.
  virtual void SceneLoaded() {}
  /// Feeds the game state this system keeps outside entities to a determinism hash (World::StateHash).
  virtual void HashState(StateHasher&) const {}
};

}  // namespace fray
