'''BlueZ mock for Orvel's tests: dbusmock's template with what it lacks.

Gives adapters a discovery that does not need a discovery filter, and adds LE-only
devices (no class of device, a random address) and a way to make a device's pairing fail with
one of BlueZ's errors.
'''

import dbus

import dbusmock
from dbusmock.templates.bluez5 import *  # noqa: F401,F403 (the template itself)
from dbusmock.templates.bluez5 import ADAPTER_IFACE, BLUEZ_MOCK_IFACE, DEVICE_IFACE, AddDevice
from dbusmock.templates.bluez5 import AddAdapter as add_adapter


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='ss', out_signature='s')
def AddAdapter(self, device_name, system_name):
    path = add_adapter(self, device_name, system_name)
    adapter = dbusmock.get_object(path)
    for method, on in (('StartDiscovery', True), ('StopDiscovery', False)):
        adapter.AddMethod(ADAPTER_IFACE, method, '', '',
                          f"self.UpdateProperties('{ADAPTER_IFACE}', {{'Discovering': dbus.Boolean({on})}})")
    return path


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='sss', out_signature='s')
def AddLEDevice(self, adapter_device_name, device_address, alias):
    '''A device seen only over LE: no Class, a random address.'''
    path = AddDevice(self, adapter_device_name, device_address, alias)
    device = dbusmock.get_object(path)
    del device.props[DEVICE_IFACE]['Class']
    device.props[DEVICE_IFACE]['AddressType'] = dbus.String('random', variant_level=1)
    return path


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='sss', out_signature='')
def FailPairing(_self, device_path, error_name, message):
    '''Makes the device's Pair answer with that error.'''
    device = dbusmock.get_object(device_path)
    code = f'raise dbus.exceptions.DBusException({message!r}, name={error_name!r})'
    device.AddMethod(DEVICE_IFACE, 'Pair', '', '', code)
