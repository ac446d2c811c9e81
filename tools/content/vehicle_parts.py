"""Parts every drivable vehicle template shares: the seat trigger, the exit points with their occupancy
sensors and the chase camera. Imported by the vehicle generators; writes nothing itself.

The seat code looks these up by name: "Respawn", "BackUpRespawn" and the camera child ("Car Camera",
"Heli Camera", "Plane Camera").
"""


def seat_trigger(size, center=(0, 1, 0)):
    """The walk-in volume around the seat: its reports go to the vehicle's seat component."""
    return {"name": "SeatTrigger", "layer": 2, "components": [
        {"type": "BoxCollider", "isTrigger": True, "size": list(size), "center": list(center)},
        {"type": "VehicleSeatTrigger"}]}


def sensor(name, position, size=(0.7, 1.2, 0.7), center=(0, 1.0, 0)):
    """An occupancy sensor (IsInsideObject) on a point: a player leaving the vehicle is placed at it."""
    return {"name": name, "position": list(position), "layer": 2, "components": [
        {"type": "BoxCollider", "isTrigger": True, "size": list(size), "center": list(center)},
        {"type": "IsInsideObject"}]}


def exit_points(respawn, backup):
    """"Respawn" and its fallback "BackUpRespawn", each with a sensor."""
    return [sensor("Respawn", respawn), sensor("BackUpRespawn", backup)]


def ground_check(position, size):
    """"GroundCheck": a thin sensor under the vehicle that tells whether it stands on something."""
    return {"name": "GroundCheck", "position": list(position), "layer": 2, "components": [
        {"type": "BoxCollider", "isTrigger": True, "size": list(size)}, {"type": "IsInsideObject"}]}


def chase_camera(name, distance, height, default_height=0.0, fov=60, zoom=0.3):
    """The vehicle camera, off until a local player sits in the vehicle; it follows the template root."""
    return {"name": name, "tag": "MainCamera", "active": False, "position": [0, height, -distance],
            "components": [
                {"type": "Camera", "fieldOfView": fov, "depth": 1},
                {"type": "VehicleCameraControl", "playerCar": ".", "distance": distance, "height": height,
                 "defaultHeight": default_height, "defaultFOV": fov, "zoomMultiplier": zoom}]}
