# Blender script for the scene pictures: three standing scenes, the hand that holds the phone, the headphones.
# blender -b --factory-startup --python render_scenes.py -- OUT THREADS SAMPLES [name ...]
import math
import os
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bpy  # noqa: E402
from mathutils import Vector  # noqa: E402
import kit  # noqa: E402
import render_devices as rd  # noqa: E402

# Standing scenes: a level camera, its horizon raised by a lens shift to 0.3 of the height, 310 mm above the
# surface. At the distance Z0 the surface crosses the picture at 0.82 of its height (f * 310 / Z0 = 0.52 H), where
# it is seen 12 degrees from above: between the phones' view (9 degrees at their lower edge) and the laptop's
# (19 degrees at its deck), so that the devices drawn there stand on the surface rather than above it.
W, H = 1920, 1080
CAM_H = 310.0
HORIZON = 0.30


def stand_camera(f):
    z0 = f * CAM_H / ((0.82 - HORIZON) * H)
    cd = bpy.data.cameras.new('cam')
    cd.sensor_fit = 'HORIZONTAL'
    cd.sensor_width = 36.0
    cd.lens = f * 36.0 / W
    cd.shift_y = -(0.5 - HORIZON) * H / W
    cd.clip_start = 0.01
    cd.clip_end = 100.0
    ob = kit.link(bpy.data.objects.new('cam', cd))
    ob.location = (0.0, 0.0, kit.mm(CAM_H))
    ob.rotation_euler = (math.pi / 2, 0.0, 0.0)
    sc = bpy.context.scene
    sc.camera = ob
    sc.render.resolution_x, sc.render.resolution_y = W, H
    return z0


def group(objs, loc, rot=(0, 0, 0), scale=1.0):
    e = kit.link(bpy.data.objects.new('group', None))
    for ob in objs:
        if ob.parent is None:
            ob.parent = e
    e.location = tuple(kit.mm(c) for c in loc)
    e.rotation_euler = tuple(math.radians(a) for a in rot)
    e.scale = (scale, scale, scale)
    return e


def headphones_model():
    """Red over-ear headphones, upright, facing -Y; the cups' bottoms at z = 0."""
    red = kit.principled('red', (0.55, 0.015, 0.012), rough=0.32, spec=0.5, coat=0.6)
    black = kit.principled('cushion', (0.012, 0.012, 0.013), rough=0.55, spec=0.35)
    metal = kit.brushed('hp_metal', (0.7, 0.7, 0.72), rough=0.25)
    o = []
    cz = 47.0
    band_c = cz + 60.0
    o.append(kit.torus('band', 92.0, 7.5, (0, 0, band_c), red, rot=(90, 0, 0), arc=180.0, minor=20))
    o.append(kit.torus('pad', 84.0, 6.5, (0, 0, band_c), black, rot=(90, 0, 0), arc=120.0, minor=20))
    o[-1].rotation_euler = (math.radians(90), math.radians(-30), 0)
    for sgn in (-1, 1):
        x = sgn * 92.0
        o.append(kit.cylinder('slider', 3.0, 22.0, (x, 0, band_c - 8.0), metal, verts=16))
        o.append(kit.torus('yoke', 47.0, 3.2, (sgn * 98.0, 0, cz), red, rot=(90, 0, 90), arc=180.0, minor=12))
        o.append(kit.cylinder('cup', 45.0, 26.0, (sgn * 100.0, 0, cz), red, rot=(0, 90, 0), verts=64, bevel=6.0))
        o.append(kit.cylinder('cap', 30.0, 4.0, (sgn * 114.0, 0, cz), red, rot=(0, 90, 0), verts=64, bevel=1.8))
        o.append(kit.torus('cushion', 32.0, 12.5, (sgn * 80.0, 0, cz), black, rot=(0, 90, 0), minor=20))
        o.append(kit.cylinder('cloth', 28.0, 2.0, (sgn * 84.0, 0, cz), black, rot=(0, 90, 0), verts=48))
    return o


def plant(loc, scale=1.0):
    pot = kit.principled('pot', (0.75, 0.72, 0.68), rough=0.5)
    soil = kit.principled('soil', (0.05, 0.035, 0.025), rough=0.9)
    leaf = kit.principled('leaf', (0.05, 0.2, 0.06), rough=0.45, spec=0.4, sss=0.05, sss_color=(0.2, 0.5, 0.1))
    o = [kit.cylinder('pot', 85.0, 150.0, (0, 0, 75.0), pot, verts=64, bevel=4.0, r2=100.0),
         kit.cylinder('soil', 92.0, 4.0, (0, 0, 146.0), soil, verts=48)]
    import random
    rnd = random.Random(7)
    for i in range(14):
        a = i * 137.5
        tilt = rnd.uniform(6, 26)
        ln = rnd.uniform(260, 430)
        ob = kit.sphere('leaf', 1000.0, (0, 0, 0), leaf, seg=24)
        ob.scale = (kit.mm(26 + rnd.uniform(-6, 8)), kit.mm(4.0), kit.mm(ln / 2))
        r = rnd.uniform(5, 40)
        ob.location = (kit.mm(r * math.cos(math.radians(a))), kit.mm(r * math.sin(math.radians(a))),
                       kit.mm(150 + ln / 2 * math.cos(math.radians(tilt)) - 20))
        ob.rotation_euler = (math.radians(tilt * math.sin(math.radians(a))),
                             math.radians(tilt * math.cos(math.radians(a))), math.radians(a))
        o.append(ob)
    return group(o, loc, scale=scale)


def books(loc, rot=0.0):
    cols = [(0.45, 0.08, 0.05), (0.06, 0.16, 0.3), (0.75, 0.62, 0.35), (0.12, 0.25, 0.18)]
    paper = kit.principled('paper', (0.8, 0.77, 0.7), rough=0.8)
    o = []
    z = 0.0
    for i, (w, d, t) in enumerate(((240, 170, 34), (225, 160, 28), (210, 150, 40), (200, 140, 24))):
        cover = kit.principled(f'cover{i}', cols[i], rough=0.55)
        dz = t / 2
        b = kit.box('cover', (w, d, t), (0, 0, z + dz), cover, bevel=1.5, rot=(0, 0, (i - 1.5) * 5))
        p = kit.box('pages', (w - 8, d - 4, t - 4), (2.5, 0, z + dz), paper, rot=(0, 0, (i - 1.5) * 5))
        p.location.x += kit.mm(3)
        o += [b, p]
        z += t
    return group(o, loc, (0, 0, rot))


def mug(loc, rot=0.0):
    glaze = kit.principled('mug', (0.85, 0.84, 0.8), rough=0.15, spec=0.6, coat=0.5)
    coffee = kit.principled('coffee', (0.05, 0.02, 0.01), rough=0.05)
    o = [kit.cylinder('mug', 42.0, 96.0, (0, 0, 48.0), glaze, verts=64, bevel=3.0),
         kit.cylinder('coffee', 38.5, 2.0, (0, 0, 88.0), coffee, verts=64),
         kit.torus('handle', 24.0, 6.0, (44.0, 0, 50.0), glaze, rot=(90, 0, 0), minor=16)]
    # The inside of the cup is dark coffee a little below the rim.
    return group(o, loc, (0, 0, rot))


def wall(y, color, rough=0.8, width=8000.0, height=4000.0, z0=-1000.0):
    m = kit.principled('wall', color, rough=rough)
    return kit.box('wall', (width, 20.0, height), (0, y + 10.0, z0 + height / 2), m)


def biurko():
    f = 2667.0
    z0 = stand_camera(f)
    wood = kit.principled('wood', (0.36, 0.2, 0.1), rough=0.35, spec=0.4, coat=0.3)
    nt = wood.node_tree
    b = nt.nodes['Principled BSDF']
    tc = nt.nodes.new('ShaderNodeTexCoord')
    mp = nt.nodes.new('ShaderNodeMapping')
    mp.inputs['Scale'].default_value = (0.4, 14.0, 1.0)
    wave = nt.nodes.new('ShaderNodeTexNoise')
    wave.inputs['Scale'].default_value = 3.0
    wave.inputs['Detail'].default_value = 6.0
    wave.inputs['Distortion'].default_value = 1.5
    ramp = nt.nodes.new('ShaderNodeValToRGB')
    ramp.color_ramp.elements[0].color = (0.22, 0.11, 0.05, 1)
    ramp.color_ramp.elements[1].color = (0.45, 0.27, 0.14, 1)
    nt.links.new(tc.outputs['Object'], mp.inputs['Vector'])
    nt.links.new(mp.outputs['Vector'], wave.inputs['Vector'])
    nt.links.new(wave.outputs['Fac'], ramp.inputs['Fac'])
    nt.links.new(ramp.outputs['Color'], b.inputs['Base Color'])
    back = 2050.0
    kit.box('desk', (6000.0, back - 500.0, 40.0), (0, (back + 500.0) / 2, -20.0), wood)
    wall(back, (0.62, 0.58, 0.52))
    # The props stand well inside the picture (and inside the 1600 x 1100 crop of the defaults).
    plant((-450.0, 1950.0, 0.0), scale=0.85)
    books((380.0, 1900.0, 0.0), rot=-8.0)
    mug((300.0, 1550.0, 0.0), rot=200.0)
    # Headphones standing on their cushions, left of the middle.
    group(headphones_model(), (-240.0, 1620.0, -2.0), rot=(0, 0, 35), scale=1.0)
    # Window light from the left, a soft fill from behind the camera.
    kit.area_light('window', (-2200.0, 1300.0, 1200.0), (0, z0, 0), 1800.0, 110.0, color=(1.0, 0.93, 0.82))
    kit.area_light('fill', (600.0, -900.0, 700.0), (0, z0, 100.0), 1500.0, 18.0, color=(0.9, 0.95, 1.0))
    kit.area_light('wallwash', (900.0, 900.0, 1400.0), (300.0, back, 500.0), 600.0, 40.0, color=(1.0, 0.9, 0.75))
    kit.flat_world((0.5, 0.55, 0.6), 0.12)


def podium():
    f = 4300.0
    z0 = stand_camera(f)
    r = 0.157 * z0
    plaster = kit.principled('podium', (0.62, 0.5, 0.42), rough=0.6)
    kit.cylinder('podium', r, 900.0, (0, z0, -450.0), plaster, verts=128, bevel=6.0)
    kit.cylinder('step', r * 1.25, 120.0, (0, z0 + 60, -840.0), plaster, verts=128, bevel=6.0)
    wall(z0 + 900.0, (0.3, 0.012, 0.008), rough=0.7)
    kit.area_light('key', (-1500.0, z0 - 1800.0, 1800.0), (0, z0, 0), 1500.0, 120.0, color=(1.0, 0.92, 0.85))
    kit.area_light('fill', (1600.0, z0 - 1400.0, 600.0), (0, z0, 0), 1500.0, 30.0, color=(1.0, 0.9, 0.9))
    kit.area_light('top', (0.0, z0 + 300.0, 2200.0), (0, z0 + 600.0, 0), 1200.0, 90.0, color=(1.0, 0.85, 0.8))
    kit.flat_world((0.5, 0.25, 0.22), 0.04)


def noc():
    f = 2667.0
    z0 = stand_camera(f)
    back = 2300.0
    # A satin floor: the tubes spread into soft glows on it and what stands there leaves only a faint blur, so
    # that the devices the page stands on it (contact shadow, no reflection) sit as the headphones do.
    floor = kit.principled('floor', (0.02, 0.02, 0.025), rough=0.4, spec=0.5)
    nt = floor.node_tree
    b = nt.nodes['Principled BSDF']
    nz = nt.nodes.new('ShaderNodeTexNoise')
    nz.inputs['Scale'].default_value = 40.0
    mr = nt.nodes.new('ShaderNodeMapRange')
    mr.inputs['To Min'].default_value = 0.34
    mr.inputs['To Max'].default_value = 0.46
    nt.links.new(nz.outputs['Fac'], mr.inputs['Value'])
    nt.links.new(mr.outputs['Result'], b.inputs['Roughness'])
    kit.box('floor', (8000.0, 4000.0, 40.0), (0, back - 2000.0, -20.0), floor)
    wall(back, (0.03, 0.03, 0.04), rough=0.6)
    pink = kit.emission('neon_pink', (1.0, 0.08, 0.55), 14.0)
    cyan = kit.emission('neon_cyan', (0.05, 0.65, 1.0), 14.0)
    glass = kit.principled('tube_cap', (0.2, 0.2, 0.22), rough=0.3, metal=1.0)
    for x, mat, tilt in ((-640.0, pink, 0.0), (650.0, cyan, 0.0)):
        kit.cylinder('neon', 11.0, 1500.0, (x, back - 60.0, 900.0), mat, rot=(0, tilt, 0), verts=24)
        for zz in (150.0, 1650.0):
            kit.cylinder('holder', 15.0, 30.0, (x, back - 60.0, zz), glass, verts=24)
        # Tube light: a thin emitter matches the tube for lighting the room with less noise.
        kit.area_light('glow', (x, back - 80.0, 900.0), (x, 0.0, 900.0), 40.0, 40.0, size_y=1500.0,
                       color=mat.node_tree.nodes['Emission'].inputs['Color'].default_value[:3])
    group(headphones_model(), (330.0, 1650.0, -2.0), rot=(0, 0, -35), scale=1.0)
    kit.flat_world((0.02, 0.02, 0.05), 0.3)


def dlon():
    """The hand: the phone's camera at half its focal length (twice the field of view), the phone itself a
    holdout so that only the hand's parts in front of it remain."""
    p, f, dist, cz, shift = rd.solve('iphone')
    rig = rd.Rig('iphone', p, f / 2.0, dist, cz, shift)
    hold = kit.holdout('phone')
    for ob in rig.objs:
        ob.data.materials.clear()
        ob.data.materials.append(hold)
    skin = kit.principled('skin', (0.72, 0.47, 0.36), rough=0.45, spec=0.4, sss=0.04, sss_color=(0.9, 0.45, 0.3))
    pw, ph = p['w'], p['h']
    ex = pw / 2
    # Fingers curl round the left edge, their tips resting on the glass; stacked from the index down.
    for i, (z, r, reach) in enumerate(((-8.0, 7.9, 6.0), (-26.5, 8.1, 7.0), (-44.5, 7.8, 6.0), (-61.0, 7.0, 4.0))):
        kx = -6.0 - i * 2.0
        pts = [(kx, 24.0, z - 16), (-ex + 8.0, 15.0, z - 7), (-ex - 4.0, 12.5, z - 3), (-ex - 9.5, 5.0, z),
               (-ex - 10.0, -4.0, z + 1.5), (-ex - 6.0, -11.0, z + 3), (-ex + reach - 2.0, -12.8, z + 4.5)]
        radii = [r * 1.15, r * 1.05, r, r * 0.97, r * 0.93, r * 0.88, r * 0.8]
        kit.tube('finger', smooth(pts, 6), r, skin, radii=smooth_r(radii, 6))
        tip = pts[-1]
        kit.sphere('tip', radii[-1] * 0.98, tip, skin, seg=24)
    # Thumb from the ball of the hand up the right edge, its tip over the glass.
    pts = [(22.0, 30.0, -92.0), (ex - 2.0, 20.0, -78.0), (ex + 9.0, 9.0, -62.0), (ex + 11.0, -2.0, -48.0),
           (ex + 7.0, -10.5, -36.0), (ex - 4.0, -14.0, -28.0)]
    radii = [16.0, 12.5, 11.0, 10.5, 10.0, 9.0]
    kit.tube('thumb', smooth(pts, 6), 10.0, skin, radii=smooth_r(radii, 6))
    kit.sphere('thumbtip', 8.8, pts[-1], skin, seg=24)
    # Palm behind the lower half, then the wrist and forearm leaving the picture at the bottom.
    palm = kit.sphere('palm', 1000.0, (8.0, 28.0, -62.0), skin, seg=48)
    palm.scale = (kit.mm(44.0), kit.mm(16.0), kit.mm(50.0))
    heel = kit.sphere('heel', 1000.0, (12.0, 30.0, -98.0), skin, seg=48)
    heel.scale = (kit.mm(33.0), kit.mm(18.0), kit.mm(30.0))
    pts = [(14.0, 36.0, -100.0), (20.0, 44.0, -140.0), (30.0, 56.0, -200.0), (45.0, 72.0, -300.0),
           (62.0, 92.0, -420.0)]
    kit.tube('arm', smooth(pts, 6), 30.0, skin, radii=smooth_r([27.0, 25.5, 27.0, 31.0, 35.0], 6))
    # A knitted sleeve over the forearm.
    knit = kit.principled('sleeve', (0.05, 0.07, 0.1), rough=0.85, spec=0.2, sss=0.0)
    pts = [(26.0, 52.0, -165.0), (36.0, 64.0, -240.0), (48.0, 80.0, -340.0), (60.0, 94.0, -450.0)]
    kit.tube('sleeve', smooth(pts, 4), 36.0, knit, radii=smooth_r([32.0, 36.0, 39.0, 40.0], 4))
    kit.torus('cuff', 30.0, 5.0, (26.0, 52.0, -167.0), knit, rot=(-12, 8, 0), minor=12)
    rd.lights(146.5)
    return rig


def smooth(pts, n):
    """Catmull-Rom through the points, n steps per span."""
    P = [Vector(p) for p in pts]
    P = [P[0] * 2 - P[1]] + P + [P[-1] * 2 - P[-2]]
    out = []
    for i in range(1, len(P) - 2):
        p0, p1, p2, p3 = P[i - 1], P[i], P[i + 1], P[i + 2]
        for k in range(n):
            t = k / n
            out.append(0.5 * ((2 * p1) + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t
                              + (-p0 + 3 * p1 - 3 * p2 + p3) * t ** 3))
    out.append(P[-2])
    return [tuple(v) for v in out]


def smooth_r(radii, n):
    out = []
    for i in range(len(radii) - 1):
        for k in range(n):
            out.append(radii[i] + (radii[i + 1] - radii[i]) * k / n)
    out.append(radii[-1])
    return out


def headphones():
    """1000 x 1000, the headphones filling the lower two thirds, seen a little from the side."""
    objs = headphones_model()
    e = group(objs, (0, 0, 0), rot=(0, 0, 22))
    cam = kit.camera(5000.0, 1000, 1000, 900.0, 120.0)
    rd.lights(220.0)
    bpy.context.view_layer.update()
    # Fit the picture: objects spanning 0.36 .. 0.97 of the height, centred across.
    for _ in range(3):
        x0, y0, x1, y1 = kit.projected_bbox(cam, objs)
        k = min(0.61 * 1000 / (y1 - y0), 0.92 * 1000 / (x1 - x0))
        cam.data.lens *= k
        bpy.context.view_layer.update()
        x0, y0, x1, y1 = kit.projected_bbox(cam, objs)
        cam.data.shift_y += (665.0 - (y0 + y1) / 2) / 1000.0
        cam.data.shift_x += ((x0 + x1) / 2 - 500.0) / 1000.0
        bpy.context.view_layer.update()
    print('headphones box', [round(v, 1) for v in kit.projected_bbox(cam, objs)], flush=True)
    return e


def glow():
    """Soft bloom around the neon tubes in the compositor."""
    sc = bpy.context.scene
    sc.use_nodes = True
    nt = sc.node_tree
    for n in list(nt.nodes):
        nt.nodes.remove(n)
    rl = nt.nodes.new('CompositorNodeRLayers')
    g = nt.nodes.new('CompositorNodeGlare')
    g.glare_type = 'FOG_GLOW'
    g.quality = 'HIGH'
    g.threshold = 1.0
    g.size = 8
    g.mix = -0.55
    comp = nt.nodes.new('CompositorNodeComposite')
    nt.links.new(rl.outputs['Image'], g.inputs['Image'])
    nt.links.new(g.outputs['Image'], comp.inputs['Image'])


SCENES = {'biurko': (biurko, False), 'podium': (podium, False), 'noc': (noc, False), 'dlon': (dlon, True),
          'headphones': (headphones, True)}


def main():
    argv = sys.argv[sys.argv.index('--') + 1:]
    out, threads, samples = argv[0], int(argv[1]), int(argv[2])
    names = argv[3:] or list(SCENES)
    scale = 100
    if names and names[0].startswith('%'):
        scale = int(names.pop(0)[1:])
        names = names or list(SCENES)
    os.makedirs(out, exist_ok=True)
    for name in names:
        t0 = time.time()
        kit.reset()
        bpy.context.scene.use_nodes = False
        build, alpha = SCENES[name]
        build()
        # The dark room and the skin need more samples than the rest (no denoiser in this build).
        n = int(samples * {'noc': 2.5, 'dlon': 1.4, 'biurko': 1.2}.get(name, 1.0))
        kit.cycles(n, transparent=alpha, threads=threads)
        sc = bpy.context.scene
        sc.render.resolution_percentage = scale
        sc.view_settings.exposure = {'noc': 0.6, 'biurko': -0.2, 'podium': 0.0}.get(name, 0.4)
        if name == 'noc':
            glow()
        sc.render.filepath = os.path.join(out, f'{name}.png')
        bpy.ops.render.render(write_still=True)
        print(f'scene {name} {time.time() - t0:.1f}s', flush=True)


if __name__ == '__main__':
    main()
