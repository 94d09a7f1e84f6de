'''NetworkManager mock for Orvel's tests: dbusmock's template with what it lacks.

Adds to a Wi-Fi device its Disconnect method (ending its active connection, or failing as
NetworkManager does when it has none) and, when the test asks, an Ifindex; a slow list of saved
connections; and an activation
without a named access point uses the device's access point of the connection's SSID, as
NetworkManager does. A connection that AddWiFiConnection makes is bound to the device's own
hardware address, as a desktop's settings bind it, not to the access point's.
'''

import dbus

from dbusmock import MOCK_IFACE
import dbusmock
from dbusmock.templates.networkmanager import *  # noqa: F401,F403 (the template itself)
from dbusmock.templates.networkmanager import ACCESS_POINT_IFACE, DEVICE_IFACE, MANAGER_OBJ, WIRELESS_DEVICE_IFACE
from dbusmock.templates import networkmanager as base  # as a module, so none of it is added twice
from dbusmock.templates.networkmanager import load as base_load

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


@dbus.service.method(MOCK_IFACE, in_signature='ssss', out_signature='s')
def AddWiFiConnection(self, dev_path, connection_name, ssid_name, key_mgmt):
    '''The template's connection, bound to the device's permanent hardware address.'''
    path = base.AddWiFiConnection(self, dev_path, connection_name, ssid_name, key_mgmt)
    address = str(dbusmock.get_object(dev_path).Get(WIRELESS_DEVICE_IFACE, 'PermHwAddress'))
    wireless = dbusmock.get_object(path).settings['802-11-wireless']
    wireless['mac-address'] = dbus.ByteArray(bytes.fromhex(address.replace(':', '')))
    return path


@dbus.service.method(MOCK_IFACE, in_signature='d', out_signature='')
def SlowSettings(_self, seconds):
    '''Makes the saved connections' list answer only after `seconds`.'''
    settings = dbusmock.get_object('/org/freedesktop/NetworkManager/Settings')
    settings.AddMethod('org.freedesktop.NetworkManager.Settings', 'ListConnections', '', 'ao',
                       f"__import__('time').sleep({seconds}); ret = self.Get('org.freedesktop.NetworkManager.Settings', 'Connections')")


def load(mock, parameters):
    base_load(mock, parameters)
    manager = dbusmock.get_object(MANAGER_OBJ)
    activate = manager.activate_connection

    def activate_with_access_point(self, connection, device, access_point):
        if str(access_point) == '/':
            ssid = dbusmock.get_object(connection).settings['802-11-wireless']['ssid']
            for path in getattr(dbusmock.get_object(device), 'access_points', []):
                if bytes(dbusmock.get_object(path).Get(ACCESS_POINT_IFACE, 'Ssid')) == bytes(ssid):
                    access_point = dbus.ObjectPath(path)
                    break
        return activate(self, connection, device, access_point)

    manager.activate_connection = activate_with_access_point
