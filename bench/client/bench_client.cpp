#include <benchmark/benchmark.h>

#include "platform/audio/synth.h"
#include "platform/core/component_registry.h"
#include "platform/core/world.h"
#include "platform/platform_components.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/particle_system.h"

using namespace fray;

namespace {

// A character's worth of parts: body, head, four limbs, a weapon of boxes and cylinders.
void BM_BuildCharacterMesh(benchmark::State& state) {
  std::vector<MeshPart> parts;
  for (int i = 0; i < 12; ++i) {
    MeshPart p;
    p.shape = static_cast<MeshShape>(1 + i % 5);
    p.size = {0.4f, 0.8f, 0.4f};
    p.position = {0, 0.2f * static_cast<float>(i), 0};
    parts.push_back(p);
  }
  for (auto _ : state) benchmark::DoNotOptimize(BuildMesh(parts));
}
BENCHMARK(BM_BuildCharacterMesh);

void BM_CamoTexture(benchmark::State& state) {
  auto pattern = static_cast<MaterialPattern>(state.range(0));
  std::vector<Color> palette = {{0.3f, 0.35f, 0.2f, 1}, {0.2f, 0.23f, 0.13f, 1}, {0.42f, 0.36f, 0.23f, 1}};
  for (auto _ : state) benchmark::DoNotOptimize(MakePatternTexture(pattern, palette, 128, 2, 30, 3));
}
BENCHMARK(BM_CamoTexture)->DenseRange(1, 4)->Unit(benchmark::kMicrosecond);

void BM_ParticlesStep(benchmark::State& state) {
  World world;
  World::Scope scope(world);
  auto& ps = world.CreateEntity("Fire").AddComponent<ParticleSystem>();
  ps.settings = ParticlePreset(ParticleEffect::Explosion);
  ps.settings.maxParticles = static_cast<int>(state.range(0));
  ps.settings.burst = static_cast<int>(state.range(0));
  ps.settings.lifetimeMin = ps.settings.lifetimeMax = 1e6f;
  ps.Play();
  for (auto _ : state) ps.Simulate(1.0f / 60, {0, -9.81f, 0});
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParticlesStep)->Arg(100)->Arg(2000);

void BM_SynthesiseSecond(benchmark::State& state) {
  SoundDesc d;
  d.kind = static_cast<SoundKind>(state.range(0));
  d.duration = 1;
  d.notes = {60, 62, 64, 65, 67, 69, 71, 72};
  d.tempo = 240;  // eight eighths in one second
  for (auto _ : state) benchmark::DoNotOptimize(Synthesize("b", d));
}
BENCHMARK(BM_SynthesiseSecond)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  fray::RegisterPlatformComponents();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
