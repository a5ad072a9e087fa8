#!/usr/bin/env python3
"""Builds the PNG images of the default icon theme (resources/themes/default/).

Most images are drawn here as small SVG documents and rendered to 24 x 24 PNG
files with QSvgRenderer.  A few generic ones (documents, clipboard, undo,
folders, ...) are plain copies from Debian's public-domain Tango icon theme
(package tango-icon-theme, read from /usr/share/icons/Tango/24x24).

The PNG files are committed; run this script only to change or add images:

    python3 resources/themes/tools/make_default_theme.py [--svg-dir DIR] [--only NAME ...]

Needs python3-pyqt5 and python3-pyqt5.qtsvg; the Tango copies also need
tango-icon-theme installed (without it they are left as they are).
"""

import argparse
import math
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.normpath(os.path.join(HERE, '..', 'default'))
TANGO_DIR = '/usr/share/icons/Tango/24x24'
SIZE = 24

# ---------------------------------------------------------------------------
# Colours (the Tango palette)

BUTTER = ('#fce94f', '#edd400', '#c4a000')
ORANGE = ('#fcaf3e', '#f57900', '#ce5c00')
CHOC = ('#e9b96e', '#c17d11', '#8f5902')
GREEN = ('#8ae234', '#73d216', '#4e9a06')
BLUE = ('#729fcf', '#3465a4', '#204a87')
PLUM = ('#ad7fa8', '#75507b', '#5c3566')
RED = ('#ef2929', '#cc0000', '#a40000')
AL = ('#eeeeec', '#d3d7cf', '#babdb6', '#888a85', '#555753', '#2e3436')
INK = AL[5]
GLASS = '#e6eef7'

# ---------------------------------------------------------------------------
# SVG helpers


def svg(*parts):
  return ('<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">'
          + ''.join(parts) + '</svg>')


def g(content, transform=None, opacity=None):
  attrs = ''
  if transform:
    attrs += ' transform="%s"' % transform
  if opacity is not None:
    attrs += ' opacity="%g"' % opacity
  return '<g%s>%s</g>' % (attrs, content)


def style(fill='none', stroke='none', width=1.0, extra=''):
  s = 'fill="%s" stroke="%s"' % (fill, stroke)
  if stroke != 'none':
    s += ' stroke-width="%g" stroke-linejoin="round" stroke-linecap="round"' % width
  return s + (' ' + extra if extra else '')


def path(d, fill='none', stroke='none', width=1.0, extra=''):
  return '<path d="%s" %s/>' % (d, style(fill, stroke, width, extra))


def rect(x, y, w, h, fill='none', stroke='none', width=1.0, rx=0, extra=''):
  return '<rect x="%g" y="%g" width="%g" height="%g" rx="%g" %s/>' % (
    x, y, w, h, rx, style(fill, stroke, width, extra))


def circle(cx, cy, r, fill='none', stroke='none', width=1.0, extra=''):
  return '<circle cx="%g" cy="%g" r="%g" %s/>' % (cx, cy, r, style(fill, stroke, width, extra))


def ellipse(cx, cy, rx, ry, fill='none', stroke='none', width=1.0, extra=''):
  return '<ellipse cx="%g" cy="%g" rx="%g" ry="%g" %s/>' % (cx, cy, rx, ry, style(fill, stroke, width, extra))


def line(x1, y1, x2, y2, stroke=INK, width=1.0, extra=''):
  return '<line x1="%g" y1="%g" x2="%g" y2="%g" %s/>' % (x1, y1, x2, y2, style('none', stroke, width, extra))


def poly(points, fill='none', stroke='none', width=1.0, closed=True, extra=''):
  pts = ' '.join('%g,%g' % p for p in points)
  tag = 'polygon' if closed else 'polyline'
  return '<%s points="%s" %s/>' % (tag, pts, style(fill, stroke, width, extra))


def text(x, y, s, size, fill=INK, weight='bold', anchor='middle', family='DejaVu Sans', extra=''):
  return ('<text x="%g" y="%g" font-family="%s" font-size="%g" font-weight="%s" text-anchor="%s" fill="%s" %s>%s</text>'
          % (x, y, family, size, weight, anchor, fill, extra, s))


DASH = 'stroke-dasharray="2,1.5"'

# ---------------------------------------------------------------------------
# Building blocks


def badge_plus(cx=18, cy=18, r=5):
  return (circle(cx, cy, r, GREEN[1], GREEN[2], 1)
          + line(cx - 2.6, cy, cx + 2.6, cy, 'white', 1.8) + line(cx, cy - 2.6, cx, cy + 2.6, 'white', 1.8))


def badge_minus(cx=18, cy=18, r=5):
  return circle(cx, cy, r, RED[0], RED[2], 1) + line(cx - 2.6, cy, cx + 2.6, cy, 'white', 1.8)


def badge_cross(cx=18, cy=18, r=5):
  d = 2.0
  return (circle(cx, cy, r, RED[0], RED[2], 1)
          + line(cx - d, cy - d, cx + d, cy + d, 'white', 1.7) + line(cx - d, cy + d, cx + d, cy - d, 'white', 1.7))


def star_points(cx, cy, r_out, r_in, n=5, rot=-90):
  pts = []
  for i in range(2 * n):
    r = r_out if i % 2 == 0 else r_in
    a = math.radians(rot + i * 180.0 / n)
    pts.append((round(cx + r * math.cos(a), 2), round(cy + r * math.sin(a), 2)))
  return pts


def badge_star(cx=18, cy=18, r=5.5):
  return poly(star_points(cx, cy, r, r * 0.45), BUTTER[0], BUTTER[2], 1)


def badge_info(cx=18, cy=18, r=5.5):
  return (circle(cx, cy, r, BLUE[1], BLUE[2], 1) + circle(cx, cy - r * 0.5, 0.9, 'white')
          + line(cx, cy - r * 0.1, cx, cy + r * 0.55, 'white', 1.8))


def gear(cx, cy, r, teeth=8, fill=AL[2], stroke=AL[4], hole=True, width=1.0):
  """A cog wheel as one path."""
  pts = []
  ro, ri = r, r * 0.74
  for i in range(teeth):
    a0 = 2 * math.pi * i / teeth
    step = 2 * math.pi / teeth
    for (f, rr) in ((-0.30, ri), (-0.18, ro), (0.18, ro), (0.30, ri)):
      a = a0 + f * step
      pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
  d = 'M' + ' L'.join('%.2f,%.2f' % p for p in pts) + ' Z'
  if hole:
    h = r * 0.33
    d += ' M%.2f,%.2f a%.2f,%.2f 0 1 0 %.2f,0 a%.2f,%.2f 0 1 0 %.2f,0 Z' % (cx - h, cy, h, h, 2 * h, h, h, -2 * h)
  return path(d, fill, stroke, width, 'fill-rule="evenodd"')


def magnifier(cx=9.5, cy=9.5, r=6.5, inner='', handle=6.0, width=1.6):
  a = math.radians(45)
  hx0, hy0 = cx + r * math.cos(a), cy + r * math.sin(a)
  hx1, hy1 = hx0 + handle * math.cos(a), hy0 + handle * math.sin(a)
  return (line(hx0 + 0.4, hy0 + 0.4, hx1, hy1, AL[4], 3.6) + line(hx0 + 0.8, hy0 + 0.8, hx1 - 0.6, hy1 - 0.6, AL[3], 1.2)
          + circle(cx, cy, r, GLASS, INK, width) + inner
          + path('M%g,%g a%g,%g 0 0 1 %g,%g' % (cx - r * 0.62, cy - r * 0.1, r * 0.62, r * 0.62, r * 0.52, -r * 0.52),
                 'none', 'white', 1.0, 'opacity="0.9"'))


def pointer(x, y, s=1.0):
  """Mouse arrow with its tip at (x, y)."""
  pts = [(0, 0), (0, 13), (3.2, 10), (5.4, 14.8), (7.4, 13.9), (5.3, 9.2), (9.4, 9.2)]
  return poly([(x + px * s, y + py * s) for px, py in pts], 'white', INK, 1.0)


def pencil(x0=3, y0=21, length=17, width=4.6, body=BUTTER[0], edge=CHOC[2]):
  """A pencil lying from its tip at (x0, y0) up to the right."""
  a = math.radians(-45)
  ux, uy = math.cos(a), math.sin(a)
  nx, ny = -uy, ux
  hw = width / 2.0

  def pt(t, n):
    return (x0 + ux * t + nx * n, y0 + uy * t + ny * n)
  tip = 4.2
  shaft = [pt(tip, -hw), pt(length - 2.5, -hw), pt(length - 2.5, hw), pt(tip, hw)]
  eraser = [pt(length - 2.5, -hw), pt(length, -hw), pt(length, hw), pt(length - 2.5, hw)]
  cone = [pt(0, 0), pt(tip, -hw), pt(tip, hw)]
  lead = [pt(0, 0), pt(1.6, -hw * 0.38), pt(1.6, hw * 0.38)]
  return (poly(shaft, body, edge, 1) + line(*pt(tip, 0), *pt(length - 2.5, 0), stroke=BUTTER[2], width=0.8)
          + poly(eraser, RED[0], RED[2], 1) + poly(cone, CHOC[0], edge, 1) + poly(lead, INK))


def layer_sheet(dy=0.0, fill=AL[0], stroke=AL[4], content='', width=1.0):
  """One map layer: a flat sheet seen at an angle (corners left, top, right, bottom)."""
  L, T, R, B = (1.5, 14 + dy), (12, 8.5 + dy), (22.5, 14 + dy), (12, 19.5 + dy)
  s = poly([L, T, R, B], fill, stroke, width)
  if content:
    s += g(content, 'matrix(1.05,-0.55,1.05,0.55,1.5,%g)' % (14 + dy))
  return s


def layer_stack(top_content='', top_fill=AL[0], under=(BLUE[0],), dy=0.0):
  s = ''
  n = len(under)
  for i, col in enumerate(under):
    s += layer_sheet(dy + 2.5 * (n - i), col, AL[4])
  return s + layer_sheet(dy, top_fill, AL[4], top_content)


def small_layer(x, y, s=0.55, fill=AL[0], content=''):
  return g(layer_sheet(0, fill, AL[4], content, 1.0 / s), 'translate(%g,%g) scale(%g)' % (x, y, s))


def vector_content():
  # drawn in the 0..10 unit square of a sheet
  return (poly([(1.2, 2), (4.5, 1.2), (7.5, 3.6), (4, 5)], ORANGE[0], ORANGE[2], 0.6)
          + poly([(2, 8.2), (5, 6.5), (8.8, 8.5)], 'none', BLUE[2], 0.7, closed=False)
          + circle(8, 2, 0.8, GREEN[1], GREEN[2], 0.3))


def raster_content():
  cols = [GREEN[0], BLUE[0], GREEN[2], BUTTER[0], CHOC[0], GREEN[1], BLUE[1], CHOC[1], GREEN[0]]
  s = ''
  for i in range(3):
    for j in range(3):
      s += rect(0.4 + i * 3.07, 0.4 + j * 3.07, 3.07, 3.07, cols[i * 3 + j])
  return s


def globe(cx, cy, r, sea=BLUE[0], land=GREEN[1], edge=BLUE[2], grid=True, width=1.0):
  s = circle(cx, cy, r, sea, edge, width)
  # two land masses in unit-radius coordinates, kept inside the disc
  lands = ('M-0.62,-0.5 C-0.3,-0.85 0.15,-0.75 0.12,-0.42 C0.1,-0.12 -0.18,-0.05 -0.28,0.28 '
           'C-0.38,0.62 -0.72,0.35 -0.8,0.02 C-0.84,-0.2 -0.74,-0.36 -0.62,-0.5 Z '
           'M0.25,0.12 C0.52,0.0 0.8,0.18 0.74,0.45 C0.64,0.72 0.36,0.78 0.24,0.56 C0.14,0.4 0.08,0.22 0.25,0.12 Z')
  s += g(path(lands, land), 'translate(%g,%g) scale(%g)' % (cx, cy, r))
  if grid:
    s += ellipse(cx, cy, r * 0.45, r, 'none', edge, 0.6, 'opacity="0.6"')
    s += line(cx - r, cy, cx + r, cy, edge, 0.6, 'opacity="0.6"')
  s += circle(cx, cy, r, 'none', edge, width)
  return s


def table(x, y, w, h, rows=4, cols=3, header=BLUE[0], fill='white', highlight=None, hl_color=BUTTER[0],
          col_highlight=None, col_color=GREEN[0]):
  s = rect(x, y, w, h, fill, AL[4], 1)
  rh = h / float(rows)
  cw = w / float(cols)
  s += rect(x, y, w, rh, header)
  for r in (highlight or []):
    s += rect(x, y + rh * r, w, rh, hl_color)
  if col_highlight is not None:
    s += rect(x + cw * col_highlight, y + rh, cw, h - rh, col_color)
  for i in range(1, rows):
    s += line(x, y + rh * i, x + w, y + rh * i, AL[3], 0.7)
  for j in range(1, cols):
    s += line(x + cw * j, y, x + cw * j, y + h, AL[3], 0.7)
  s += rect(x, y, w, h, 'none', AL[4], 1)
  return s


def arrow(x1, y1, x2, y2, color=BLUE[2], width=1.8, head=3.0):
  a = math.atan2(y2 - y1, x2 - x1)
  bx, by = x2 - head * math.cos(a), y2 - head * math.sin(a)
  nx, ny = -math.sin(a) * head * 0.75, math.cos(a) * head * 0.75
  return (line(x1, y1, bx, by, color, width)
          + poly([(x2, y2), (bx + nx, by + ny), (bx - nx, by - ny)], color, color, 0.8))


def move_arrows(cx, cy, r=5.5, color=INK, width=1.3, head=2.3):
  return (arrow(cx, cy, cx + r, cy, color, width, head) + arrow(cx, cy, cx - r, cy, color, width, head)
          + arrow(cx, cy, cx, cy - r, color, width, head) + arrow(cx, cy, cx, cy + r, color, width, head))


def curved_arrow(cx, cy, r, a0, a1, color=BLUE[2], width=1.6, head=3.0):
  """Arc from angle a0 to a1 (degrees, clockwise on screen when a1 > a0) with a head at a1."""
  p0 = (cx + r * math.cos(math.radians(a0)), cy + r * math.sin(math.radians(a0)))
  p1 = (cx + r * math.cos(math.radians(a1)), cy + r * math.sin(math.radians(a1)))
  large = 1 if abs(a1 - a0) > 180 else 0
  sweep = 1 if a1 > a0 else 0
  s = path('M%.2f,%.2f A%g,%g 0 %d %d %.2f,%.2f' % (p0[0], p0[1], r, r, large, sweep, p1[0], p1[1]), 'none', color, width)
  # tangent direction at the end
  t = math.radians(a1) + (math.pi / 2 if sweep else -math.pi / 2)
  tx, ty = math.cos(t), math.sin(t)
  nx, ny = -ty, tx
  tip = (p1[0] + tx * head * 0.7, p1[1] + ty * head * 0.7)
  b = (p1[0] - tx * head * 0.3, p1[1] - ty * head * 0.3)
  s += poly([tip, (b[0] + nx * head * 0.7, b[1] + ny * head * 0.7), (b[0] - nx * head * 0.7, b[1] - ny * head * 0.7)],
            color, color, 0.6)
  return s


def bubble(x, y, w, h, fill=BUTTER[0], stroke=BUTTER[2], tail_left=True):
  tx = x + 3 if tail_left else x + w - 7
  d = ('M%g,%g h%g a2,2 0 0 1 2,2 v%g a2,2 0 0 1 -2,2 H%g l-3,4 v-4 H%g a2,2 0 0 1 -2,-2 V%g a2,2 0 0 1 2,-2 Z'
       % (x + 2, y, w - 4, h - 4, tx + 4, x + 2, y + 2))
  return path(d, fill, stroke, 1)


def hand(dx=0.0, dy=0.0, s=1.0, fill='#f8e0c0', stroke=INK):
  """An open hand, back view, fingers up."""
  parts = [
    'M8,12 L8,6 a1.5,1.5 0 0 1 3,0 L11,11',
    'M11,11 L11,4 a1.5,1.5 0 0 1 3,0 L14,11',
    'M14,11 L14,5 a1.5,1.5 0 0 1 3,0 L17,11.5',
    'M17,12 L17,8 a1.5,1.5 0 0 1 3,0 L20,15',
  ]
  outline = ('M8,13 L8,6 a1.5,1.5 0 0 1 3,0 L11,4 a1.5,1.5 0 0 1 3,0 L14,5 a1.5,1.5 0 0 1 3,0 L17,8 '
             'a1.5,1.5 0 0 1 3,0 L20,15 C20,19 18,21.5 15,21.5 L12.5,21.5 C10.5,21.5 9.6,20.6 8.6,19.2 '
             'L4.4,13.6 a1.5,1.5 0 0 1 2.2,-2.0 L8,13 Z')
  s_ = path(outline, fill, stroke, 1.1)
  for x in (11, 14, 17):
    s_ += line(x, 7.5 if x != 14 else 6.5, x, 12, AL[4], 0.7)
  return g(s_, 'translate(%g,%g) scale(%g)' % (dx, dy, s))


def floppy(x, y, s=1.0):
  c = (rect(0.5, 0.5, 13, 13, BLUE[1], BLUE[2], 1, 1.2)
       + rect(3, 0.5, 8, 4.5, AL[1], AL[3], 0.8) + rect(8, 1.3, 1.8, 2.8, BLUE[2])
       + rect(2.5, 7.5, 9, 6, 'white', AL[3], 0.8)
       + line(4, 9.5, 10, 9.5, AL[3], 0.7) + line(4, 11.5, 10, 11.5, AL[3], 0.7))
  return g(c, 'translate(%g,%g) scale(%g)' % (x, y, s))


def database(x, y, w=12, h=14, fill=BLUE[0], stroke=BLUE[2], band=None):
  ry = w * 0.22
  s = path('M%g,%g v%g a%g,%g 0 0 0 %g,0 v%g' % (x, y + ry, h - 2 * ry, w / 2.0, ry, w, -(h - 2 * ry)),
           fill, stroke, 1)
  if band:
    s += path('M%g,%g a%g,%g 0 0 0 %g,0' % (x, y + h * 0.5, w / 2.0, ry, w), 'none', band, 1.4)
  s += ellipse(x + w / 2.0, y + ry, w / 2.0, ry, AL[0] if fill != AL[2] else AL[0], stroke, 1)
  return s


def eye(cx, cy, open_=True):
  s = path('M%g,%g Q%g,%g %g,%g Q%g,%g %g,%g Z' % (cx - 9, cy, cx, cy - 8, cx + 9, cy, cx, cy + 8, cx - 9, cy),
           'white', INK, 1.1)
  s += circle(cx, cy, 3.3, BLUE[1], BLUE[2], 0.8) + circle(cx, cy, 1.4, INK) + circle(cx - 1, cy - 1.2, 0.6, 'white')
  if not open_:
    s = g(s, opacity=0.55) + line(cx - 8, cy + 7, cx + 8, cy - 7, RED[1], 2.2)
  return s


def label_text(x, y, size=8.5, fill=INK, s='abc'):
  return text(x, y, s, size, fill)


def histogram(x, y, heights, w=2.2, gap=0.5, color=BLUE[1], edge=BLUE[2]):
  s = ''
  for i, h in enumerate(heights):
    s += rect(x + i * (w + gap), y - h, w, h, color, edge, 0.6)
  return s


def overview_frame(x, y, w, h):
  return (rect(x, y, w, h, 'white', AL[4], 1) + rect(x + 1, y + 1, w - 2, h - 2, GREEN[0])
          + path('M%g,%g l%g,%g l%g,%g l%g,%g' % (x + 1, y + h - 3, w * 0.3, -h * 0.35, w * 0.25, h * 0.2, w * 0.35, -h * 0.3),
                 'none', BLUE[1], 1)
          + rect(x + w * 0.35, y + h * 0.3, w * 0.35, h * 0.35, 'none', RED[1], 1.2))


def page(x, y, w, h, fold=3.5):
  return path('M%g,%g h%g l%g,%g v%g h%g Z' % (x, y, w - fold, fold, fold, h - fold, -w), 'white', AL[4], 1) + \
    path('M%g,%g v%g h%g' % (x + w - fold, y, fold, fold), AL[1], AL[4], 0.8)


def map_thumb(x, y, w, h):
  return (rect(x, y, w, h, BLUE[0], BLUE[2], 0.8)
          + path('M%g,%g c%g,%g %g,%g %g,%g v%g h%g Z' % (x, y + h * 0.45, w * 0.3, -h * 0.3, w * 0.6, h * 0.2, w, -h * 0.1,
                                                        h * 0.65, -w), GREEN[1], 'none')
          + rect(x, y, w, h, 'none', BLUE[2], 0.8))


def tree_glyph(sign):
  s = (line(7.5, 7, 7.5, 19.5, AL[3], 1) + line(7.5, 13, 11, 13, AL[3], 1) + line(7.5, 19.5, 11, 19.5, AL[3], 1)
       + rect(11, 10.5, 10, 5, AL[0], AL[4], 1) + rect(11, 17, 10, 5, AL[0], AL[4], 1)
       + rect(2.5, 1.5, 10, 5.5, BLUE[0], BLUE[2], 1))
  s += rect(5, 7, 5, 5, 'white', INK, 0.9) if False else ''
  # expand / collapse box on the root
  s += rect(15, 2, 7, 7, 'white', INK, 1)
  s += line(16.6, 5.5, 20.4, 5.5, INK, 1.3)
  if sign == '+':
    s += line(18.5, 3.6, 18.5, 7.4, INK, 1.3)
  return s


def puzzle(fill=GREEN[1], stroke=GREEN[2]):
  d = ('M4,8 H8 a2.5,2.5 0 1 1 5,0 H17 V12 a2.5,2.5 0 1 1 0,5 V21 H13 a2.5,2.5 0 1 0 -5,0 H4 V17 '
       'a2.5,2.5 0 1 0 0,-5 Z')
  return path(d, fill, stroke, 1.1)


def selected_poly(points=((4, 6), (14, 3), (19, 10), (12, 17), (4, 14))):
  return poly(points, BUTTER[0], BUTTER[2], 1.1)


def feature_poly(points=((3, 8), (12, 3), (20, 8), (17, 19), (6, 18)), fill=ORANGE[0], stroke=ORANGE[2]):
  return poly(points, fill, stroke, 1.1)


def pie(cx, cy, r):
  def pt(a):
    return cx + r * math.cos(math.radians(a)), cy + r * math.sin(math.radians(a))
  s = ''
  for a0, a1, col in ((-90, 30, BLUE[1]), (30, 150, GREEN[1]), (150, 270, ORANGE[1])):
    p0, p1 = pt(a0), pt(a1)
    s += path('M%g,%g L%.2f,%.2f A%g,%g 0 0 1 %.2f,%.2f Z' % (cx, cy, p0[0], p0[1], r, r, p1[0], p1[1]), col, 'white', 0.8)
  return s + circle(cx, cy, r, 'none', INK, 0.8)


# ---------------------------------------------------------------------------
# The images drawn here: name -> SVG document

DRAWN = {}


def icon(name):
  def deco(fn):
    DRAWN[name] = fn
    return fn
  return deco


# --- navigation ------------------------------------------------------------

@icon('mActionPan.png')
def _():
  return svg(hand(-1, 0))


@icon('mActionPanToSelected.png')
def _():
  return svg(selected_poly(((1, 3), (9, 1.5), (11, 8), (4, 11))), hand(3, 2.5, 0.88))


@icon('mActionZoomIn.png')
def _():
  return svg(magnifier(inner=line(6.2, 9.5, 12.8, 9.5, BLUE[2], 2) + line(9.5, 6.2, 9.5, 12.8, BLUE[2], 2)))


@icon('mActionZoomOut.png')
def _():
  return svg(magnifier(inner=line(6.2, 9.5, 12.8, 9.5, BLUE[2], 2)))


@icon('mActionZoomActual.png')
def _():
  return svg(magnifier(inner=line(6.6, 7, 6.6, 12.2, BLUE[2], 1.7) + line(12.4, 7, 12.4, 12.2, BLUE[2], 1.7)
                        + circle(9.5, 8.2, 0.95, BLUE[2]) + circle(9.5, 11.2, 0.95, BLUE[2])))


@icon('mActionZoomFullExtent.png')
def _():
  return svg(magnifier(inner=globe(9.5, 9.5, 4.6, width=0.6)))


@icon('mActionZoomToLayer.png')
def _():
  return svg(g(layer_stack(vector_content(), dy=2), 'translate(0,1)'), magnifier(8.5, 7.5, 5.5, handle=5, width=1.4))


@icon('mActionZoomToSelected.png')
def _():
  return svg(magnifier(inner=poly([(6.5, 8), (10, 6), (12.8, 9), (10.5, 12.8), (7, 12)], BUTTER[0], BUTTER[2], 0.9)))


@icon('mActionZoomLast.png')
def _():
  return svg(magnifier(inner=arrow(13, 9.5, 5.8, 9.5, BLUE[2], 1.8, 3.2)))


@icon('mActionZoomNext.png')
def _():
  return svg(magnifier(inner=arrow(6, 9.5, 13.2, 9.5, BLUE[2], 1.8, 3.2)))


@icon('mActionDraw.png')
def _():
  return svg(curved_arrow(12, 12, 7.5, -60, 200, GREEN[2], 2.6, 5.5))


# --- selection and identify ------------------------------------------------

@icon('mActionSelect.png')
def _():
  return svg(selected_poly(((2, 5), (13, 2), (18, 9), (11, 15), (2, 13))), pointer(10, 8, 0.95))


@icon('mActionSelectRectangle.png')
def _():
  return svg(rect(2.5, 3.5, 17, 12, '#fdf4a8', INK, 1, 0, DASH), pointer(13, 10.5, 0.85))


@icon('mActionSelectPolygon.png')
def _():
  return svg(poly([(2.5, 6), (12, 2.5), (20, 7), (15, 16), (4, 14)], '#fdf4a8', INK, 1, extra=DASH), pointer(13, 10.5, 0.85))


@icon('mActionSelectFreehand.png')
def _():
  return svg(path('M3,9 C2,3 10,1 14,3 C19,5 21,9 18,13 C15,17 13,12 9,15 C5,18 4,13 3,9 Z', '#fdf4a8', INK, 1, DASH),
             pointer(13, 10.5, 0.85))


@icon('mActionSelectRadius.png')
def _():
  return svg(circle(10, 10, 8, '#fdf4a8', INK, 1, DASH), line(10, 10, 17, 6.2, RED[1], 1.2), circle(10, 10, 1.3, RED[1]),
             pointer(13, 11, 0.85))


@icon('mActionDeselectAll.png')
def _():
  return svg(layer_stack(top_fill=BUTTER[0], under=(BUTTER[0],), dy=-2), badge_cross(17.5, 17.5))


@icon('mActionIdentify.png')
def _():
  return svg(pointer(3, 2, 1.05), badge_info(16.5, 16.5, 6))


@icon('mAction.png')
def _():
  return svg(gear(11, 11, 8.5, 9, AL[1], AL[4], True),
             poly([(17, 10), (13.5, 16.5), (16.5, 16.5), (14.5, 23), (21, 14.5), (17.8, 14.5), (20.5, 10)],
                  BUTTER[0], ORANGE[2], 0.9))


# --- measuring ---------------------------------------------------------------

def ruler(cx=12, cy=12, length=22, w=7, angle=-45):
  s = rect(-length / 2.0, -w / 2.0, length, w, CHOC[0], CHOC[2], 1, 0.8)
  for i in range(1, 10):
    x = -length / 2.0 + i * length / 10.0
    tl = 3 if i % 5 == 0 else 1.8
    s += line(x, -w / 2.0, x, -w / 2.0 + tl, CHOC[2], 0.8)
  return g(s, 'translate(%g,%g) rotate(%g)' % (cx, cy, angle))


@icon('mActionMeasure.png')
def _():
  return svg(ruler())


@icon('mActionMeasureArea.png')
def _():
  return svg(poly([(2, 3), (14, 1.5), (22, 7), (19, 15), (4, 13)], GREEN[0], GREEN[2], 1),
             ruler(12, 18.5, 21, 5.5, 0))


@icon('mActionMeasureAngle.png')
def _():
  return svg(line(3, 20, 21, 20, INK, 1.8), line(3, 20, 16, 4, INK, 1.8),
             path('M12,20 A9,9 0 0 0 8.7,13', 'none', RED[1], 1.6), circle(3, 20, 1.5, RED[1]))


# --- decorations ---------------------------------------------------------------

@icon('plugins/copyright_label.png')
def _():
  return svg(rect(1.5, 5.5, 21, 13, 'white', AL[4], 1, 2), circle(8, 12, 4.3, 'none', INK, 1.3),
             path('M9.9,10.4 A2.4,2.4 0 1 0 9.9,13.6', 'none', INK, 1.3),
             line(14, 10, 20, 10, AL[3], 1.2), line(14, 13.5, 19, 13.5, AL[3], 1.2))


@icon('plugins/north_arrow.png')
def _():
  return svg(poly([(12, 10), (17.5, 23), (12, 19.5)], INK, INK, 0.8), poly([(12, 10), (6.5, 23), (12, 19.5)], 'white', INK, 0.8),
             '<path d="M8.5,8 V1.5 L15.5,7.5 V1" fill="none" stroke="%s" stroke-width="1.6" stroke-linecap="square"/>' % INK)


@icon('plugins/scale_bar.png')
def _():
  s = ''
  for i in range(4):
    s += rect(2 + i * 5, 11, 5, 3.5, INK if i % 2 == 0 else 'white', INK, 0.8)
  for i in range(5):
    s += line(2 + i * 5, 8.5, 2 + i * 5, 11, INK, 0.8)
  return svg(rect(0.5, 6, 23, 12, 'white', AL[2], 1, 1.5), s, rect(2, 11, 20, 3.5, 'none', INK, 0.9))


# --- map tips, bookmarks --------------------------------------------------------

@icon('mActionMapTips.png')
def _():
  return svg(bubble(1.5, 1.5, 19, 12), line(5, 5.5, 16, 5.5, CHOC[2], 1.2), line(5, 8.5, 13, 8.5, CHOC[2], 1.2),
             pointer(12, 10, 0.9))


@icon('mActionShowBookmarks.png')
def _():
  s = page(3.5, 1.5, 16, 21)
  for i, y in enumerate((6, 11, 16)):
    s += path('M6,%g h3 v5 l-1.5,-1.4 l-1.5,1.4 Z' % (y - 1), BLUE[1], BLUE[2], 0.7)
    s += line(11, y + 1, 16.5, y + 1, AL[3], 1.2)
  return svg(s)


# --- editing -------------------------------------------------------------------

@icon('mActionToggleEditing.png')
def _():
  return svg(pencil(2.5, 21.5, 20, 5.2))


@icon('mActionSaveEdits.png')
def _():
  return svg(floppy(1, 1, 1.15), pencil(9, 22.5, 14, 4.2))


@icon('mActionAddFeature.png')
def _():
  return svg(pencil(2.5, 21.5, 17, 4.8), badge_plus(18, 6, 4.8))


@icon('mActionCapturePoint.png')
def _():
  return svg(circle(8, 14, 5, ORANGE[1], ORANGE[2], 1.2), circle(6.6, 12.6, 1.4, '#ffd6a0'), badge_plus(18, 6, 4.8))


@icon('mActionCaptureLine.png')
def _():
  pts = [(2.5, 20), (7, 11), (13, 16), (18, 12.5)]
  s = poly(pts, 'none', BLUE[1], 2.2, closed=False)
  for p in pts:
    s += rect(p[0] - 1.3, p[1] - 1.3, 2.6, 2.6, 'white', BLUE[2], 0.8)
  return svg(s, badge_plus(18, 6, 4.8))


@icon('mActionCapturePolygon.png')
def _():
  pts = [(2.5, 13), (9, 8), (16, 12), (15, 21), (4, 21)]
  s = poly(pts, ORANGE[0], ORANGE[2], 1.2)
  for p in pts:
    s += rect(p[0] - 1.3, p[1] - 1.3, 2.6, 2.6, 'white', ORANGE[2], 0.8)
  return svg(s, badge_plus(18, 6, 4.8))


@icon('mActionMoveFeature.png')
def _():
  return svg(feature_poly(((2, 7), (11, 2.5), (17, 7), (14, 15), (4, 14))), move_arrows(15.5, 15.5, 7, INK, 1.5, 3))


@icon('mActionNodeTool.png')
def _():
  pts = [(3, 9), (12, 3), (21, 9), (17, 20), (6, 20)]
  s = poly(pts, '#fde0bf', ORANGE[2], 1.1)
  for i, p in enumerate(pts):
    col = RED[1] if i == 2 else 'white'
    s += rect(p[0] - 1.8, p[1] - 1.8, 3.6, 3.6, col, RED[2], 1)
  return svg(s)


@icon('mActionSimplify.png')
def _():
  wiggly = [(2, 18), (4, 14), (6, 16), (8, 11), (10, 13), (12, 8), (14, 10), (16, 6), (18, 8), (21, 4)]
  return svg(poly(wiggly, 'none', AL[3], 1.2, closed=False, extra=DASH),
             poly([(2, 18), (12, 8), (21, 4)], 'none', BLUE[1], 2.2, closed=False),
             *[rect(x - 1.4, y - 1.4, 2.8, 2.8, 'white', BLUE[2], 0.9) for x, y in ((2, 18), (12, 8), (21, 4))])


RING_POLY = 'M2,7 L12,2 L21,7 L19,20 L5,21 Z M8.5,9 L14.5,9 L15,14.5 L9,15.5 Z'


@icon('mActionAddRing.png')
def _():
  return svg(path(RING_POLY, ORANGE[0], ORANGE[2], 1.1, 'fill-rule="evenodd"'), badge_plus(18, 18, 4.8))


@icon('mActionDeleteRing.png')
def _():
  return svg(path(RING_POLY, ORANGE[0], ORANGE[2], 1.1, 'fill-rule="evenodd"'), badge_cross(18, 18, 4.8))


@icon('mActionAddPart.png')
def _():
  return svg(feature_poly(((2, 4), (10, 2), (12, 10), (3, 12))),
             poly([(10, 13), (17, 9.5), (21, 13), (16, 20)], '#fde0bf', ORANGE[2], 1.1, extra=DASH),
             badge_plus(6.5, 17.5, 4.8))


@icon('mActionDeletePart.png')
def _():
  return svg(feature_poly(((2, 4), (10, 2), (12, 10), (3, 12))),
             feature_poly(((10, 13), (17, 9.5), (21, 13), (16, 20))), badge_cross(6.5, 17.5, 4.8))


@icon('mActionReshape.png')
def _():
  return svg(poly([(3, 10), (11, 3), (20, 7), (20, 18), (5, 20)], ORANGE[0], ORANGE[2], 1.1),
             path('M11,3 C16,10 10,12 20,18', 'none', RED[1], 1.8, 'stroke-dasharray="2.5,1.5"'),
             circle(11, 3, 1.6, RED[1]), circle(20, 18, 1.6, RED[1]))


@icon('mActionOffsetCurve.png')
def _():
  return svg(path('M2,15 C7,6 12,19 21,9', 'none', BLUE[1], 2.2),
             path('M3,21 C8,12 13,25 22,15', 'none', BLUE[2], 1.3, DASH),
             arrow(9.5, 12, 9.5, 19, RED[1], 1.2, 2.5))


@icon('mActionSplitFeatures.png')
def _():
  return svg(poly([(2, 8), (9, 3), (12.5, 3.8), (9.5, 21), (3, 19)], ORANGE[0], ORANGE[2], 1.1),
             poly([(14, 4.2), (21, 7), (20, 19), (11, 21)], ORANGE[0], ORANGE[2], 1.1),
             line(15, 1, 9, 23, RED[1], 1.6, DASH))


@icon('mActionMergeFeatures.png')
def _():
  return svg(poly([(2, 6), (12, 3), (21, 7), (19, 19), (10, 21), (3, 16)], BUTTER[0], BUTTER[2], 1.1),
             line(12, 3, 10, 21, BUTTER[2], 1.1, DASH),
             arrow(4.5, 11.5, 9.5, 11.5, BLUE[2], 1.4, 2.6), arrow(17.5, 11.5, 12.5, 11.5, BLUE[2], 1.4, 2.6))


@icon('mActionMergeFeatureAttributes.png')
def _():
  return svg(table(1.5, 1.5, 13, 10, 3, 3, highlight=(1, 2)), arrow(8, 12.5, 8, 16.5, BLUE[2], 1.4, 2.6),
             table(8.5, 16, 14, 6.5, 2, 3, highlight=(1,)))


@icon('mActionDeleteSelected.png')
def _():
  return svg(selected_poly(((2, 6), (12, 2), (19, 7), (15, 15), (4, 15))), badge_cross(17.5, 17.5, 5.2))


@icon('mActionRotatePointSymbols.png')
def _():
  return svg(curved_arrow(12, 12, 9, -160, 110, BLUE[2], 1.6, 4),
             g(poly([(0, -6), (4, 4), (0, 2), (-4, 4)], ORANGE[1], ORANGE[2], 1), 'translate(12,12.5) rotate(35)'))


# --- labels and annotations -------------------------------------------------

def tag(x=1.5, y=4, w=21, h=12):
  return path('M%g,%g h%g l4,%g l-4,%g h%g Z' % (x, y, w - 4, h / 2.0, h / 2.0, -(w - 4)), BUTTER[0], BUTTER[2], 1)


@icon('mActionLabeling.png')
def _():
  return svg(tag(1.5, 6, 21, 12), circle(18.3, 12, 1.2, 'white', BUTTER[2], 0.8), label_text(9.5, 14.8, 8.5))


@icon('mActionMoveLabel.png')
def _():
  return svg(label_text(9, 8.5, 8.5), move_arrows(15.5, 16.5, 6, BLUE[2], 1.4, 2.8))


@icon('mActionRotateLabel.png')
def _():
  return svg(g(label_text(0, 3, 8.5), 'translate(11,11) rotate(-30)'), curved_arrow(12, 12, 10, 20, 110, BLUE[2], 1.5, 3.5))


@icon('mActionChangeLabelProperties.png')
def _():
  return svg(label_text(9, 9.5, 8.5), line(2, 11.5, 16, 11.5, INK, 1), pencil(9.5, 22.5, 13.5, 4.2))


@icon('mActionTextAnnotation.png')
def _():
  return svg(bubble(1.5, 2, 21, 15, 'white', AL[4]), line(5, 6.5, 19, 6.5, INK, 1.3), line(5, 9.5, 19, 9.5, INK, 1.3),
             line(5, 12.5, 14, 12.5, INK, 1.3))


@icon('mActionFormAnnotation.png')
def _():
  return svg(bubble(1.5, 2, 21, 15, 'white', AL[4]), rect(4.5, 5, 15, 3.5, AL[0], AL[3], 0.8),
             rect(4.5, 10, 15, 3.5, AL[0], AL[3], 0.8), line(6, 6.75, 11, 6.75, BLUE[2], 1), line(6, 11.75, 9, 11.75, BLUE[2], 1))


@icon('mActionAnnotation.png')
def _():
  return svg(bubble(1.5, 1.5, 16, 11, 'white', AL[4]), line(4.5, 5.5, 14.5, 5.5, INK, 1.1),
             line(4.5, 8.5, 11, 8.5, INK, 1.1), move_arrows(16.5, 16.5, 6, BLUE[2], 1.4, 2.8))


# --- layers --------------------------------------------------------------------

@icon('mIconLayer.png')
def _():
  return svg(layer_stack(dy=-1.5))


@icon('mIconPointLayer.png')
def _():
  return svg(*[circle(x, y, 3, GREEN[1], GREEN[2], 1) for x, y in ((6, 7), (17, 5.5), (11.5, 13.5), (5, 18.5), (18.5, 17.5))])


@icon('mIconLineLayer.png')
def _():
  return svg(poly([(2, 19), (7, 8), (13, 14), (21, 4)], 'none', BLUE[1], 2.6, closed=False),
             poly([(5, 22), (12, 19.5), (21, 21)], 'none', BLUE[2], 1.4, closed=False))


@icon('mIconPolygonLayer.png')
def _():
  return svg(poly([(2, 8), (10, 2.5), (21, 5), (20, 17), (11, 21.5), (3, 17)], ORANGE[0], ORANGE[2], 1.2))


@icon('mIconTableLayer.png')
def _():
  return svg(table(2, 3.5, 20, 17, 4, 3))


@icon('mIconEditable.png')
def _():
  return svg(layer_sheet(0, AL[0], AL[4]), pencil(8, 16, 15.5, 4.4))


@icon('mActionAddLayer.png')
def _():
  return svg(layer_stack(dy=-3, under=(AL[1],)), badge_plus(18, 18))


@icon('mActionAddOgrLayer.png')
def _():
  return svg(layer_sheet(-3, AL[0], AL[4], vector_content()), badge_plus(18, 18))


@icon('mActionAddRasterLayer.png')
def _():
  return svg(layer_sheet(-3, AL[0], AL[4], raster_content()), badge_plus(18, 18))


@icon('mActionAddSpatiaLiteLayer.png')
def _():
  return svg(database(3, 2, 13, 16, BLUE[0], BLUE[2]), text(9.5, 15, 'SL', 5.5, BLUE[2]), badge_plus(18, 18))


@icon('mActionAddMssqlLayer.png')
def _():
  return svg(database(3, 2, 13, 16, AL[2], AL[4], RED[1]), badge_plus(18, 18))


@icon('mActionAddWmsLayer.png')
def _():
  return svg(globe(10, 10, 8.5), badge_plus(18, 18))


@icon('mActionAddWfsLayer.png')
def _():
  return svg(globe(10, 10, 8.5, AL[0], AL[2], BLUE[2]),
             poly([(4, 8), (9, 4), (15, 9), (11, 15)], ORANGE[0], ORANGE[2], 1),
             poly([(3, 14), (8, 17), (13, 17.5)], 'none', BLUE[1], 1.4, closed=False), badge_plus(18, 18))


@icon('mActionNewVectorLayer.png')
def _():
  return svg(layer_sheet(-2, AL[0], AL[4]), badge_star(18, 6, 5.5))


@icon('mActionRemoveLayer.png')
def _():
  return svg(layer_stack(dy=-3, under=(AL[1],)), badge_minus(18, 18))


def crs_to_layer():
  return svg(layer_sheet(1.5, AL[0], AL[4], vector_content()), globe(7, 7, 6, width=0.9),
             curved_arrow(14, 9, 5, -80, 40, RED[1], 1.4, 3))


def crs_from_layer():
  return svg(layer_sheet(1.5, AL[0], AL[4], vector_content()), globe(17, 7, 6, width=0.9),
             curved_arrow(9, 9, 5, 140, 260, RED[1], 1.4, 3))


@icon('mActionSetLayerCRS.png')
def _():
  return crs_to_layer()


@icon('mActionSetCRS.png')
def _():
  return crs_to_layer()


@icon('mActionSetProjectCRSFromLayer.png')
def _():
  return crs_from_layer()


@icon('mActionSetProjectCRS.png')
def _():
  return crs_from_layer()


@icon('mActionCustomProjection.png')
def _():
  return svg(globe(10, 10, 8.5), pencil(9, 22.5, 14, 4.4))


@icon('mIconProjectionEnabled.png')
def _():
  return svg(globe(12, 12, 10, width=1.1))


@icon('mIconProjectionDisabled.png')
def _():
  return svg(globe(12, 12, 10, AL[1], AL[2], AL[3], width=1.1))


@icon('mActionOpenTable.png')
def _():
  return svg(table(1.5, 2.5, 21, 19, 5, 3))


@icon('mActionInOverview.png')
def _():
  return svg(overview_frame(1.5, 2.5, 16, 13), badge_plus(18, 18))


@icon('mActionAddAllToOverview.png')
def _():
  return svg(rect(5, 1, 16, 13, AL[1], AL[3], 1), overview_frame(1.5, 4.5, 16, 13), badge_plus(18, 18))


@icon('mActionRemoveAllFromOverview.png')
def _():
  return svg(rect(5, 1, 16, 13, AL[1], AL[3], 1), overview_frame(1.5, 4.5, 16, 13), badge_minus(18, 18))


@icon('mActionShowAllLayers.png')
def _():
  return svg(g(layer_stack(dy=0), 'translate(0,3)'), eye(12, 7.5))


@icon('mActionHideAllLayers.png')
def _():
  return svg(g(layer_stack(dy=0), 'translate(0,3)'), eye(12, 7.5, False))


@icon('mUpdateDrawingOrder.png')
def _():
  return svg(g(layer_stack(under=(BLUE[0], GREEN[0]), dy=-2.5), 'translate(-3,0)'),
             arrow(20, 11, 20, 2, BLUE[2], 1.5, 3), arrow(20, 13, 20, 22, BLUE[2], 1.5, 3))


@icon('mIconSymbology.png')
def _():
  return svg(circle(6, 6.5, 4, RED[0], RED[2], 1), rect(13, 2.5, 8, 8, GREEN[1], GREEN[2], 1),
             poly([(2, 20), (6, 14), (10, 18), (13, 14)], 'none', BLUE[1], 2, closed=False),
             poly([(17, 13), (21.5, 21), (12.5, 21)], BUTTER[0], BUTTER[2], 1))


@icon('mActionExpandTree.png')
def _():
  return svg(tree_glyph('+'))


@icon('mActionCollapseTree.png')
def _():
  return svg(tree_glyph('-'))


# --- raster ----------------------------------------------------------------------

HIST = [3, 6, 10, 13, 11, 8, 5]


@icon('mActionLocalHistogramStretch.png')
def _():
  return svg(rect(2.5, 2.5, 19, 19, 'none', AL[3], 1, 0, DASH), histogram(4, 18, HIST, 1.9, 0.35),
             line(1, 20.5, 23, 20.5, INK, 1), arrow(12, 5, 20.5, 5, RED[1], 1.2, 2.4), arrow(12, 5, 3.5, 5, RED[1], 1.2, 2.4))


@icon('mActionFullHistogramStretch.png')
def _():
  return svg(histogram(1.5, 18, [3, 5, 8, 11, 13, 12, 10, 7, 5, 3], 1.7, 0.4), line(0.5, 20.5, 23.5, 20.5, INK, 1),
             arrow(12, 3.5, 22.5, 3.5, RED[1], 1.3, 2.6), arrow(12, 3.5, 1.5, 3.5, RED[1], 1.3, 2.6))


# --- print composer ----------------------------------------------------------------

@icon('mActionNewComposer.png')
def _():
  return svg(page(2.5, 1.5, 15, 20), map_thumb(4.5, 5, 10, 8), line(5, 16, 12, 16, AL[3], 1.2),
             line(5, 18.5, 10, 18.5, AL[3], 1.2), badge_star(18, 18, 5.5))


@icon('mActionComposerManager.png')
def _():
  return svg(page(7, 1, 14, 17), page(4.5, 3.5, 14, 17), map_thumb(6.5, 7, 9.5, 7), line(7, 17, 13, 17, AL[3], 1.2),
             g(gear(0, 0, 5, 8, AL[1], AL[4], True), 'translate(18,18)'))


@icon('mActionSaveMapAsImage.png')
def _():
  return svg(rect(1.5, 3.5, 21, 17, 'white', AL[4], 1, 1), map_thumb(3.5, 5.5, 17, 13),
             circle(7, 9, 1.8, BUTTER[0], BUTTER[2], 0.6))


# --- plugins, help ------------------------------------------------------------------

@icon('mActionShowPluginManager.png')
def _():
  return svg(puzzle())


@icon('mActionHelpAbout.png')
def _():
  return svg(circle(12, 12, 10, BLUE[1], BLUE[2], 1.2), circle(12, 12, 8.8, 'none', BLUE[0], 0.8),
             circle(12, 6.8, 1.7, 'white'), path('M9.5,10 h3.8 v7.5 h1.5 v1.5 h-5.3 v-1.5 h1.5 v-6 h-1.5 Z', 'white'))


# --- status bar -------------------------------------------------------------------

@icon('tracking.png')
def _():
  return svg(circle(12, 12, 7, 'none', INK, 1.4), line(12, 1.5, 12, 8, INK, 1.4), line(12, 16, 12, 22.5, INK, 1.4),
             line(1.5, 12, 8, 12, INK, 1.4), line(16, 12, 22.5, 12, INK, 1.4), circle(12, 12, 1.6, RED[1]))


@icon('extents.png')
def _():
  s = rect(4.5, 5.5, 15, 13, '#e6f0fa', BLUE[2], 1, 0, DASH)
  for (x, y, sx, sy) in ((2, 3, 1, 1), (22, 3, -1, 1), (2, 21, 1, -1), (22, 21, -1, -1)):
    s += path('M%g,%g v%g M%g,%g h%g' % (x, y, 5 * sy, x, y, 5 * sx), 'none', INK, 1.8)
  return svg(s)


# --- attributes ----------------------------------------------------------------------

@icon('mActionNewAttribute.png')
def _():
  return svg(table(1.5, 2.5, 17, 17, 5, 3, col_highlight=2), badge_plus(18, 18, 4.8))


@icon('mActionDeleteAttribute.png')
def _():
  return svg(table(1.5, 2.5, 17, 17, 5, 3, col_highlight=2, col_color=RED[0]), badge_minus(18, 18, 4.8))


@icon('mActionCalculateField.png')
def _():
  calc = (rect(12, 8.5, 10.5, 14, AL[1], AL[4], 1, 1.2) + rect(13.5, 10, 7.5, 3, '#cfe0c0', AL[4], 0.7))
  for i in range(3):
    for j in range(3):
      calc += rect(13.5 + i * 2.6, 14.3 + j * 2.6, 2, 1.8, AL[4] if (i, j) != (2, 2) else ORANGE[1])
  return svg(table(1.5, 1.5, 15, 15, 5, 3, col_highlight=1), calc)


@icon('mActionCopySelected.png')
def _():
  return svg(table(1.5, 1.5, 14, 13, 4, 3, highlight=(2,)), table(8.5, 9.5, 14, 13, 4, 3, highlight=(1, 2)))


@icon('mActionInvertSelection.png')
def _():
  return svg(table(1.5, 2.5, 14, 19, 5, 2, highlight=(1, 3)), curved_arrow(15.5, 12, 6, -70, 80, BLUE[2], 1.6, 3.5))


@icon('mActionSelectedToTop.png')
def _():
  return svg(table(1.5, 2.5, 14, 19, 5, 2, highlight=(1,)), arrow(19.5, 20, 19.5, 4, BLUE[2], 2, 4))


@icon('mActionUnselectAttributes.png')
def _():
  return svg(table(1.5, 2.5, 17, 17, 5, 3, highlight=(1, 2)), badge_cross(18, 18, 4.8))


@icon('mActionFromSelectedFeature.png')
def _():
  return svg(selected_poly(((2, 4), (9, 2), (11, 9), (3, 10))), table(7.5, 12, 15, 10, 3, 3, highlight=(1,)),
             arrow(9, 7, 17.5, 7, BLUE[2], 1.6, 3), line(17.5, 7, 17.5, 13, BLUE[2], 1.6))


@icon('mActionRemoveSelectedFeature.png')
def _():
  return svg(selected_poly(((2, 6), (12, 2), (19, 7), (15, 15), (4, 15))), badge_minus(17.5, 17.5, 5.2))


# --- vector layer properties tabs ------------------------------------------------------

@icon('propertyicons/symbology.png')
def _():
  brush = g(rect(-1.6, -11, 3.2, 10, CHOC[1], CHOC[2], 0.8) + rect(-2, -1.5, 4, 3, AL[2], AL[4], 0.8)
            + path('M-2,1.5 h4 l0.3,4 q-2.3,3 -4.6,0 Z', RED[1], RED[2], 0.8), 'translate(15,11) rotate(35)')
  return svg(path('M3,12 C2,5 9,2 13,3 C20,5 22,12 17,14 C14,15 16,20 11,21 C6,22 4,17 3,12 Z', AL[0], AL[4], 1),
             circle(7, 9, 1.8, RED[1]), circle(10.5, 6, 1.8, GREEN[1]), circle(6.5, 14, 1.8, BLUE[1]),
             circle(10, 18, 1.6, BUTTER[1]), brush)


@icon('propertyicons/labels.png')
def _():
  return DRAWN['mActionLabeling.png']()


@icon('propertyicons/attributes.png')
def _():
  return svg(table(1.5, 2.5, 21, 19, 5, 3, col_highlight=1, col_color='#dfe9f5'))


@icon('propertyicons/general.png')
def _():
  return svg(gear(12, 12, 10, 10, AL[1], AL[4], True, 1.1), circle(12, 12, 4, 'none', AL[3], 1))


@icon('propertyicons/metadata.png')
def _():
  return svg(page(3.5, 1.5, 17, 21), line(6, 6, 14, 6, AL[3], 1.2), line(6, 9, 17, 9, AL[3], 1.2),
             line(6, 12, 11, 12, AL[3], 1.2), badge_info(16, 17, 5.5))


@icon('propertyicons/action.png')
def _():
  return DRAWN['mAction.png']()


@icon('propertyicons/join.png')
def _():
  return svg(table(1, 2, 10, 13, 4, 2), table(13, 9, 10, 13, 4, 2),
             path('M8.5,11.5 h3.5 v5 h3.5', 'none', RED[1], 1.3), circle(8.5, 11.5, 1.3, RED[1]), circle(15.5, 16.5, 1.3, RED[1]))


@icon('propertyicons/diagram.png')
def _():
  return svg(pie(12, 12, 9.5))


# --- raster layer properties tabs and pyramid levels -----------------------------------

def pyramid_levels(fill, stroke):
  return (poly(((4, 20), (20, 20), (17, 15), (7, 15)), fill, stroke, 1)
          + poly(((7.5, 14), (16.5, 14), (14, 9), (10, 9)), fill, stroke, 1)
          + poly(((10.5, 8), (13.5, 8), (12, 4)), fill, stroke, 1))


@icon('propertyicons/colormap.png')
def _():
  colours = (BLUE[1], GREEN[1], BUTTER[1], ORANGE[1], RED[1])
  return svg(rect(2.5, 3.5, 19, 17, AL[0], AL[4], 1),
             *[rect(4 + 3.3 * i, 5, 3.3, 14, c) for i, c in enumerate(colours)])


@icon('propertyicons/transparency.png')
def _():
  cells = ''.join(rect(2 + 5 * i, 2 + 5 * j, 5, 5, AL[2] if ( i + j ) % 2 else AL[0]) for i in range(4) for j in range(4))
  return svg(cells, rect(2, 2, 20, 20, 'none', AL[4], 1), rect(7, 7, 13, 13, BLUE[1], BLUE[2], 1, extra='fill-opacity="0.55"'))


@icon('propertyicons/pyramids.png')
def _():
  return svg(pyramid_levels(BUTTER[0], CHOC[2]))


@icon('propertyicons/histogram.png')
def _():
  heights = (5, 10, 15, 12, 7, 3)
  return svg(line(2.5, 21, 21.5, 21, AL[4], 1.2), line(2.5, 2.5, 2.5, 21, AL[4], 1.2),
             *[rect(4 + 3 * i, 20 - h, 2.6, h, BLUE[1], BLUE[2], 0.7) for i, h in enumerate(heights)])


@icon('mIconPyramid.png')
def _():
  return svg(pyramid_levels(GREEN[0], GREEN[2]))


@icon('mIconNoPyramid.png')
def _():
  return svg(pyramid_levels(AL[0], AL[3]))


@icon('mActionContextHelp.png')
def _():
  return svg(path('M4,3 L4,18 L8,14 L11,20.5 L13.5,19.3 L10.5,13 L16,13 Z', AL[0], INK, 1.1),
             circle(17.5, 6.5, 5, BLUE[1], BLUE[2], 1), text(17.5, 9.3, '?', 8, '#ffffff'))


# --- settings dialogs: record navigation of the CRS editor, options pages ----------------

def nav_triangle(tip_x, base_x, color=BLUE[1], edge=BLUE[2]):
  return poly(((base_x, 5), (tip_x, 12), (base_x, 19)), color, edge, 1.1)


@icon('mIconFirst.png')
def _():
  return svg(rect(5, 5, 2.6, 14, BLUE[1], BLUE[2], 1), nav_triangle(9, 19))


@icon('mIconPrevious.png')
def _():
  return svg(nav_triangle(6, 17))


@icon('mIconNext.png')
def _():
  return svg(nav_triangle(18, 7))


@icon('mIconLast.png')
def _():
  return svg(nav_triangle(15, 5), rect(16.4, 5, 2.6, 14, BLUE[1], BLUE[2], 1))


@icon('mIconNew.png')
def _():
  return svg(page(4, 2, 15, 19), badge_star(17, 17, 5.5))


@icon('mIconDelete.png')
def _():
  return svg(badge_cross(12, 12, 9))


@icon('propertyicons/gdal.png')
def _():
  return svg(layer_stack(raster_content(), AL[0], (BLUE[0], GREEN[0])))


@icon('propertyicons/rendering.png')
def _():
  return svg(layer_stack(vector_content(), AL[0], (BUTTER[0],)), badge_star(18, 18, 5))


@icon('propertyicons/map_tools.png')
def _():
  return svg(magnifier(10, 10, 7, circle(10, 10, 2, RED[1]), 6.0, 1.8))


@icon('propertyicons/overlay.png')
def _():
  return svg(rect(2, 4, 13, 8, BUTTER[0], CHOC[2], 1, 1.5), rect(9, 11, 13, 8, BLUE[0], BLUE[2], 1, 1.5, 'fill-opacity="0.85"'))


@icon('propertyicons/digitising.png')
def _():
  return svg(poly(((3, 18), (8, 6), (16, 9), (20, 3)), 'none', INK, 1.2, False),
             rect(2, 17, 3, 3, RED[1], RED[2], 0.8), rect(7, 5, 3, 3, RED[1], RED[2], 0.8),
             rect(15, 8, 3, 3, RED[1], RED[2], 0.8), pencil(9, 22, 12, 4.2))


@icon('propertyicons/CRS.png')
def _():
  return svg(globe(12, 12, 10))


@icon('propertyicons/locale.png')
def _():
  return svg(globe(10, 10, 8), rect(12, 13, 10, 8, 'white', AL[4], 1, 1), text(17, 19.5, 'A', 7))


@icon('propertyicons/network_and_proxy.png')
def _():
  return svg(globe(12, 10, 8), line(12, 18, 12, 21, AL[4], 1.4), line(5, 21.5, 19, 21.5, AL[4], 1.6),
             circle(5, 21.5, 1.6, AL[2], AL[4], 0.8), circle(19, 21.5, 1.6, AL[2], AL[4], 0.8))


# ---------------------------------------------------------------------------
# Images copied unchanged from the Tango theme (public domain): name -> file
# below /usr/share/icons/Tango/24x24

TANGO = {
  'mActionFileNew.png': 'actions/document-new.png',
  'mActionFileOpen.png': 'actions/document-open.png',
  'mActionFileSave.png': 'actions/document-save.png',
  'mActionFileSaveAs.png': 'actions/document-save-as.png',
  'mActionFileExit.png': 'actions/system-log-out.png',
  'mActionUndo.png': 'actions/edit-undo.png',
  'mActionRedo.png': 'actions/edit-redo.png',
  'mActionEditCut.png': 'actions/edit-cut.png',
  'mActionEditCopy.png': 'actions/edit-copy.png',
  'mActionEditPaste.png': 'actions/edit-paste.png',
  'mActionNewBookmark.png': 'actions/bookmark-new.png',
  'mActionToggleFullScreen.png': 'actions/view-fullscreen.png',
  'mActionProjectProperties.png': 'actions/document-properties.png',
  'mIconProperties.png': 'actions/document-properties.png',
  'mActionOptions.png': 'categories/preferences-system.png',
  'mActionShowRasterCalculator.png': 'apps/accessories-calculator.png',
  'mActionHelpContents.png': 'apps/help-browser.png',
  'mActionSkerryHomePage.png': 'actions/go-home.png',
  'mActionCheckSkerryVersion.png': 'apps/system-software-update.png',
  'mActionHelpSponsors.png': 'emblems/emblem-favorite.png',
  'mIconStopRendering.png': 'actions/process-stop.png',
  'mActionFolder.png': 'places/folder.png',
  'folder_new.png': 'actions/folder-new.png',
  'symbologyAdd.png': 'actions/list-add.png',
  'symbologyRemove.png': 'actions/list-remove.png',
}

# ---------------------------------------------------------------------------


def render(svg_text, out_path):
  from PyQt5.QtCore import QByteArray, QRectF
  from PyQt5.QtGui import QImage, QPainter
  from PyQt5.QtSvg import QSvgRenderer
  renderer = QSvgRenderer(QByteArray(svg_text.encode('utf-8')))
  if not renderer.isValid():
    raise RuntimeError('invalid SVG for %s' % out_path)
  image = QImage(SIZE, SIZE, QImage.Format_ARGB32)
  image.fill(0)
  painter = QPainter(image)
  painter.setRenderHint(QPainter.Antialiasing, True)
  painter.setRenderHint(QPainter.TextAntialiasing, True)
  renderer.render(painter, QRectF(0, 0, SIZE, SIZE))
  painter.end()
  os.makedirs(os.path.dirname(out_path), exist_ok=True)
  if not image.save(out_path, 'PNG'):
    raise RuntimeError('cannot write %s' % out_path)


def main(argv):
  parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
  parser.add_argument('--out', default=DEFAULT_OUT, help='theme folder to write (default: %(default)s)')
  parser.add_argument('--svg-dir', help='also write the SVG source of every drawn image here')
  parser.add_argument('--only', nargs='*', help='only these image names')
  args = parser.parse_args(argv)

  overlap = set(DRAWN) & set(TANGO)
  if overlap:
    raise SystemExit('drawn and copied at once: %s' % ', '.join(sorted(overlap)))

  os.environ.setdefault('QT_QPA_PLATFORM', 'offscreen')
  from PyQt5.QtGui import QGuiApplication
  app = QGuiApplication(sys.argv[:1])  # noqa: F841 (fonts need an application)

  wanted = set(args.only) if args.only else None
  for name in sorted(DRAWN):
    if wanted is not None and name not in wanted:
      continue
    doc = DRAWN[name]()
    render(doc, os.path.join(args.out, name))
    if args.svg_dir:
      svg_path = os.path.join(args.svg_dir, name[:-4] + '.svg')
      os.makedirs(os.path.dirname(svg_path), exist_ok=True)
      with open(svg_path, 'w') as f:
        f.write(doc)

  if os.path.isdir(TANGO_DIR):
    for name, src in sorted(TANGO.items()):
      if wanted is not None and name not in wanted:
        continue
      dst = os.path.join(args.out, name)
      os.makedirs(os.path.dirname(dst), exist_ok=True)
      shutil.copyfile(os.path.join(TANGO_DIR, src), dst)
  else:
    print('Tango theme not installed; copied images left as they are', file=sys.stderr)
  return 0


if __name__ == '__main__':
  sys.exit(main(sys.argv[1:]))
