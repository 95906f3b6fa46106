#!/usr/bin/env python3
"""Writes the slicer-style 3MF fixtures the 3MF tests read: python3 threemf_fixtures.py OUTDIR.

Each package is made here from what the slicers' files look like (element and key names), with
Python's zipfile; none is copied from another program."""
import os
import sys
import zipfile

CORE = "http://schemas.microsoft.com/3dmanufacturing/core/2015/02"
PROD = "http://schemas.microsoft.com/3dmanufacturing/production/2015/06"
MODEL_REL = "http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"
CONTENT_TYPES = ('<?xml version="1.0" encoding="UTF-8"?>\n<Types xmlns="http://schemas.openxmlformats.org/'
                 'package/2006/content-types"><Default Extension="rels" ContentType="application/'
                 'vnd.openxmlformats-package.relationships+xml"/><Default Extension="model" ContentType='
                 '"application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/></Types>')


def rels(target="/3D/3dmodel.model"):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<Relationships xmlns="http://schemas.openxmlformats.org/'
            'package/2006/relationships"><Relationship Target="%s" Id="rel0" Type="%s"/></Relationships>'
            % (target, MODEL_REL))


def cube(size=10.0, x=0.0, paint=None, attr="mmu_segmentation", extra=None):
    """A closed cube; paint(i) gives triangle i's paint text or None, extra(i) more attributes."""
    s = size
    v = [(x, 0, 0), (x + s, 0, 0), (x + s, s, 0), (x, s, 0), (x, 0, s), (x + s, 0, s), (x + s, s, s), (x, s, s)]
    t = [(0, 2, 1), (0, 3, 2), (4, 5, 6), (4, 6, 7), (0, 1, 5), (0, 5, 4),
         (1, 2, 6), (1, 6, 5), (2, 3, 7), (2, 7, 6), (3, 0, 4), (3, 4, 7)]
    out = ["<mesh><vertices>"]
    out += ['<vertex x="%g" y="%g" z="%g"/>' % p for p in v]
    out.append("</vertices><triangles>")
    for i, (a, b, c) in enumerate(t):
        more = ""
        if paint and paint(i):
            more += ' %s="%s"' % (attr, paint(i))
        if extra and extra(i):
            more += " " + extra(i)
        out.append('<triangle v1="%d" v2="%d" v3="%d"%s/>' % (a, b, c, more))
    out.append("</triangles></mesh>")
    return "".join(out)


def model(resources, build, metadata="", unit="millimeter", ns=""):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<model unit="%s" xml:lang="en-US" xmlns="%s" '
            'xmlns:p="%s"%s>%s<resources>%s</resources><build>%s</build></model>'
            % (unit, CORE, PROD, ns, metadata, resources, build))


def meta(name, value):
    return '<metadata name="%s">%s</metadata>' % (name, value)


class Cp437Info(zipfile.ZipInfo):
    """Stores the name in the legacy code page, without the UTF-8 flag, as old zip tools do."""

    def _encodeFilenameFlags(self):
        return self.filename.encode("cp437"), self.flag_bits & ~0x800


def write(path, entries):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, content in entries:
            info = Cp437Info(name) if name.startswith("cp437:") else zipfile.ZipInfo(name)
            if name.startswith("cp437:"):
                info = Cp437Info(name[len("cp437:"):])
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, content)


def bambu(out, application, paint_attr, name):
    """An assembly in a separate object part, a painted cube, plates and filament colours."""
    objects_part = model(
        '<object id="1" type="model">%s</object>' % cube(10) +
        '<object id="2" type="model">%s</object>' % cube(4, 3) +
        '<object id="3" type="model">%s</object>' % cube(2, 20) +
        '<object id="4" type="model">%s</object>' % cube(2, 30) +
        '<object id="5" type="model">%s</object>' % cube(10, 0, lambda i: {0: "4", 1: "8", 2: "0C", 3: "1C"}.get(i),
                                                         paint_attr),
        "")
    comps = "".join('<component p:path="/3D/Objects/object_1.model" objectid="%d" transform="1 0 0 0 1 0 0 0 1 0 0 0"/>'
                    % i for i in (1, 2, 3, 4))
    main = model(
        '<object id="10" p:UUID="00000001-61cb-4c03-9d28-80fed5dfa1dc" type="model"><components>%s</components></object>'
        % comps +
        '<object id="11" type="model"><components><component p:path="/3D/Objects/object_1.model" objectid="5"/>'
        '</components></object>',
        '<item objectid="10" transform="1 0 0 0 1 0 0 0 1 100 100 0" printable="1"/>'
        '<item objectid="11" transform="1 0 0 0 1 0 0 0 1 150 100 0" printable="1"/>',
        meta("Application", application) + meta("BambuStudio:3mfVersion", "1"))
    settings = """<?xml version="1.0" encoding="UTF-8"?>
<config>
  <object id="10">
    <metadata key="name" value="Bracket"/>
    <metadata key="extruder" value="1"/>
    <part id="1" subtype="normal_part"><metadata key="name" value="Body"/><metadata key="extruder" value="2"/></part>
    <part id="2" subtype="negative_part"><metadata key="name" value="Bolt hole"/></part>
    <part id="3" subtype="modifier_part"><metadata key="name" value="Infill modifier"/></part>
    <part id="4" subtype="support_blocker"><metadata key="name" value="Blocker"/></part>
  </object>
  <object id="11">
    <metadata key="name" value="Painted cube"/>
    <metadata key="extruder" value="1"/>
    <part id="5" subtype="normal_part"><metadata key="name" value="Painted cube"/></part>
  </object>
  <plate>
    <metadata key="plater_id" value="1"/>
    <model_instance><metadata key="object_id" value="10"/><metadata key="instance_id" value="0"/></model_instance>
  </plate>
  <plate>
    <metadata key="plater_id" value="2"/>
    <model_instance><metadata key="object_id" value="11"/><metadata key="instance_id" value="0"/></model_instance>
  </plate>
</config>
"""
    # Bambu Studio writes one colour per extruder beside the filaments' own.
    project = ('{\n  "extruder_colour": ["#018001", "#FFFFFF"],\n'
               '  "filament_colour": ["#F2C230", "#2E6FD8", "#D81E05FF", "#000000"],\n'
               '  "filament_type": ["PLA", "PETG", "PLA", "PLA"],\n  "filament_is_mixed": ["0", "0", "0", "1"],\n'
               '  "filament_mixed_components": ["", "", "", "1,3"],\n'
               '  "filament_mixed_sublayer_ratios": ["", "", "", "0.4,0.6"],\n  "printer_model": "X"\n}\n')
    write(os.path.join(out, name), [
        ("[Content_Types].xml", CONTENT_TYPES), ("_rels/.rels", rels()),
        ("3D/3dmodel.model", main), ("3D/Objects/object_1.model", objects_part),
        ("3D/_rels/3dmodel.model.rels", rels("/3D/Objects/object_1.model")),
        ("Metadata/model_settings.config", settings), ("Metadata/project_settings.config", project),
        ("Metadata/plate_1.png", b"\x89PNG\r\n\x1a\n")])


def prusa(out):
    """One mesh of three volumes cut by triangle ranges, painted, with extruder colours."""
    v = []
    t = []
    for k in range(3):
        body = cube(10, 15 * k)
        # Renumber each cube into the one shared mesh.
        import re
        verts = re.findall(r'<vertex [^>]*/>', body)
        tris = re.findall(r'<triangle v1="(\d+)" v2="(\d+)" v3="(\d+)"', body)
        base = len(v)
        v += verts
        for a, b, c in tris:
            paint = ' slic3rpe:mmu_segmentation="8"' if k == 0 and len(t) < 2 else ""
            t.append('<triangle v1="%d" v2="%d" v3="%d"%s/>' % (base + int(a), base + int(b), base + int(c), paint))
    mesh = "<mesh><vertices>%s</vertices><triangles>%s</triangles></mesh>" % ("".join(v), "".join(t))
    main = model('<object id="1" type="model">%s</object>' % mesh, '<item objectid="1" printable="1"/>',
                 meta("slic3rpe:Version3mf", "1") + meta("Application", "PrusaSlicer-2.5.0+linux-x64-GTK3"),
                 ns=' xmlns:slic3rpe="http://schemas.slic3r.org/3mf/2017/06"')
    config = """<?xml version="1.0" encoding="UTF-8"?>
<config>
 <object id="1" instances_count="1">
  <metadata type="object" key="name" value="Three blocks"/>
  <volume firstid="0" lastid="11">
   <metadata type="volume" key="name" value="Left"/>
   <metadata type="volume" key="volume_type" value="ModelPart"/>
   <metadata type="volume" key="extruder" value="1"/>
  </volume>
  <volume firstid="12" lastid="23">
   <metadata type="volume" key="name" value="Middle"/>
   <metadata type="volume" key="volume_type" value="ParameterModifier"/>
   <metadata type="volume" key="modifier" value="1"/>
  </volume>
  <volume firstid="24" lastid="35">
   <metadata type="volume" key="name" value="Right"/>
   <metadata type="volume" key="volume_type" value="ModelPart"/>
   <metadata type="volume" key="extruder" value="2"/>
  </volume>
 </object>
</config>
"""
    slic3r = ("; generated by PrusaSlicer 2.5.0+linux-x64-GTK3 on 2026-12-18 at 01:00:00 UTC\n\n"
              "; extruder_colour = \"\";\"#3A9E4F\"\n; filament_colour = #8E44AD;#FFFFFF\n"
              "; filament_type = PLA;PETG\n; layer_height = 0.2\n")
    write(os.path.join(out, "prusa_ranges.3mf"), [
        ("[Content_Types].xml", CONTENT_TYPES), ("_rels/.rels", rels()), ("3D/3dmodel.model", main),
        ("Metadata/Slic3r_PE_model.config", config), ("Metadata/Slic3r_PE.config", slic3r)])


def production(out):
    """Build items spread over model parts through production paths, colours in each part, and
    part names in the legacy code page and in UTF-8."""
    part_a = model('<colorgroup id="7"><color color="#00A3A3"/></colorgroup>'
                   '<object id="1" type="model" pid="7" pindex="0" name="Teal">%s</object>' % cube(5), "")
    part_b = model('<basematerials id="2"><base name="Sun" displaycolor="#F28C28"/></basematerials>'
                   '<object id="1" type="model" pid="2" pindex="0" name="Orange">%s</object>' % cube(5), "")
    main = model('<object id="9" type="model" name="Pair"><components>'
                 '<component p:path="/3D/Mod%C3%A8le.model" objectid="1"/>'
                 '<component p:path="/3D/Objects/B.model" objectid="1" transform="1 0 0 0 1 0 0 0 1 8 0 0"/>'
                 '</components></object>',
                 '<item objectid="9"/><item p:path="/3D/Objects/b.MODEL" objectid="1" '
                 'transform="1 0 0 0 1 0 0 0 1 0 20 0"/>', unit="centimeter")
    write(os.path.join(out, "production_parts.3mf"), [
        ("_rels/.rels", rels()), ("3D/3dmodel.model", main),
        ("cp437:3D/Mod\u00e8le.model", part_a), ("3D/Objects/B.model", part_b)])


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    bambu(out, "BambuStudio-01.09.00.70", "mmu_segmentation", "bambu_assembly.3mf")
    bambu(out, "OrcaSlicer-2.1.1", "paint_color", "orca_assembly.3mf")
    prusa(out)
    production(out)


if __name__ == "__main__":
    main()
