// The client side of I/O Kit objects: this process's handles (io_object_t) for the daemon's objects, the main
// link they travel on, and the calls shared between the plain and the CF-typed parts of the API.
#pragma once

#include "ioregd_link.h"
#include "ioregd_protocol.h"

#include <toolbox/iokit.h>

#include <string>

// Services matching now, as a new iterator (no daemon: an empty one).
kern_return_t IoregdMatchServices(const IoregdMatching& matching, io_iterator_t* existing);

// A registry property of a service.
struct IoregdProperty {
    IoregdPropertyType type = kIoregdPropertyNone;
    int64_t number = 0;
    std::string text;
};
kern_return_t IoregdGetProperty(io_registry_entry_t entry, const std::string& key, IoregdProperty& property);

// Adds a notification of the given kind to a port.
kern_return_t IoregdAddNotification(IONotificationPortRef port, IoregdNotificationKind kind,
                                    const IoregdMatching& matching, IOServiceMatchingCallback callback, void* refCon,
                                    io_iterator_t* notification);

// How many io_object_t handles this process holds (for tests of leaks).
size_t IoregdClientObjectCount();
