#!/usr/bin/env python3
"""Card access without root through the desktop's disk service.

A stand-in UDisks2 (python3-dbusmock) on a private bus opens a simulator card image for the
tool, as the real service opens a block device after polkit said yes. The tool itself runs as
a user who may not open the "device" directly (nobody, when the test runs as root; a mode-000
file otherwise), so every read has to come through the descriptor the service hands out.

    disk_service_test.py BUILD_BIN_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

try:
    import dbus
    import dbusmock
except ImportError:  # the test's own tools are missing: skipped, not failed
    print('python3-dbusmock is not installed', file=sys.stderr)
    sys.exit(77)

BIN = sys.argv.pop(1) if len(sys.argv) > 1 else 'build/bin'
VEMBRA2 = os.path.join(BIN, 'vembra2')
PROBE = os.path.join(BIN, 'disk_service_probe')
UDISKS = 'org.freedesktop.UDisks2'
MANAGER = '/org/freedesktop/UDisks2/Manager'
BLOCK = '/org/freedesktop/UDisks2/block_devices/sdz'
DENIED = '/org/freedesktop/UDisks2/block_devices/sdy'

BUS_CONFIG = '''<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
'''

# The service opens what it manages with the mode asked: "r" gives a descriptor that
# cannot write, so a write through it fails as it would on a real disk.
OPEN_DEVICE = '''
import os
fd = os.open({backing!r}, os.O_RDWR if args[0] in ('rw', 'w') else os.O_RDONLY)
ret = dbus.types.UnixFd(fd)
os.close(fd)
'''


class DiskServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in ('dbus-daemon',) + (('setpriv',) if os.geteuid() == 0 else ()):
            if not shutil.which(tool):
                raise unittest.SkipTest(tool + ' is not installed')
        cls.dir = tempfile.mkdtemp(prefix='vembra2-udisks-')
        os.chmod(cls.dir, 0o755)  # the unprivileged user reaches the bus socket and the "device"
        cls.backing = os.path.join(cls.dir, 'card.img')
        subprocess.run([VEMBRA2, 'mkcard', cls.backing, '--kind', 'card', '--channels', '1', '--minutes', '1',
                        '--size', '4G'], check=True, stdout=subprocess.DEVNULL)
        # The "block devices": the size of the card, refused to the user who runs the tool.
        cls.device = os.path.join(cls.dir, 'sdz')
        cls.denied = os.path.join(cls.dir, 'sdy')
        for refused in (cls.device, cls.denied):
            with open(refused, 'wb') as f:
                f.truncate(os.path.getsize(cls.backing))
            os.chmod(refused, 0o600 if os.geteuid() == 0 else 0)
        if os.geteuid() == 0:
            os.chmod(cls.backing, 0o600)
        cls.root = os.path.join(cls.dir, 'volume')  # the card's FAT32 volume, writable by the tool
        os.mkdir(cls.root)
        os.chmod(cls.root, 0o777)

        socket = os.path.join(cls.dir, 'bus')
        config = os.path.join(cls.dir, 'bus.conf')
        with open(config, 'w') as f:
            f.write(BUS_CONFIG.format(socket=socket))
        cls.bus = subprocess.Popen(['dbus-daemon', '--config-file=' + config, '--nofork', '--print-address'],
                                   stdout=subprocess.PIPE, text=True)
        cls.address = cls.bus.stdout.readline().strip()
        os.environ['DBUS_SYSTEM_BUS_ADDRESS'] = cls.address

        cls.service = dbusmock.DBusTestCase.spawn_server(UDISKS, MANAGER, 'org.freedesktop.UDisks2.Manager',
                                                         system_bus=True, stdout=subprocess.DEVNULL)
        connection = dbusmock.DBusTestCase.get_dbus(system_bus=True)
        cls.manager_object = connection.get_object(UDISKS, MANAGER)
        manager = dbus.Interface(cls.manager_object, dbusmock.MOCK_IFACE)
        manager.AddProperty('org.freedesktop.UDisks2.Manager', 'Version', '2.10.1')
        # Only the two devices are known to the service; anything else resolves to nothing.
        known = {os.path.realpath(cls.device): BLOCK, os.path.realpath(cls.denied): DENIED}
        manager.AddMethod('org.freedesktop.UDisks2.Manager', 'ResolveDevice', 'a{sv}a{sv}', 'ao',
                          'known = %r\n'
                          'ret = [dbus.ObjectPath(known[args[0]["path"]])] if args[0].get("path") in known else []'
                          % known)
        manager.AddObject(BLOCK, 'org.freedesktop.UDisks2.Block',
                          {'Device': dbus.ByteArray(os.fsencode(cls.device) + b'\0')},
                          [('OpenDevice', 'sa{sv}', 'h', OPEN_DEVICE.format(backing=cls.backing)),
                           ('Rescan', 'a{sv}', '', ''),
                           ('Format', 'sa{sv}', '', '')])
        # The system's policy says no for the other one.
        deny = ('raise dbus.exceptions.DBusException("Not authorized to perform operation", '
                'name="org.freedesktop.UDisks2.Error.NotAuthorized")')
        manager.AddObject(DENIED, 'org.freedesktop.UDisks2.Block',
                          {'Device': dbus.ByteArray(os.fsencode(cls.denied) + b'\0')},
                          [('OpenDevice', 'sa{sv}', 'h', deny), ('Format', 'sa{sv}', '', deny)])
        cls.block = dbus.Interface(connection.get_object(UDISKS, BLOCK), dbusmock.MOCK_IFACE)

    @classmethod
    def tearDownClass(cls):
        for p in (getattr(cls, 'service', None), getattr(cls, 'bus', None)):
            if p:
                p.terminate()
                p.wait()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def run_tool(self, *args, bus=None, program=VEMBRA2):
        env = dict(os.environ, HOME=self.dir, XDG_CONFIG_HOME=os.path.join(self.dir, 'config'),
                   DBUS_SYSTEM_BUS_ADDRESS=bus or self.address)
        command = [program, *args]
        if os.geteuid() == 0:
            command = ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups'] + command
        return subprocess.run(command, env=env, capture_output=True, text=True, timeout=120)

    def open_modes(self):
        return [str(call[2][0]) for call in self.block.GetCalls() if call[1] == 'OpenDevice']

    def test_reads_through_the_service_and_asks_read_write_only_to_write(self):
        # Without the service the user is refused: the premise of the test.
        refused = self.run_tool('list', self.device, bus='unix:path=' + os.path.join(self.dir, 'nobus'))
        self.assertEqual(refused.returncode, 3, refused.stderr)

        self.block.ClearCalls()
        listed = self.run_tool('list', self.device, '--json')
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertIn('"rows"', listed.stdout)
        self.assertIn('"start"', listed.stdout)
        shown = self.run_tool('config', 'show', self.device, '--root', self.root, '--json')
        self.assertEqual(shown.returncode, 0, shown.stderr)
        reads = self.open_modes()
        self.assertTrue(reads, 'the tool read without asking the service')
        self.assertEqual(set(reads), {'r'}, 'reading asked for more than read access')

        self.block.ClearCalls()
        changed = self.run_tool('config', 'set', self.device, '--root', self.root, 'TimeZone=10')
        self.assertEqual(changed.returncode, 0, changed.stderr)
        self.assertIn('rw', self.open_modes())
        # The change reached the card through the descriptor: read back as written.
        again = self.run_tool('config', 'show', self.device, '--root', self.root)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertRegex(again.stdout, r'TimeZone\s+10\b')

    def test_the_partition_is_rescanned_and_formatted_by_the_service(self):
        self.block.ClearCalls()
        r = self.run_tool('rescan', self.device, program=PROBE)
        self.assertEqual((r.returncode, r.stdout.strip()), (0, 'ok'), r.stderr)
        mkfs = ['-F', '32', '-S', '512', '-s', '2', '-R', '38', '--mbr=n']
        r = self.run_tool('format', self.device, *mkfs, program=PROBE)
        self.assertEqual((r.returncode, r.stdout.strip()), (0, 'ok'), r.stderr)
        calls = {str(c[1]): c[2] for c in self.block.GetCalls()}
        self.assertIn('Rescan', calls)
        kind, options = calls['Format']
        self.assertEqual(str(kind), 'vfat')
        self.assertEqual([str(a) for a in options['mkfs-args']], mkfs)
        self.assertFalse(options['update-partition-type'])
        # Refused by policy: the problem is said, nothing claims success.
        r = self.run_tool('format', self.denied, program=PROBE)
        self.assertEqual(r.returncode, 1)
        self.assertIn('the disk service refused', r.stdout)

    def test_mkfs_options_are_trusted_to_a_service_that_passes_them_on(self):
        props = dbus.Interface(self.manager_object, dbus.PROPERTIES_IFACE)
        for version, want in (('2.9.4', 'no'), ('2.10.1', 'yes'), ('3.0', 'yes'), ('', 'no')):
            with self.subTest(version=version):
                props.Set('org.freedesktop.UDisks2.Manager', 'Version', version)
                r = self.run_tool('mkfs-options', program=PROBE)
                self.assertEqual(r.stdout.strip(), want, r.stderr)

    def test_access_says_how_each_drive_is_reached(self):
        readable = os.path.join(self.dir, 'readable.img')
        with open(readable, 'wb') as f:
            f.truncate(1 << 20)
        os.chmod(readable, 0o444)
        unknown = os.path.join(self.dir, 'unknown.img')
        with open(unknown, 'wb') as f:
            f.truncate(1 << 20)
        os.chmod(unknown, 0o600 if os.geteuid() == 0 else 0)
        for path, want in ((self.device, 'disk service'), (readable, 'read-only'), (unknown, 'no access')):
            with self.subTest(path=os.path.basename(path)):
                r = self.run_tool('access', path, program=PROBE)
                self.assertEqual(r.stdout.strip(), want, r.stderr)

    def test_a_refusal_by_policy_says_what_to_do(self):
        r = self.run_tool('list', self.denied)
        self.assertEqual(r.returncode, 3, r.stderr)
        self.assertIn("the disk service refused", r.stderr)
        self.assertIn('usermod -aG disk', r.stderr)


if __name__ == '__main__':
    unittest.main()
