'''NetworkManager mock for Orvel's tests: dbusmock's template with what it lacks.

Adds to a Wi-Fi device its Disconnect method (ending its active connection, or failing as
NetworkManager does when it has none) and, when the test asks, an Ifindex.
'''

import dbus

from dbusmock import MOCK_IFACE
import dbusmock
from dbusmock.templates.networkmanager import *  # noqa: F401,F403 (the template itself)
from dbusmock.templates.networkmanager import DEVICE_IFACE

DISCONNECT = '''
active = self.Get('org.freedesktop.NetworkManager.Device', 'ActiveConnection')
if active == '/':
    raise dbus.exceptions.DBusException('This device is not active',
                                        name='org.freedesktop.NetworkManager.Device.NotActive')
objects['/org/freedesktop'].RemoveActiveConnection(self.path, active)
'''


@dbus.service.method(MOCK_IFACE, in_signature='su', out_signature='')
def AddDisconnect(_self, device_path, ifindex):
    '''Gives the device its Disconnect method, and its Ifindex when not 0.'''
    device = dbusmock.get_object(device_path)
    device.AddMethod(DEVICE_IFACE, 'Disconnect', '', '', DISCONNECT)
    if ifindex:
        device.AddProperty(DEVICE_IFACE, 'Ifindex', dbus.UInt32(ifindex))
