"""Writes glTF 2.0 binary (.glb) files with nothing but the standard library, and builds the smooth shapes the
model generators are made of.

Shapes are given in the game's axes (left-handed: x right, y up, z forward) and the writer mirrors x on the
way out, so that the file is the right-handed glTF the format asks for and the game's loader, which mirrors
x back, sees the shapes where the generator put them. The bytes depend only on the shapes.
"""
import json
import math
import struct

FLOAT, UBYTE, USHORT, UINT = 5126, 5121, 5123, 5125
ARRAY_BUFFER, ELEMENT_ARRAY_BUFFER = 34962, 34963


def hex_color(h, alpha=1.0):
    h = h.lstrip("#")
    return [int(h[i:i + 2], 16) / 255.0 for i in (0, 2, 4)] + [alpha]


def r6(x):
    # Rounded, so that the bytes do not hang on the last bit of a sine.
    return round(x, 6)


class Part:
    """One primitive: vertices (position, normal, colour, joints and weights) and triangles, in game axes,
    wound so that cross(b - a, c - a) points out of the surface."""

    def __init__(self, material):
        self.material = material
        self.pos, self.nrm, self.col, self.jnt, self.wgt, self.uv = [], [], [], [], [], []
        self.tri = []

    def vertex(self, p, n, color, weights, uv=(0.0, 0.0)):
        self.pos.append(p)
        ln = math.sqrt(n[0] ** 2 + n[1] ** 2 + n[2] ** 2) or 1.0
        self.nrm.append((n[0] / ln, n[1] / ln, n[2] / ln))
        self.col.append(color)
        self.uv.append(uv)
        w = sorted(weights.items(), key=lambda kv: (-kv[1], kv[0]))[:4]
        total = sum(x for _, x in w) or 1.0
        w = [(j, x / total) for j, x in w] + [(0, 0.0)] * (4 - len(w))
        self.jnt.append([j for j, _ in w])
        self.wgt.append([x for _, x in w])
        return len(self.pos) - 1


def _unit(n):
    ln = math.sqrt(n[0] ** 2 + n[1] ** 2 + n[2] ** 2) or 1.0
    return (n[0] / ln, n[1] / ln, n[2] / ln)


def _rot(p, axis_angle):
    # Rotation about the x axis (degrees), enough for tilted limbs and brows.
    if not axis_angle:
        return p
    a = math.radians(axis_angle)
    c, s = math.cos(a), math.sin(a)
    x, y, z = p
    return (x, y * c - z * s, y * s + z * c)


def _rot_z(p, deg):
    if not deg:
        return p
    a = math.radians(deg)
    c, s = math.cos(a), math.sin(a)
    x, y, z = p
    return (x * c - y * s, x * s + y * c, z)


def ellipsoid(part, center, radii, color, weights, rings=8, segments=12, tilt_x=0, tilt_z=0, shade=None):
    """A smooth ellipsoid. `weights` maps a point to {joint: weight}; `shade` maps (point, normal) to a
    colour factor (the baked occlusion)."""
    cx, cy, cz = center
    rx, ry, rz = radii
    rows = []
    for i in range(rings + 1):
        t = math.pi * i / rings
        row = []
        for j in range(segments):
            a = 2 * math.pi * j / segments
            local = (math.sin(t) * math.cos(a), -math.cos(t), math.sin(t) * math.sin(a))
            p = (local[0] * rx, local[1] * ry, local[2] * rz)
            n = (local[0] / rx, local[1] / ry, local[2] / rz)
            p = _rot_z(_rot(p, tilt_x), tilt_z)
            n = _rot_z(_rot(n, tilt_x), tilt_z)
            wp = (cx + p[0], cy + p[1], cz + p[2])
            k = shade(wp, _unit(n)) if shade else 1.0
            c = [color[0] * k, color[1] * k, color[2] * k, color[3]]
            row.append(part.vertex(tuple(r6(x) for x in wp), n, c, weights(wp)))
        rows.append(row)
    _grid(part, rows, segments)


def loft(part, ring_list, color, weights, segments=12, cap_bottom=True, cap_top=True, shade=None):
    """A smooth tube through rings of (center, rx, rz), each ring in a horizontal plane, from bottom to top,
    closed by round caps."""
    rows = []
    rings = list(ring_list)
    if cap_bottom:
        (c0, rx0, rz0) = rings[0]
        rings = [((c0[0], c0[1] - min(rx0, rz0) * 0.9, c0[2]), 0.0, 0.0),
                ((c0[0], c0[1] - min(rx0, rz0) * 0.6, c0[2]), rx0 * 0.75, rz0 * 0.75)] + rings
    if cap_top:
        (c1, rx1, rz1) = rings[-1]
        rings = rings + [((c1[0], c1[1] + min(rx1, rz1) * 0.6, c1[2]), rx1 * 0.75, rz1 * 0.75),
                       ((c1[0], c1[1] + min(rx1, rz1) * 0.9, c1[2]), 0.0, 0.0)]
    for i, (c, rx, rz) in enumerate(rings):
        # The slope of the surface along the tube tilts the normals up or down.
        prev = rings[max(i - 1, 0)]
        nxt = rings[min(i + 1, len(rings) - 1)]
        dy = nxt[0][1] - prev[0][1] or 1e-6
        drx, drz = nxt[1] - prev[1], nxt[2] - prev[2]
        row = []
        for j in range(segments):
            a = 2 * math.pi * j / segments
            ca, sa = math.cos(a), math.sin(a)
            p = (c[0] + rx * ca, c[1], c[2] + rz * sa)
            if rx == 0 and rz == 0:
                n = (0.0, -1.0 if i == 0 else 1.0, 0.0)
            else:
                n = (ca / max(rx, 1e-4), -(drx * ca * ca / max(rx, 1e-4) + drz * sa * sa / max(rz, 1e-4)) / dy,
                     sa / max(rz, 1e-4))
                ln = math.sqrt(n[0] ** 2 + n[2] ** 2) or 1
                n = (n[0] / ln, n[1] / ln, n[2] / ln)
            k = shade(p, _unit(n)) if shade else 1.0
            col = [color[0] * k, color[1] * k, color[2] * k, color[3]]
            row.append(part.vertex(tuple(r6(x) for x in p), n, col, weights(p)))
        rows.append(row)
    _grid(part, rows, segments)


def box(part, center, size, color, weights, shade=None, bevel=0.0):
    """A box with its own flat faces (hard edges), for visors, pouches and panels."""
    hx, hy, hz = size[0] / 2, size[1] / 2, size[2] / 2
    cx, cy, cz = center
    faces = [((1, 0, 0), (0, 1, 0), (0, 0, 1)), ((-1, 0, 0), (0, 0, 1), (0, 1, 0)),
             ((0, 1, 0), (0, 0, 1), (1, 0, 0)), ((0, -1, 0), (1, 0, 0), (0, 0, 1)),
             ((0, 0, 1), (1, 0, 0), (0, 1, 0)), ((0, 0, -1), (0, 1, 0), (1, 0, 0))]
    for n, s, t in faces:
        idx = []
        for a, b in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
            p = (cx + (n[0] + s[0] * a + t[0] * b) * hx, cy + (n[1] + s[1] * a + t[1] * b) * hy,
                 cz + (n[2] + s[2] * a + t[2] * b) * hz)
            k = shade(p, n) if shade else 1.0
            col = [color[0] * k, color[1] * k, color[2] * k, color[3]]
            idx.append(part.vertex(tuple(r6(x) for x in p), n, col, weights(p)))
        a, b, c, d = idx
        _face(part, (a, b, c), n)
        _face(part, (a, c, d), n)


def _face(part, tri, n):
    a, b, c = tri
    pa, pb, pc = part.pos[a], part.pos[b], part.pos[c]
    u = [pb[i] - pa[i] for i in range(3)]
    v = [pc[i] - pa[i] for i in range(3)]
    cr = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
    if cr[0] * n[0] + cr[1] * n[1] + cr[2] * n[2] < 0:
        b, c = c, b
    part.tri.append((a, b, c))


def _grid(part, rows, segments):
    for i in range(len(rows) - 1):
        for j in range(segments):
            a, b = rows[i][j], rows[i][(j + 1) % segments]
            c, d = rows[i + 1][(j + 1) % segments], rows[i + 1][j]
            for tri in ((a, b, c), (a, c, d)):
                pa, pb, pc = (part.pos[k] for k in tri)
                u = [pb[k] - pa[k] for k in range(3)]
                v = [pc[k] - pa[k] for k in range(3)]
                cr = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
                if cr[0] ** 2 + cr[1] ** 2 + cr[2] ** 2 < 1e-16:
                    continue  # pinched at a pole
                n = [sum(part.nrm[k][m] for k in tri) for m in range(3)]
                _face(part, tri, n)


class Glb:
    """Collects buffers, meshes, nodes and skins, then writes the .glb bytes."""

    def __init__(self, generator):
        self.bin = bytearray()
        self.doc = {"asset": {"version": "2.0", "generator": generator}, "scene": 0, "scenes": [{"nodes": []}],
                    "nodes": [], "meshes": [], "materials": [], "accessors": [], "bufferViews": []}

    def _view(self, data, target):
        while len(self.bin) % 4:
            self.bin.append(0)
        view = {"buffer": 0, "byteOffset": len(self.bin), "byteLength": len(data)}
        if target:
            view["target"] = target
        self.bin += data
        self.doc["bufferViews"].append(view)
        return len(self.doc["bufferViews"]) - 1

    def accessor(self, values, kind, comp=FLOAT, target=ARRAY_BUFFER, minmax=False):
        width = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4, "MAT4": 16}[kind]
        flat = [x for v in values for x in (v if isinstance(v, (list, tuple)) else [v])]
        fmt = {FLOAT: "f", UBYTE: "B", USHORT: "H", UINT: "I"}[comp]
        data = struct.pack("<%d%s" % (len(flat), fmt), *flat)
        acc = {"bufferView": self._view(data, target), "componentType": comp, "count": len(values), "type": kind}
        if minmax:
            acc["min"] = [r6(min(v[i] for v in values)) for i in range(width)]
            acc["max"] = [r6(max(v[i] for v in values)) for i in range(width)]
        self.doc["accessors"].append(acc)
        return len(self.doc["accessors"]) - 1

    def material(self, name, color, metallic=0.0, roughness=0.8, emission=None, extras=None, texture=None):
        m = {"name": name, "pbrMetallicRoughness": {"baseColorFactor": [r6(c) for c in color],
                                                    "metallicFactor": metallic, "roughnessFactor": roughness}}
        if emission:
            m["emissiveFactor"] = [r6(c) for c in emission]
        if texture is not None:
            m["pbrMetallicRoughness"]["baseColorTexture"] = {"index": texture}
        if extras:
            m["extras"] = extras
        self.doc["materials"].append(m)
        return len(self.doc["materials"]) - 1

    def texture(self, png_bytes, name):
        self.doc.setdefault("images", []).append(
            {"name": name, "bufferView": self._view(png_bytes, None), "mimeType": "image/png"})
        self.doc.setdefault("samplers", [{"magFilter": 9729, "minFilter": 9987, "wrapS": 10497, "wrapT": 10497}])
        self.doc.setdefault("textures", []).append({"sampler": 0, "source": len(self.doc["images"]) - 1})
        return len(self.doc["textures"]) - 1

    def mesh(self, name, parts, skinned):
        prims = []
        for p in parts:
            if not p.tri:
                continue
            # Out to the file's right-handed axes: x mirrored, and each triangle turned back the other way.
            pos = [(-x, y, z) for x, y, z in p.pos]
            nrm = [(r6(-x), r6(y), r6(z)) for x, y, z in p.nrm]
            idx = [i for a, b, c in p.tri for i in (a, c, b)]
            attrs = {"POSITION": self.accessor(pos, "VEC3", minmax=True), "NORMAL": self.accessor(nrm, "VEC3"),
                     "COLOR_0": self.accessor([[r6(c) for c in col] for col in p.col], "VEC4")}
            if any(uv != (0.0, 0.0) for uv in p.uv):
                attrs["TEXCOORD_0"] = self.accessor([list(uv) for uv in p.uv], "VEC2")
            if skinned:
                attrs["JOINTS_0"] = self.accessor(p.jnt, "VEC4", comp=UBYTE)
                attrs["WEIGHTS_0"] = self.accessor([[r6(w) for w in ws] for ws in p.wgt], "VEC4")
            comp = USHORT if len(pos) < 65536 else UINT
            prims.append({"attributes": attrs, "indices": self.accessor(idx, "SCALAR", comp=comp,
                                                                         target=ELEMENT_ARRAY_BUFFER),
                          "material": p.material})
        self.doc["meshes"].append({"name": name, "primitives": prims})
        return len(self.doc["meshes"]) - 1

    def node(self, name, translation=None, children=None, mesh=None, skin=None, root=False, rotation=None):
        n = {"name": name}
        if translation:
            n["translation"] = [r6(-translation[0]), r6(translation[1]), r6(translation[2])]
        if rotation:
            n["rotation"] = rotation
        if children:
            n["children"] = children
        if mesh is not None:
            n["mesh"] = mesh
        if skin is not None:
            n["skin"] = skin
        self.doc["nodes"].append(n)
        index = len(self.doc["nodes"]) - 1
        if root:
            self.doc["scenes"][0]["nodes"].append(index)
        return index

    def skin(self, joints, joint_world):
        """A skin over node indices `joints`, bound where `joint_world` (game axes, no rotation) puts them."""
        mats = []
        for x, y, z in joint_world:
            # The inverse of a translation to the joint, column-major, in the file's mirrored axes.
            mats.append([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, r6(x), r6(-y), r6(-z), 1])
        acc = self.accessor(mats, "MAT4", target=None)
        self.doc.setdefault("skins", []).append({"joints": joints, "inverseBindMatrices": acc})
        return len(self.doc["skins"]) - 1

    def bytes(self):
        doc = {k: v for k, v in self.doc.items() if v != []}
        doc["buffers"] = [{"byteLength": len(self.bin)}]
        text = json.dumps(doc, separators=(",", ":"), sort_keys=False).encode("utf-8")
        while len(text) % 4:
            text += b" "
        blob = bytes(self.bin)
        while len(blob) % 4:
            blob += b"\x00"
        total = 12 + 8 + len(text) + 8 + len(blob)
        return (struct.pack("<4sII", b"glTF", 2, total) + struct.pack("<I4s", len(text), b"JSON") + text +
                struct.pack("<I4s", len(blob), b"BIN\x00") + blob)
