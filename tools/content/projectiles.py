#!/usr/bin/env python3
"""Writes the projectile templates the weapons spawn on every client, and the explosion effect "Explosion1"."""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(__file__))
import content_json  # noqa: E402

GENERATOR = "tools/content/projectiles.py"

# name: (Rocket overrides, trigger radius, body look (shape, size, colour), flame colour or None)
PROJECTILES = {
    "Rocket": ({}, 0.2, ("Cylinder", [0.12, 0.5, 0.12], "#3A3F48"), "#FF8A1E"),
    # Shells and bolts hit softer and smaller, so a miss next to a player is not a kill.
    "GrenadeLauncherAmmo": ({"speed": 25, "damage": 150, "radius": 6, "life_time": 6}, 0.15,
                            ("Sphere", [0.18, 0.18, 0.18], "#5E6B4A"), None),
    "BlasterAmmo": ({"speed": 45, "damage": 60, "radius": 3.5, "life_time": 4}, 0.15,
                    ("Sphere", [0.22, 0.22, 0.22], "#FF3FB4"), "#19E3D0"),
    "Grenade": ({"grenade": True}, 0.14,
                ("Sphere", [0.2, 0.2, 0.2], "#4A5540"), None),
}


def projectile(name, overrides, trigger_radius, look, flame):
    shape, size, color = look
    body = {"name": "Body", "components": [
        {"type": "MeshRenderer", "shape": shape, "size": size, "material": "Default", "color": color}]}
    if shape == "Cylinder":
        body["rotation"] = [90, 0, 0]  # lies along the flight axis
    if flame:
        body["children"] = [{"name": "Glow", "position": [0, -size[1] / 2, 0], "components": [
            {"type": "MeshRenderer", "shape": "Sphere", "size": [size[0] * 1.2] * 3, "material": "Default",
             "color": flame, "castShadows": False}]}]
    rocket = {"type": "Rocket", "rocket": "Body", "explosion_particle": "Explosion#ParticleSystem"}
    rocket.update(overrides)
    grenade = overrides.get("grenade", False)
    return {"name": name, "components": [
        # Fliers set their own velocity each frame; hand grenades fall and tumble.
        {"type": "Rigidbody", "mass": 1, "useGravity": grenade, "drag": 0.1 if grenade else 0},
        {"type": "SphereCollider", "radius": trigger_radius, "isTrigger": True},
        {"type": "SoundSource", "clip": "Explosion", "playOnAwake": False, "minDistance": 4, "maxDistance": 150},
        rocket],
        "children": [
            body,
            {"name": "Explosion", "components": [
                {"type": "ParticleSystem", "effect": "Explosion", "scale": 1.5, "playOnAwake": False}]}]}


def generate():
    files = {}
    for name, (overrides, radius, look, flame) in PROJECTILES.items():
        files["templates/%s.json" % name] = projectile(name, overrides, radius, look, flame)
    # Networked, so whoever spawns it also removes it everywhere.
    files["templates/Explosion1.json"] = {"name": "Explosion1", "components": [
        {"type": "NetworkView"},
        {"type": "ParticleSystem", "effect": "Explosion", "scale": 2, "playOnAwake": True},
        {"type": "SoundSource", "clip": "Explosion", "playOnAwake": True, "minDistance": 4, "maxDistance": 150},
        {"type": "DestroyTime", "time": 3, "NetworkDestroy": True}]}
    return files


def main():
    content_json.write_all(generate(), GENERATOR)


if __name__ == "__main__":
    main()
