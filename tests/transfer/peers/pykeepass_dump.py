#!/usr/bin/python3
# Prints what pykeepass reads from a KDBX file, as JSON: pykeepass_dump.py FILE PASSWORD [KEYFILE]
import json
import sys

from pykeepass import PyKeePass

path, password = sys.argv[1], sys.argv[2]
keyfile = sys.argv[3] if len(sys.argv) > 3 else None
kp = PyKeePass(path, password=None if password == '-' else password, keyfile=keyfile)


def entry_of(e):
    return {
        'title': e.title or '', 'username': e.username or '', 'password': e.password or '',
        'notes': e.notes or '', 'url': e.url or '', 'fields': e.custom_properties,
        'created': int(e.ctime.timestamp()), 'modified': int(e.mtime.timestamp()),
    }


groups = []
for g in kp.groups:
    groups.append({
        'path': '/'.join(p for p in (g.path or []) if p),
        'entries': [dict(entry_of(e), history=[entry_of(h) for h in e.history]) for e in g.entries],
    })
bin_group = kp.recyclebin_group
print(json.dumps({'root': kp.root_group.name, 'groups': groups,
                  'recycleBin': bin_group.name if bin_group is not None else None}, ensure_ascii=False))
