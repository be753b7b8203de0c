#!/usr/bin/python3
# Makes a KDBX file with pykeepass for the engine's tests: pykeepass_make.py OUT PASSWORD [KEYFILE]
# (PASSWORD "-" for none). Prints the file's cipher and key derivation.
import sys
from datetime import datetime, timezone

from pykeepass import create_database

out, password = sys.argv[1], sys.argv[2]
keyfile = sys.argv[3] if len(sys.argv) > 3 else None
kp = create_database(out, password=None if password == '-' else password, keyfile=keyfile)
kp.root_group.name = '数据库'
bank = kp.add_group(kp.root_group, '银行')
sub = kp.add_group(bank, '招商银行')
entry = kp.add_entry(sub, '网上银行', '张三', '旧密码1', url='https://bank.example.cn', notes='第一行备注\n第二行')
entry.set_custom_property('安全问题', '母亲的名字')
entry.set_custom_property('客户号', '0042')
entry.ctime = datetime.fromtimestamp(1600000000, timezone.utc)
entry.mtime = datetime.fromtimestamp(1600000000, timezone.utc)
entry.save_history()
entry.password = '新密码2'
entry.mtime = datetime.fromtimestamp(1700000000, timezone.utc)
kp.add_entry(kp.root_group, 'Email', 'alice@example.com', 'p@ss"<&>')
gone = kp.add_entry(kp.root_group, '已删除', 'old', '删掉的密码')
kp.trash_entry(gone)
kp.save()
print(kp.version, kp.encryption_algorithm, kp.kdf_algorithm)
