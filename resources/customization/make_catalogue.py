#!/usr/bin/env python3
"""Writes customization.xml, the catalogue of dialog widgets that the customization window
offers, from the application's dialog forms (src/app/**/*.ui whose top widget is a QDialog).

Each element names a widget by its object name, in the parent-child order the widgets have
at run time: a tab page sits under its tab widget (the tab widget's inner widgets form no part
of a path), the contents of a scroll area under the scroll area's viewport.

Run from anywhere: make_catalogue.py > customization.xml
"""
import glob
import os
import sys
import xml.etree.ElementTree as ET
from xml.sax.saxutils import quoteattr

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))


def text_of(widget):
    for prop in widget.findall('property'):
        if prop.get('name') in ('text', 'title', 'windowTitle'):
            s = prop.find('string')
            if s is not None and s.text:
                return s.text
    parent_attr = widget.find("attribute[@name='title']")
    if parent_attr is not None and parent_attr.find('string') is not None:
        return parent_attr.find('string').text or ''
    return ''


def child_widgets(node):
    """The widgets directly under a widget, looking through its layouts."""
    out = []
    for child in node:
        if child.tag == 'widget':
            out.append(child)
        elif child.tag in ('layout', 'item'):
            out.extend(child_widgets(child))
    return out


def emit(widget, depth, lines):
    cls = widget.get('class')
    name = widget.get('name')
    label = text_of(widget)
    pad = '  ' * depth
    attrs = 'objectName=%s class=%s' % (quoteattr(name), quoteattr(cls))
    if label:
        attrs += ' label=%s' % quoteattr(label.replace('&', ''))
    children = [] if cls == 'QDialogButtonBox' else child_widgets(widget)
    if not children:
        lines.append('%s<widget %s/>' % (pad, attrs))
        return
    lines.append('%s<widget %s>' % (pad, attrs))
    if cls == 'QScrollArea':
        lines.append('%s  <widget objectName="qt_scrollarea_viewport" class="QWidget" label="viewport">' % pad)
        for c in children:
            emit(c, depth + 2, lines)
        lines.append('%s  </widget>' % pad)
    else:
        for c in children:
            emit(c, depth + 1, lines)
    lines.append('%s</widget>' % pad)


def main():
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', '<skerrywidgets objectName="Widgets" label="Widgets">']
    for path in sorted(glob.glob(os.path.join(ROOT, 'src', 'app', '**', '*.ui'), recursive=True)):
        top = ET.parse(path).getroot().find('widget')
        if top is None or top.get('class') != 'QDialog':
            continue
        emit(top, 1, lines)
    lines.append('</skerrywidgets>')
    sys.stdout.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
