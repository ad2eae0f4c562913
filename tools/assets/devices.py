# The eight device models, built from primitives in millimetres around a vertical turning axis at x = 0, y = 0.
# Each builder returns (objects, screen) where screen = (width, height, centre x, centre z, depth y) of the
# screen's rectangle; its rounded corners use CORNERS of the type. The front faces -Y, towards the camera.
import math
import kit

CORNERS = {'watch': 0.25, 'tv': 0.002, 'handheld': 0.01, 'iphone': 0.147, 'android': 0.086,
           'ipad': 0.035, 'macbook': 0.012, 'monitor': 0.003}

# Render size and front box aspect (w / h of the bounding box at yaw 0).
SIZES = {'watch': (765, 1600), 'tv': (1600, 1490), 'handheld': (1600, 951), 'iphone': (1167, 1600),
         'android': (1124, 1600), 'ipad': (1600, 1600), 'macbook': (1600, 1580), 'monitor': (1600, 1600)}
ASPECT = {'watch': 0.342, 'tv': 1.530, 'handheld': 2.425, 'iphone': 0.504, 'android': 0.486,
          'ipad': 0.751, 'macbook': 1.235, 'monitor': 1.254}

ORDER = ['watch', 'tv', 'handheld', 'iphone', 'android', 'ipad', 'macbook', 'monitor']


class Mats:
    def __init__(self):
        self.glass = kit.glass_black()
        self.screen = kit.holdout()
        self.black = kit.principled('black', (0.01, 0.01, 0.012), rough=0.3, spec=0.5)
        # The laptop's bezel is satin: a mirror-black one shows the keyboard in the strip under the screen.
        self.bezel = kit.principled('bezel', (0.006, 0.006, 0.007), rough=0.45, spec=0.3)
        self.lens = kit.principled('lens', (0.002, 0.002, 0.004), rough=0.02, spec=0.8, coat=1.0)
        # The phones' front cameras (the pill, the punch hole) sit in the screen, which the page draws without
        # reflections: glossy ones turned grey at 10 to 20 degrees, where they mirrored the fill light.
        self.island = kit.principled('island', (0.003, 0.003, 0.004), rough=0.5, spec=0.04)
        self.plastic = kit.principled('plastic', (0.035, 0.036, 0.04), rough=0.45, spec=0.4)
        self.rubber = kit.principled('band', (0.04, 0.045, 0.06), rough=0.55, spec=0.3)
        self.keys = kit.principled('keys', (0.012, 0.012, 0.014), rough=0.55, spec=0.3)
        self.silver = kit.brushed('silver', (0.80, 0.80, 0.81))
        self.graphite = kit.brushed('graphite', (0.34, 0.34, 0.36), rough=0.3)
        self.midnight = kit.brushed('midnight', (0.16, 0.17, 0.2), rough=0.3)
        self.dark = kit.brushed('dark', (0.09, 0.09, 0.1), rough=0.35)
        self.pad = kit.principled('trackpad', (0.7, 0.7, 0.72), rough=0.3, metal=1.0)


def screen_face(m, w, h, cx, cz, y, kind):
    r = CORNERS[kind] * w
    return kit.flat('screen', kit.rrect(w, h, r, 16, cx, cz), y, m.screen)


def slab_device(m, kind, body_w, body_h, body_r, depth, bezel_x, bezel_top, bezel_bottom, frame, frame_bevel,
                y_axis=0.0, glass_r=None, glass_inset=0.45, frame_seg=4):
    """A flat slab device: metal frame, black glass front, transparent screen on it."""
    yf = y_axis - depth / 2
    objs = []
    objs.append(kit.prism('frame', kit.rrect(body_w, body_h, body_r, 16), yf + 0.35, yf + depth, frame,
                          bevel=frame_bevel, bseg=frame_seg))
    gi = glass_inset
    gr = glass_r if glass_r is not None else body_r - gi
    objs.append(kit.prism('glass', kit.rrect(body_w - 2 * gi, body_h - 2 * gi, gr, 16), yf, yf + 1.2, m.glass,
                          bevel=0.35, bseg=3))
    sw = body_w - 2 * bezel_x
    sh = body_h - bezel_top - bezel_bottom
    cz = (bezel_bottom - bezel_top) / 2
    y = yf - 0.02
    objs.append(screen_face(m, sw, sh, 0.0, cz, y, kind))
    return objs, (sw, sh, 0.0, cz, y)


def watch(m, p):
    objs = []
    cw, ch, depth = 35.0, 41.5, 10.6
    yf = -depth / 2 + 1.0
    objs.append(kit.prism('case', kit.rrect(cw, ch, 9.5, 16), yf + 0.6, yf + depth - 1.0, m.midnight,
                          bevel=3.2, bseg=5))
    # Domed back sensor.
    objs.append(kit.cylinder('sensor', 12.0, 2.0, (0, yf + depth - 1.2, 0), m.lens, rot=(90, 0, 0), bevel=0.8))
    objs.append(kit.prism('glass', kit.rrect(cw - 1.6, ch - 1.6, 8.7, 16), yf, yf + 1.4, m.glass,
                          bevel=0.8, bseg=4))
    sw, sh = 29.5, 35.6
    y = yf - 0.02
    objs.append(screen_face(m, sw, sh, 0.0, 0.0, y, 'watch'))
    # Digital crown and side button on the right: the case is not mirror symmetric.
    objs.append(kit.cylinder('crown', 3.3, 3.2, (cw / 2 + 1.0, yf + depth / 2 - 0.8, 7.5), m.midnight,
                             rot=(0, 90, 0), verts=40, bevel=0.5))
    objs.append(kit.cylinder('crownrim', 3.45, 0.6, (cw / 2 + 2.6, yf + depth / 2 - 0.8, 7.5), m.dark,
                             rot=(0, 90, 0), verts=40, bevel=0.2))
    objs.append(kit.box('button', (1.6, 3.2, 9.0), (cw / 2 + 0.1, yf + depth / 2 - 0.8, -5.5), m.midnight,
                        bevel=0.7))
    # Straps: soft bands leaving the top and bottom, leaning back a little.
    L = p['band']
    bw = 22.0
    for sgn in (1, -1):
        z0 = sgn * (ch / 2 - 3.0)
        ob = kit.prism('band', kit.rrect(bw, L + 3.0, 4.0, 10, 0.0, sgn * (L + 3.0) / 2), -1.6, 1.6, m.rubber,
                       bevel=1.4, bseg=3)
        ob.location = (0, kit.mm(yf + depth / 2 - 0.5), kit.mm(z0))
        ob.rotation_euler = (math.radians(-sgn * 9.0), 0, 0)
        objs.append(ob)
    return objs, (sw, sh, 0.0, 0.0, y)


def tv(m, p):
    objs = []
    pw, ph, depth = 1232.0, 712.0, 26.0
    bezel, chin = 11.0, 15.0
    yf = -depth / 2
    objs.append(kit.prism('panel', kit.rrect(pw, ph, 4.0, 6), yf + 0.5, yf + depth, m.dark, bevel=2.5, bseg=3))
    objs.append(kit.prism('front', kit.rrect(pw - 2, ph - 2, 3.5, 6), yf, yf + 2, m.glass, bevel=0.8, bseg=2))
    objs.append(kit.box('back', (780, 60, 440), (0, yf + depth + 20, -30), m.plastic, bevel=18))
    sw, sh = pw - 2 * bezel, ph - bezel - chin
    cz = (chin - bezel) / 2
    y = yf - 0.1
    objs.append(screen_face(m, sw, sh, 0.0, cz, y, 'tv'))
    objs.append(kit.box('logo', (40, 1.0, 3.0), (0, yf - 0.05, -ph / 2 + chin / 2), m.silver, bevel=0.4))
    # Pedestal: a neck from the back of the panel to a flat foot.
    neck = p['stand']
    zb = -ph / 2
    objs.append(kit.box('neck', (200, 26, neck + 120), (0, yf + depth + 22, zb - (neck + 120) / 2 + 120),
                        m.dark, bevel=6))
    objs.append(kit.prism('foot', kit.rrect(520, 250, 40, 10, 0, 30), zb - neck, zb - neck + 12, m.dark,
                          bevel=4, bseg=3, axis='Z'))
    return objs, (sw, sh, 0.0, cz, y)


def handheld(m, p):
    objs = []
    tw, th, depth = 173.0, 102.0, 14.0
    yf = -depth / 2
    objs.append(kit.prism('tablet', kit.rrect(tw, th, 3.0, 6), yf + 0.4, yf + depth, m.plastic, bevel=1.6))
    objs.append(kit.prism('glass', kit.rrect(tw - 1.0, th - 1.0, 2.6, 6), yf, yf + 1.2, m.glass, bevel=0.4))
    sw, sh = 138.0, 77.6
    y = yf - 0.02
    objs.append(screen_face(m, sw, sh, 0.0, 0.0, y, 'handheld'))
    cw = p['pad']
    for sgn in (-1, 1):
        cx = sgn * (tw / 2 + cw / 2 - 12.0)
        outline = kit.rrect(cw + 24.0, th, 30.0, 16, cx, 0.0)
        objs.append(kit.prism('joy', outline, yf + 0.3, yf + depth + 1.5, m.dark if sgn < 0 else m.dark,
                              bevel=3.0, bseg=4))
        bx = sgn * (tw / 2 + cw / 2 + 1.0)
        # Sticks above, button crosses below on both sides, so the console mirrors like the other devices.
        zs, zb = 20.0, -18.0
        objs.append(kit.cylinder('stick', 8.0, 3.0, (bx, yf - 0.8, zs), m.black, rot=(90, 0, 0), bevel=0.8))
        objs.append(kit.cylinder('cap', 7.0, 4.0, (bx, yf - 4.0, zs), m.plastic, rot=(90, 0, 0), bevel=1.4))
        for dx, dz in ((0, 8.5), (0, -8.5), (8.5, 0), (-8.5, 0)):
            objs.append(kit.cylinder('btn', 3.6, 2.4, (bx + dx, yf - 0.6, zb + dz), m.black, rot=(90, 0, 0),
                                     verts=24, bevel=0.7))
        objs.append(kit.box('plus', (6.0, 1.6, 1.8), (sgn * (tw / 2 + 7.0), yf - 0.2, 40.0), m.black, bevel=0.4))
    return objs, (sw, sh, 0.0, 0.0, y)


def iphone(m, p):
    # Fully rounded sides: the band is widest at mid-depth, so a turned phone shows little of its far side.
    objs, scr = slab_device(m, 'iphone', p['w'], p['h'], 12.6, 8.12, (p['w'] - 67.76) / 2,
                            (p['h'] - 143.0) / 2, (p['h'] - 143.0) / 2, m.graphite, 3.8, glass_inset=1.8,
                            frame_seg=8)
    # Camera pill over the top of the screen.
    objs.append(kit.prism('island', kit.rrect(18.5, 5.4, 2.7, 10, 0.0, 143.0 / 2 - 4.6), scr[4] - 0.3,
                          scr[4] + 0.5, m.island, bevel=0.2, bseg=2))
    # Rear camera bump.
    objs.append(kit.prism('bump', kit.rrect(29.0, 30.0, 7.0, 10, -p['w'] / 2 + 20.0, p['h'] / 2 - 20.0),
                          3.9, 5.3, m.glass, bevel=0.6))
    return objs, scr


def android(m, p):
    objs, scr = slab_device(m, 'android', p['w'], 152.0, 9.5, 8.6, 2.2, 2.6, 2.6, m.dark, 2.2)
    sw, sh, cx, cz, y = scr
    # The punch-hole camera is dark like the iPhone's pill: a mirror lens there turned into a grey dot.
    objs.append(kit.cylinder('punch', 1.7, 0.6, (0.0, y - 0.1, cz + sh / 2 - 5.0), m.island, rot=(90, 0, 0),
                             verts=32))
    objs.append(kit.prism('camerabar', kit.rrect(p['w'] - 3.0, 12.0, 6.0, 10, 0.0, 152.0 / 2 - 22.0), 4.1, 7.3,
                          m.black, bevel=1.2))
    return objs, scr


def ipad(m, p):
    objs, scr = slab_device(m, 'ipad', p['w'], 247.6, 13.5, 6.1, 9.4, 9.4, 9.4, m.silver, 1.2)
    sw, sh, cx, cz, y = scr
    objs.append(kit.cylinder('facecam', 1.1, 0.3, (0.0, y + 0.05, sh / 2 + 4.7), m.lens, rot=(90, 0, 0), verts=24))
    return objs, scr


def macbook(m, p):
    objs = []
    lw, lh, lt = 312.6, 216.0, 5.0
    deck_d, deck_t = 221.0, 10.5
    # Lid upright on the back edge of the deck; the deck's centre is on the turning axis.
    y_lid = deck_d / 2 - lt / 2 - 2.0
    zl0 = deck_t + 1.0
    lid_cz = zl0 + lh / 2
    yf = y_lid - lt / 2
    lid = kit.prism('lid', [(u, v + lid_cz) for u, v in kit.rrect(lw, lh, 9.0, 12)], yf + 0.4, yf + lt, m.silver,
                    bevel=1.0)
    objs.append(lid)
    objs.append(kit.prism('bezel', [(u, v + lid_cz) for u, v in kit.rrect(lw - 1.4, lh - 1.4, 8.3, 12)], yf,
                          yf + 0.9, m.bezel, bevel=0.3))
    sw, sh = 296.0, 192.2
    top, bottom = 7.2, lh - 7.2 - sh
    cz = lid_cz + (bottom - top) / 2
    y = yf - 0.02
    objs.append(screen_face(m, sw, sh, 0.0, cz, y, 'macbook'))
    objs.append(kit.prism('deck', kit.rrect(lw, deck_d, 9.0, 12), 0.0, deck_t, m.silver, bevel=1.6, axis='Z'))
    objs.append(kit.box('hinge', (lw - 40, 8, 9), (0, y_lid + 1.5, deck_t + 2.0), m.dark, bevel=3.5))
    # Keyboard: six rows, the last one with a wide space bar, in a slightly sunken well.
    keys = []
    pitch, ks = 18.6, 16.4
    ky0 = y_lid - 20.0
    for row in range(6):
        yy = ky0 - row * pitch
        hh = 8.5 if row == 0 else ks
        if row == 0:
            yy += 3.0
        cols = 14
        for c in range(cols):
            xx = (c - (cols - 1) / 2) * pitch
            keys.append(((ks, hh, 1.0), (xx, yy, deck_t + 0.3)))
    rows = []
    for size, loc in keys:
        rows.append((size, loc))
    last = ky0 - 5 * pitch
    rows = [k for k in rows if abs(k[1][1] - last) > 1e-6]
    widths = [16.4, 16.4, 16.4, 22.0, 100.0, 22.0, 16.4, 16.4, 16.4]
    gap = pitch - ks
    xx = -(sum(widths) + gap * (len(widths) - 1)) / 2
    for ww in widths:
        rows.append(((ww, ks, 1.0), (xx + ww / 2, last, deck_t + 0.3)))
        xx += ww + gap
    objs.append(kit.boxes('keys', rows, m.keys, bevel=0.8))
    objs.append(kit.prism('well', kit.rrect(272.0, 112.0, 4.0, 6, 0.0, ky0 - 2.5 * pitch), deck_t - 0.2,
                          deck_t + 0.05, m.dark, axis='Z'))
    objs.append(kit.prism('trackpad', kit.rrect(132.0, 80.0, 5.0, 8, 0.0, -deck_d / 2 + 9.0 + 40.0),
                          deck_t - 0.1, deck_t + 0.03, m.pad, axis='Z'))
    for sgn in (-1, 1):
        objs.append(kit.cylinder('foot', 7.0, 1.2, (sgn * 130, 0.0, -0.6), m.black, verts=24))
    return objs, (sw, sh, 0.0, cz, y)


def monitor(m, p):
    objs = []
    pw, ph, depth = 612.0, 354.0, 18.0
    bezel, chin = 7.5, 10.5
    yf = -depth / 2
    objs.append(kit.prism('panel', kit.rrect(pw, ph, 6.0, 8), yf + 0.4, yf + depth, m.silver, bevel=2.2))
    objs.append(kit.prism('front', kit.rrect(pw - 1.6, ph - 1.6, 5.2, 8), yf, yf + 1.4, m.glass, bevel=0.5))
    objs.append(kit.box('back', (420, 30, 260), (0, yf + depth + 8, 0), m.silver, bevel=12))
    sw, sh = pw - 2 * bezel, ph - bezel - chin
    cz = (chin - bezel) / 2
    y = yf - 0.02
    objs.append(screen_face(m, sw, sh, 0.0, cz, y, 'monitor'))
    # Stand: a flat leaning arm behind the panel, set on a thin foot.
    st = p['stand']
    zb = -ph / 2 - st
    arm_h = st + 160.0
    arm = kit.box('arm', (150, 14, arm_h), (0, 60.0, zb + arm_h / 2), m.silver, bevel=5)
    arm.rotation_euler = (math.radians(-12.0), 0, 0)
    objs.append(arm)
    objs.append(kit.prism('foot', kit.rrect(230, 210, 30, 10, 0, 70.0), zb, zb + 7.0, m.silver, bevel=2.5,
                          axis='Z'))
    return objs, (sw, sh, 0.0, cz, y)


BUILD = {'watch': watch, 'tv': tv, 'handheld': handheld, 'iphone': iphone, 'android': android, 'ipad': ipad,
         'macbook': macbook, 'monitor': monitor}

# Free dimension tuned until the front box has its aspect, with a first guess and a sensible range.
FREE = {'watch': ('band', 36.0, 10.0, 80.0), 'tv': ('stand', 95.0, 20.0, 300.0),
        'handheld': ('pad', 40.0, 20.0, 70.0), 'android': ('w', 73.5, 60.0, 85.0),
        'ipad': ('w', 186.0, 160.0, 210.0), 'monitor': ('stand', 130.0, 40.0, 300.0),
        'macbook': ('camz', 300.0, 0.0, 1500.0)}
