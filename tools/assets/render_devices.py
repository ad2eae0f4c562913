# Blender worker: renders its share of the device poses and writes each screen's projected corners.
# blender -b --factory-startup --python render_devices.py -- OUT WORKER WORKERS SAMPLES [type:yaw ...]
# SAMPLES 0 only prints the projected corners and geometric boxes, without rendering.
import json
import math
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bpy  # noqa: E402
from mathutils import Vector  # noqa: E402
import kit  # noqa: E402
import devices as dv  # noqa: E402

YAWS = list(range(-32, 33, 2))

# Camera distance from the turning axis, as a multiple of the device's largest size; the phone's reference
# framing (focal 3777.8 px at 465 mm) sets both.
DIST_K = 465.0 / 146.5
SPAN = {'watch': 112.0, 'tv': 1232.0, 'handheld': 247.0, 'android': 152.0, 'ipad': 247.6, 'macbook': 312.6,
        'monitor': 612.0}
FILL = 0.78
# Types with wide metal in another part's shade (the laptop's deck under its lid, the monitor's stand, the
# console's grips beside the screen): light reaches there mostly by a second bounce, which at the common sample
# count leaves grain that the despeckle step cannot take out. They get twice the samples and a tighter clamp on
# indirect light (the worst 64 px tile of the laptop went from 1.7 to 0.6 levels).
SHADED = {'macbook', 'handheld', 'monitor'}
# Every type but the watch (its crown is on one side) is mirror-symmetric, and so are the lights: the pose at
# +yaw is the mirrored picture of the pose at -yaw, so only yaws up to 0 are rendered and the others flopped.
MIRRORED = set(dv.ORDER) - {'watch'}


class Rig:
    def __init__(self, kind, params, f, dist, cz, shift_y):
        kit.reset()
        self.kind = kind
        self.mats = dv.Mats()
        objs, self.screen = dv.BUILD[kind](self.mats, params)
        self.pivot = kit.link(bpy.data.objects.new('pivot', None))
        kit.parent_all(objs, self.pivot)
        self.objs = objs
        W, H = dv.SIZES[kind]
        self.cam = kit.camera(f, W, H, dist, cz, shift_y)

    def turn(self, yaw):
        self.pivot.rotation_euler = (0.0, 0.0, math.radians(yaw))
        bpy.context.view_layer.update()

    def bbox(self, yaw):
        self.turn(yaw)
        return kit.projected_bbox(self.cam, self.objs)

    def quad(self, yaw):
        self.turn(yaw)
        w, h, cx, cz, y = self.screen
        mw = self.pivot.matrix_world
        pts = [(cx - w / 2, cz + h / 2), (cx + w / 2, cz + h / 2), (cx + w / 2, cz - h / 2), (cx - w / 2, cz - h / 2)]
        q = [kit.project(self.cam, mw @ Vector((kit.mm(u), kit.mm(y), kit.mm(v)))) for u, v in pts]
        # The camera has no pitch, so the side edges are vertical; average away float noise.
        xl = (q[0][0] + q[3][0]) / 2
        xr = (q[1][0] + q[2][0]) / 2
        r = lambda v: round(v, 2)  # noqa: E731
        return [[r(xl), r(q[0][1])], [r(xr), r(q[1][1])], [r(xr), r(q[2][1])], [r(xl), r(q[3][1])]]


def aspect_of(b):
    return (b[2] - b[0]) / (b[3] - b[1])


def solve(kind):
    """Model parameters and camera for a type: free size to reach the front aspect, then focal and shift."""
    W, H = dv.SIZES[kind]
    if kind == 'iphone':
        # Body sized to the reference front box; screen, focal and distance fixed by the reference corners.
        p = {'w': 73.9, 'h': 146.5}
        for _ in range(4):
            rig = Rig(kind, p, 3777.8, 465.0, 0.0, 0.0)
            b = rig.bbox(0)
            p['w'] *= 605.7 / (b[2] - b[0])
            p['h'] *= 1200.8 / (b[3] - b[1])
        return p, 3777.8, 465.0, 0.0, 0.0
    dist = DIST_K * SPAN[kind]
    name, guess, lo, hi = dv.FREE[kind]
    target = dv.ASPECT[kind]
    f0 = 3000.0

    def measure(v):
        # The camera sits at the screen's height, or at the free height for the laptop.
        p = {name: v}
        rig = Rig(kind, p, f0, dist, 0.0, 0.0)
        cz = v if name == 'camz' else rig.screen[3]
        rig = Rig(kind, p, f0, dist, cz, 0.0)
        return aspect_of(rig.bbox(0)), cz

    x0, x1 = guess, guess * 1.08
    a0, _ = measure(x0)
    a1, _ = measure(x1)
    for _ in range(12):
        if abs(a1 - target) < 1e-4 or a1 == a0:
            break
        x2 = min(hi, max(lo, x1 + (target - a1) * (x1 - x0) / (a1 - a0)))
        x0, a0 = x1, a1
        x1 = x2
        a1, _ = measure(x1)
    p = {name: x1}
    _, cz = measure(x1)
    rig = Rig(kind, p, f0, dist, cz, 0.0)
    scale = 1e9
    for yaw in (0, 16, 32, -16, -32):
        b = rig.bbox(yaw)
        scale = min(scale, FILL * W / (b[2] - b[0]), FILL * H / (b[3] - b[1]))
    f = f0 * scale
    shift = 0.0
    for _ in range(3):
        rig = Rig(kind, p, f, dist, cz, shift)
        b = rig.bbox(0)
        shift += (H / 2 - (b[1] + b[3]) / 2) / max(W, H)
    return p, f, dist, cz, shift


def lights(S):
    # Power grows with the square of the size so that every device gets the same irradiance. The lights come in
    # mirrored pairs, so a pose and its mirrored twin look alike (the frame beside the screen reads as wide on
    # both sides).
    # Returns the fill lights: low beside the camera, they are what black glass mirrors at wide yaws.
    k = 50.0 * (S / 1000.0) ** 2
    fills = []
    for sgn in (-1, 1):
        kit.area_light('key', (sgn * 1.3 * S, -1.7 * S, 1.2 * S), (0, 0, 0), 1.5 * S, k * 0.62)
        fills.append(kit.area_light('fill', (sgn * 1.7 * S, -1.3 * S, 0.3 * S), (0, 0, 0), 1.7 * S, k * 0.22))
        kit.area_light('side', (sgn * 2.0 * S, 0.1 * S, 0.2 * S), (0, 0, 0), 0.3 * S, k * 0.3, size_y=2.2 * S)
    kit.area_light('top', (0, 0.6 * S, 1.8 * S), (0, 0, 0), 2.2 * S, k * 0.6, size_y=0.35 * S)
    kit.studio_world(0.8, 0.08, 0.35)
    return fills


def main():
    argv = sys.argv[sys.argv.index('--') + 1:]
    out, worker, workers, samples = argv[0], int(argv[1]), int(argv[2]), int(argv[3])
    only = argv[4:]
    jobs = [(t, y) for t in dv.ORDER for y in YAWS if t not in MIRRORED or y <= 0]
    if only:
        jobs = [(a.split(':')[0], int(a.split(':')[1])) for a in only]
    mine = jobs[worker::workers]
    os.makedirs(out, exist_ok=True)
    setup = {}
    for kind, yaw in mine:
        if kind not in setup:
            t0 = time.time()
            setup.clear()
            setup[kind] = solve(kind)
            p, f, dist, cz, shift = setup[kind]
            rig = Rig(kind, p, f, dist, cz, shift)
            S = SPAN.get(kind, 146.5)
            # The screen's black glass stays dark at every yaw, as in a studio shot.
            fills = lights(S)
            kit.flag_glass(rig.mats.glass, fills)
            # So does the laptop's satin bezel, whose broad highlight of the fills turned it grey at wide yaws.
            kit.flag_glass(rig.mats.bezel, fills)
            if kind in SHADED:
                kit.cycles(2 * samples, clamp=1.0)
            else:
                kit.cycles(samples)
            print(f'setup {kind} {p} f={f:.1f} dist={dist:.1f} cz={cz:.1f} shift={shift:.4f} '
                  f'in {time.time() - t0:.1f}s', flush=True)
        t0 = time.time()
        q = rig.quad(yaw)
        bb = rig.bbox(yaw)
        rig.turn(yaw)
        if samples == 0:
            print('dry', kind, yaw, q, [round(v, 1) for v in bb], flush=True)
            continue
        sc = bpy.context.scene
        sc.render.filepath = os.path.join(out, f'{kind}_{yaw}.png')
        bpy.ops.render.render(write_still=True)
        with open(os.path.join(out, f'{kind}_{yaw}.json'), 'w') as fh:
            json.dump({'quad': q, 'geom': [round(v, 2) for v in bb]}, fh)
        if kind in MIRRORED and yaw < 0:
            subprocess.run(['convert', sc.render.filepath, '-flop', os.path.join(out, f'{kind}_{-yaw}.png')],
                           check=True)
            with open(os.path.join(out, f'{kind}_{-yaw}.json'), 'w') as fh:
                json.dump({'quad': rig.quad(-yaw), 'geom': [round(v, 2) for v in rig.bbox(-yaw)]}, fh)
        print(f'frame {kind} {yaw} {time.time() - t0:.1f}s', flush=True)


if __name__ == '__main__':
    main()
