# Shared Blender helpers: geometry from primitives, materials, camera, lights, projection.
# Units are metres in Blender; model code works in millimetres through mm().
import math
import bmesh
import bpy
from bpy_extras.object_utils import world_to_camera_view
from mathutils import Matrix, Vector


def mm(v):
    return v * 0.001


def reset():
    for ob in list(bpy.data.objects):
        bpy.data.objects.remove(ob, do_unlink=True)
    for coll in (bpy.data.meshes, bpy.data.materials, bpy.data.lights, bpy.data.cameras,
                 bpy.data.node_groups, bpy.data.images, bpy.data.curves):
        for block in list(coll):
            coll.remove(block)


def link(ob):
    bpy.context.scene.collection.objects.link(ob)
    return ob


# ---------- materials

def principled(name, color, rough=0.4, metal=0.0, spec=0.5, aniso=0.0, coat=0.0, emit=None, emit_strength=0.0,
               sss=0.0, sss_color=None):
    m = bpy.data.materials.new(name)
    m.use_nodes = True
    b = m.node_tree.nodes['Principled BSDF']
    b.inputs['Base Color'].default_value = (*color, 1)
    b.inputs['Roughness'].default_value = rough
    b.inputs['Metallic'].default_value = metal
    b.inputs['Specular'].default_value = spec
    b.inputs['Anisotropic'].default_value = aniso
    b.inputs['Clearcoat'].default_value = coat
    b.inputs['Clearcoat Roughness'].default_value = 0.03
    if sss:
        b.inputs['Subsurface'].default_value = sss
        b.inputs['Subsurface Color'].default_value = (*(sss_color or color), 1)
        b.inputs['Subsurface Radius'].default_value = (mm(3.0), mm(1.2), mm(0.8))
    if emit:
        b.inputs['Emission'].default_value = (*emit, 1)
        b.inputs['Emission Strength'].default_value = emit_strength
    return m


def single_shader(name, shader):
    """A material whose surface is one shader node of type shader, returned with that node."""
    m = bpy.data.materials.new(name)
    m.use_nodes = True
    nt = m.node_tree
    for n in list(nt.nodes):
        nt.nodes.remove(n)
    out = nt.nodes.new('ShaderNodeOutputMaterial')
    node = nt.nodes.new(shader)
    nt.links.new(node.outputs[0], out.inputs['Surface'])
    return m, node


def holdout(name='screen'):
    return single_shader(name, 'ShaderNodeHoldout')[0]


def emission(name, color, strength):
    m, e = single_shader(name, 'ShaderNodeEmission')
    e.inputs['Color'].default_value = (*color, 1)
    e.inputs['Strength'].default_value = strength
    return m


def brushed(name, color, rough=0.34):
    """Bead-blasted aluminium: an even, isotropic metal. A streak texture and anisotropy read as grain at the
    sample counts a full run can afford, so neither is used."""
    return principled(name, color, rough=rough, metal=1.0)


def glass_black(name='glass'):
    return principled(name, (0.004, 0.004, 0.005), rough=0.06, spec=0.6, coat=1.0)


def flag_glass(mat, lights):
    """Keeps the lights out of the mirror of a glossy material, as black flags would in a studio: where the
    reflected view ray points into one of the lights (its square's corners plus a soft margin, seen from the shaded
    point), the material's specular and coat fade to nothing. Turned devices otherwise show a grey sheet of fill
    light over the whole black glass."""
    nt = mat.node_tree
    b = nt.nodes['Principled BSDF']
    tc = nt.nodes.new('ShaderNodeTexCoord')
    geo = nt.nodes.new('ShaderNodeNewGeometry')

    def fn(op, a, c=None):
        n = nt.nodes.new('ShaderNodeMath')
        n.operation = op
        for i, v in enumerate((a, c)):
            if v is None:
                continue
            if isinstance(v, (int, float)):
                n.inputs[i].default_value = v
            else:
                nt.links.new(v, n.inputs[i])
        return n.outputs[0]

    def vfn(op, a, c=None):
        n = nt.nodes.new('ShaderNodeVectorMath')
        n.operation = op
        nt.links.new(a, n.inputs[0])
        if c is not None:
            nt.links.new(c, n.inputs[1])
        return n.outputs['Value' if op in ('DOT_PRODUCT', 'LENGTH') else 'Vector']

    covered = None
    for ob in lights:
        pos = nt.nodes.new('ShaderNodeCombineXYZ')
        for i, c in enumerate(ob.location):
            pos.inputs[i].default_value = c
        d = vfn('SUBTRACT', pos.outputs[0], geo.outputs['Position'])
        dot = vfn('DOT_PRODUCT', tc.outputs['Reflection'], vfn('NORMALIZE', d))
        cos = fn('MINIMUM', fn('MAXIMUM', dot, -1.0), 1.0)
        off = fn('ARCCOSINE', cos)
        # Angular radius of the light's square (to its corners) from this point.
        r = 0.72 * max(ob.data.size, ob.data.size_y)
        edge = fn('ARCTANGENT', fn('DIVIDE', r, vfn('LENGTH', d)))
        mr = nt.nodes.new('ShaderNodeMapRange')
        mr.interpolation_type = 'SMOOTHSTEP'
        nt.links.new(off, mr.inputs['Value'])
        nt.links.new(fn('ADD', edge, 0.04), mr.inputs['From Min'])
        nt.links.new(fn('ADD', edge, 0.17), mr.inputs['From Max'])
        mr.inputs['To Min'].default_value = 1.0
        mr.inputs['To Max'].default_value = 0.0
        hit = mr.outputs['Result']
        covered = hit if covered is None else fn('MAXIMUM', covered, hit)
    keep = fn('SUBTRACT', 1.0, covered)
    for name in ('Specular', 'Clearcoat'):
        nt.links.new(fn('MULTIPLY', keep, b.inputs[name].default_value), b.inputs[name])


# ---------- geometry

def rrect(w, h, r, seg=10, cx=0.0, cy=0.0, corners=(1, 1, 1, 1)):
    """Outline of a rounded rectangle, counter-clockwise, corners BL, BR, TR, TL (1 = rounded)."""
    r = min(r, w / 2 - 1e-6, h / 2 - 1e-6)
    pts = []
    centres = [(-w / 2 + r, -h / 2 + r, 180), (w / 2 - r, -h / 2 + r, 270),
               (w / 2 - r, h / 2 - r, 0), (-w / 2 + r, h / 2 - r, 90)]
    sharp = [(-w / 2, -h / 2), (w / 2, -h / 2), (w / 2, h / 2), (-w / 2, h / 2)]
    for (ox, oy, a0), rounded, sp in zip(centres, corners, sharp):
        if rounded and r > 0:
            for i in range(seg + 1):
                a = math.radians(a0 + 90 * i / seg)
                pts.append((cx + ox + r * math.cos(a), cy + oy + r * math.sin(a)))
        else:
            pts.append((cx + sp[0], cy + sp[1]))
    return pts


def prism(name, outline, z0, z1, mat, bevel=0.0, bseg=3, axis='Y', smooth=True):
    """Extrudes a 2D outline (millimetres) between z0 and z1 along the axis; 'Y' makes an upright panel
    whose outline lies in XZ (facing -Y), 'Z' a plate lying in XY."""
    bm = bmesh.new()
    def P(u, v, t):
        return (mm(u), mm(t), mm(v)) if axis == 'Y' else (mm(u), mm(v), mm(t))
    front = [bm.verts.new(P(u, v, z0)) for u, v in outline]
    back = [bm.verts.new(P(u, v, z1)) for u, v in outline]
    caps = [bm.faces.new(front), bm.faces.new(list(reversed(back)))]
    n = len(outline)
    for i in range(n):
        j = (i + 1) % n
        bm.faces.new((front[i], front[j], back[j], back[i]))
    bmesh.ops.recalc_face_normals(bm, faces=bm.faces)
    ncap = [f.index for f in caps]
    me = bpy.data.meshes.new(name)
    bm.to_mesh(me)
    bm.free()
    ob = link(bpy.data.objects.new(name, me))
    me.materials.append(mat)
    finish(ob, bevel, bseg, smooth)
    # The flat faces are shaded flat: smooth normals interpolated over a big fan of triangles show as light
    # wedges (the console's bezel) and differ between the two sides of a mirrored device.
    for i in ncap:
        me.polygons[i].use_smooth = False
    return ob


def finish(ob, bevel=0.0, bseg=3, smooth=True, angle=40):
    me = ob.data
    if smooth:
        for p in me.polygons:
            p.use_smooth = True
        me.use_auto_smooth = True
        me.auto_smooth_angle = math.radians(angle)
    if bevel > 0:
        md = ob.modifiers.new('bevel', 'BEVEL')
        md.width = mm(bevel)
        md.segments = bseg
        md.limit_method = 'ANGLE'
        md.angle_limit = math.radians(angle)
        md.harden_normals = False
        md.use_clamp_overlap = True


def flat(name, outline, y, mat, axis='Y'):
    """A single flat face (no thickness) at depth y."""
    bm = bmesh.new()
    vs = [bm.verts.new((mm(u), mm(y), mm(v)) if axis == 'Y' else (mm(u), mm(v), mm(y))) for u, v in outline]
    bm.faces.new(vs)
    me = bpy.data.meshes.new(name)
    bm.to_mesh(me)
    bm.free()
    ob = link(bpy.data.objects.new(name, me))
    me.materials.append(mat)
    return ob


def cylinder(name, r, depth, loc, mat, rot=(0, 0, 0), verts=48, bevel=0.0, r2=None):
    bm = bmesh.new()
    bmesh.ops.create_cone(bm, cap_ends=True, segments=verts, radius1=mm(r), radius2=mm(r if r2 is None else r2),
                          depth=mm(depth))
    me = bpy.data.meshes.new(name)
    bm.to_mesh(me)
    bm.free()
    ob = link(bpy.data.objects.new(name, me))
    me.materials.append(mat)
    ob.location = tuple(mm(c) for c in loc)
    ob.rotation_euler = tuple(math.radians(a) for a in rot)
    finish(ob, bevel, 3, True, 35)
    return ob


def box(name, size, loc, mat, bevel=0.0, rot=(0, 0, 0), bseg=3):
    bm = bmesh.new()
    bmesh.ops.create_cube(bm, size=1.0)
    bmesh.ops.scale(bm, vec=Vector([mm(s) for s in size]), verts=bm.verts)
    me = bpy.data.meshes.new(name)
    bm.to_mesh(me)
    bm.free()
    ob = link(bpy.data.objects.new(name, me))
    me.materials.append(mat)
    ob.location = tuple(mm(c) for c in loc)
    ob.rotation_euler = tuple(math.radians(a) for a in rot)
    finish(ob, bevel, bseg, True, 35)
    return ob


def boxes(name, items, mat, bevel=0.0):
    """Many boxes in one mesh: items of (size, loc)."""
    bm = bmesh.new()
    for size, loc in items:
        m = Matrix.Translation(Vector([mm(c) for c in loc])) @ Matrix.Diagonal(
            Vector([mm(s) for s in size] + [1.0]))
        bmesh.ops.create_cube(bm, size=1.0, matrix=m)
    me = bpy.data.meshes.new(name)
    bm.to_mesh(me)
    bm.free()
    ob = link(bpy.data.objects.new(name, me))
    me.materials.append(mat)
    finish(ob, bevel, 2, True, 35)
    return ob


def sphere(name, r, loc, mat, scale=(1, 1, 1), seg=32):
    bm = bmesh.new()
    bmesh.ops.create_uvsphere(bm, u_segments=seg, v_segments=seg // 2, radius=mm(r))
    me = bpy.data.meshes.new(name)
    bm.to_mesh(me)
    bm.free()
    ob = link(bpy.data.objects.new(name, me))
    me.materials.append(mat)
    ob.location = tuple(mm(c) for c in loc)
    ob.scale = scale
    finish(ob, 0, smooth=True, angle=80)
    return ob


def ring_object(name, bm, rings, mat, closed=False, caps=True):
    """The mesh of rings of vertices in bm, each bridged to the next (the last to the first when closed), the open
    ends capped, as a smooth object of material mat."""
    n = len(rings)
    for i in range(n if closed else n - 1):
        a, b = rings[i], rings[(i + 1) % n]
        for j in range(len(a)):
            k = (j + 1) % len(a)
            bm.faces.new((a[j], a[k], b[k], b[j]))
    if caps and not closed:
        bm.faces.new(rings[0])
        bm.faces.new(list(reversed(rings[-1])))
    bmesh.ops.recalc_face_normals(bm, faces=bm.faces)
    me = bpy.data.meshes.new(name)
    bm.to_mesh(me)
    bm.free()
    ob = link(bpy.data.objects.new(name, me))
    me.materials.append(mat)
    finish(ob, 0, smooth=True, angle=80)
    return ob


def torus(name, R, r, loc, mat, rot=(0, 0, 0), major=64, minor=24, arc=360.0):
    """A torus (or an arc of one, arc degrees, open ends) around its local Z axis."""
    bm = bmesh.new()
    full = arc >= 360
    rings = []
    for i in range(major if full else major + 1):
        a = math.radians(arc * i / major) if not full else 2 * math.pi * i / major
        c, s = math.cos(a), math.sin(a)
        ring = []
        for j in range(minor):
            b = 2 * math.pi * j / minor
            rr = R + r * math.cos(b)
            ring.append(bm.verts.new((mm(rr * c), mm(rr * s), mm(r * math.sin(b)))))
        rings.append(ring)
    ob = ring_object(name, bm, rings, mat, closed=full)
    ob.location = tuple(mm(c) for c in loc)
    ob.rotation_euler = tuple(math.radians(a) for a in rot)
    return ob


def tube(name, pts, r, mat, seg=24, caps=True, radii=None):
    """A round tube along a polyline of points (millimetres), radius r or per point radii."""
    bm = bmesh.new()
    rings = []
    P = [Vector(p) for p in pts]
    for i, p in enumerate(P):
        t = (P[min(i + 1, len(P) - 1)] - P[max(i - 1, 0)]).normalized()
        up = Vector((0, 0, 1)) if abs(t.z) < 0.9 else Vector((1, 0, 0))
        u = t.cross(up).normalized()
        v = t.cross(u).normalized()
        rr = radii[i] if radii else r
        ring = []
        for j in range(seg):
            a = 2 * math.pi * j / seg
            q = p + (u * math.cos(a) + v * math.sin(a)) * rr
            ring.append(bm.verts.new(tuple(mm(c) for c in q)))
        rings.append(ring)
    return ring_object(name, bm, rings, mat, caps=caps)


def parent_all(objs, pivot):
    for ob in objs:
        if ob.parent is None and ob is not pivot:
            ob.parent = pivot


# ---------- camera, light, world, render

def camera(f_px, width, height, dist, cz=0.0, shift_y=0.0, name='cam'):
    cd = bpy.data.cameras.new(name)
    cd.sensor_fit = 'HORIZONTAL'
    cd.sensor_width = 36.0
    cd.lens = f_px * 36.0 / width
    cd.shift_y = shift_y
    cd.clip_start = 0.01
    cd.clip_end = 200.0
    ob = link(bpy.data.objects.new(name, cd))
    ob.location = (0.0, -mm(dist), mm(cz))
    ob.rotation_euler = (math.pi / 2, 0.0, 0.0)
    sc = bpy.context.scene
    sc.camera = ob
    sc.render.resolution_x = width
    sc.render.resolution_y = height
    sc.render.resolution_percentage = 100
    return ob


def area_light(name, loc, target, size, energy, size_y=None, color=(1, 1, 1)):
    ld = bpy.data.lights.new(name, 'AREA')
    ld.shape = 'RECTANGLE'
    ld.size = mm(size)
    ld.size_y = mm(size_y if size_y is not None else size)
    ld.energy = energy
    ld.color = color
    ob = link(bpy.data.objects.new(name, ld))
    ob.location = tuple(mm(c) for c in loc)
    d = Vector(tuple(mm(c) for c in target)) - ob.location
    ob.rotation_euler = d.to_track_quat('-Z', 'Y').to_euler()
    return ob


def studio_world(top=0.9, bottom=0.12, strength=0.6):
    """A soft grey dome, lighter above: it only shows in reflections since the film is transparent."""
    w = bpy.data.worlds.get('World') or bpy.data.worlds.new('World')
    bpy.context.scene.world = w
    w.use_nodes = True
    nt = w.node_tree
    for n in list(nt.nodes):
        nt.nodes.remove(n)
    out = nt.nodes.new('ShaderNodeOutputWorld')
    bg = nt.nodes.new('ShaderNodeBackground')
    tc = nt.nodes.new('ShaderNodeTexCoord')
    sep = nt.nodes.new('ShaderNodeSeparateXYZ')
    ramp = nt.nodes.new('ShaderNodeValToRGB')
    ramp.color_ramp.elements[0].position = 0.35
    ramp.color_ramp.elements[0].color = (bottom, bottom, bottom, 1)
    ramp.color_ramp.elements[1].position = 0.85
    ramp.color_ramp.elements[1].color = (top, top, top, 1)
    mr = nt.nodes.new('ShaderNodeMapRange')
    mr.inputs['From Min'].default_value = -1.0
    mr.inputs['From Max'].default_value = 1.0
    nt.links.new(tc.outputs['Generated'], sep.inputs[0])
    nt.links.new(sep.outputs['Z'], mr.inputs['Value'])
    nt.links.new(mr.outputs['Result'], ramp.inputs['Fac'])
    nt.links.new(ramp.outputs['Color'], bg.inputs['Color'])
    bg.inputs['Strength'].default_value = strength
    nt.links.new(bg.outputs[0], out.inputs['Surface'])
    return w


def flat_world(color, strength):
    w = bpy.data.worlds.get('World') or bpy.data.worlds.new('World')
    bpy.context.scene.world = w
    w.use_nodes = True
    bg = w.node_tree.nodes['Background']
    bg.inputs['Color'].default_value = (*color, 1)
    bg.inputs['Strength'].default_value = strength
    return w


def cycles(samples, transparent=True, threads=1, look='Medium High Contrast', clamp=4.0):
    sc = bpy.context.scene
    sc.render.engine = 'CYCLES'
    sc.cycles.device = 'CPU'
    sc.cycles.samples = samples
    sc.cycles.use_adaptive_sampling = True
    sc.cycles.adaptive_threshold = 0.006
    sc.cycles.adaptive_min_samples = 16
    sc.cycles.use_denoising = False
    sc.cycles.max_bounces = 6
    sc.cycles.glossy_bounces = 3
    sc.cycles.diffuse_bounces = 2
    sc.cycles.transmission_bounces = 4
    sc.cycles.transparent_max_bounces = 4
    sc.cycles.caustics_reflective = False
    sc.cycles.caustics_refractive = False
    sc.cycles.blur_glossy = 1.0
    sc.cycles.sample_clamp_indirect = clamp
    sc.cycles.use_auto_tile = False
    sc.render.film_transparent = transparent
    sc.render.threads_mode = 'FIXED'
    sc.render.threads = threads
    sc.render.image_settings.file_format = 'PNG'
    sc.render.image_settings.color_mode = 'RGBA' if transparent else 'RGB'
    sc.render.image_settings.color_depth = '8'
    sc.render.image_settings.compression = 15
    sc.view_settings.view_transform = 'Filmic'
    sc.view_settings.look = look
    sc.view_settings.exposure = 0.4
    sc.display_settings.display_device = 'sRGB'
    sc.unit_settings.system = 'METRIC'


# ---------- projection

def project(cam, co):
    """World point (metres) to render pixels, origin top left, y down."""
    sc = bpy.context.scene
    v = world_to_camera_view(sc, cam, co)
    return v.x * sc.render.resolution_x, (1.0 - v.y) * sc.render.resolution_y


def projected_bbox(cam, objs):
    dg = bpy.context.evaluated_depsgraph_get()
    xs, ys = [], []
    for ob in objs:
        if ob.type != 'MESH' or ob.hide_render:
            continue
        ev = ob.evaluated_get(dg)
        me = ev.to_mesh()
        mw = ev.matrix_world
        for v in me.vertices:
            x, y = project(cam, mw @ v.co)
            xs.append(x)
            ys.append(y)
        ev.to_mesh_clear()
    return min(xs), min(ys), max(xs), max(ys)
