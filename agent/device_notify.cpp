// Module 50: the device notifications. A keyboard that comes gets its stored table while the session is active;
// a keyboard that goes is only released.
#include "agent/agent_lifecycle.h"
#include "agent/alerts.h"
#include "agent/keyboard_setup.h"

#include "core/driver_interface.h"

#include <toolbox/cf_runloop.h>

enum : ErrorCode {
    kErrTerminatedNotification = 50060,
    kErrFirstMatchNotification = 50061,
    kErrNoRunLoopSource = 50063,
    kErrNoNotifyPort = 50065,
    kErrNoMatchingDictionary = 50067,
    kWhereAddedDevice = 50119,
};

IONotificationPortRef g_notifyport = nullptr;
io_iterator_t g_add_iterator = 0;
io_iterator_t g_del_iterator = 0;

// The notification port's run-loop source. The platform's IOKit client offers the port's descriptor and its
// dispatch call rather than IONotificationPortGetRunLoopSource, so the source is made here over them; like the
// port's own source it lives as long as the port (released in Remove_Devicenotify).
static CFRunLoopSourceRef s_notify_source = nullptr;

static CFRunLoopSourceRef Notifyport_Runloop_Source(IONotificationPortRef port) {
    if (s_notify_source == nullptr) {
        int fd = IONotificationPortGetFileDescriptor(port);
        if (fd < 0) return nullptr;
        s_notify_source = TbxRunLoopSourceCreateWithDescriptor(fd, [port] { IONotificationPortDispatch(port); });
    }
    return s_notify_source;
}

static void Destroy_Notifyport() {
    if (s_notify_source != nullptr) {
        CFRunLoopSourceInvalidate(s_notify_source);
        CFRelease(s_notify_source);
        s_notify_source = nullptr;
    }
    IONotificationPortDestroy(g_notifyport);
    g_notifyport = nullptr;
}

ErrorCode Install_Devicenotify() {
    CFMutableDictionaryRef matching = IOServiceMatching(kDriverClassName);
    if (matching == nullptr) return kErrNoMatchingDictionary;

    g_notifyport = IONotificationPortCreate(kIOMasterPortDefault);
    if (g_notifyport == nullptr) {
        CFRelease(matching);
        return kErrNoNotifyPort;
    }
    CFRunLoopSourceRef source = Notifyport_Runloop_Source(g_notifyport);
    if (source == nullptr) {
        Destroy_Notifyport();
        CFRelease(matching);
        return kErrNoRunLoopSource;
    }
    CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode);

    // Each request consumes one reference to the dictionary.
    CFRetain(matching);
    if (IOServiceAddMatchingNotification(g_notifyport, kIOFirstMatchNotification, matching, Added_Device, nullptr,
                                         &g_add_iterator) != KERN_SUCCESS) {
        Destroy_Notifyport();
        CFRelease(matching);
        return kErrFirstMatchNotification;
    }
    Added_Device(nullptr, g_add_iterator);

    CFRetain(matching);
    if (IOServiceAddMatchingNotification(g_notifyport, kIOTerminatedNotification, matching, Remove_Device, nullptr,
                                         &g_del_iterator) != KERN_SUCCESS) {
        Destroy_Notifyport();
        CFRelease(matching);
        return kErrTerminatedNotification;
    }
    Remove_Device(nullptr, g_del_iterator);
    CFRelease(matching);
    return 0;
}

void Added_Device(void* refcon, io_iterator_t iterator) {
    while (io_service_t service = IOIteratorNext(iterator)) {
        ErrorCode err = 0;
        if (g_loginsession_state != 0) err = Setup_Keyboard(service);
        IOObjectRelease(service);
        if (err != 0) Abend_Appl(CFSTR("ERROR_DRIVER_SETUP_FAIL"), err, kWhereAddedDevice);
    }
}

void Remove_Device(void* refcon, io_iterator_t iterator) {
    while (io_service_t service = IOIteratorNext(iterator)) {
        // A keyboard that is gone is sent nothing.
        if (g_loginsession_state != 0) Remove_Manage_Keyboard(service, false);
        IOObjectRelease(service);
    }
}

void Remove_Devicenotify() {
    if (g_notifyport != nullptr) Destroy_Notifyport();
    if (g_add_iterator != 0) {
        IOObjectRelease(g_add_iterator);
        g_add_iterator = 0;
    }
    if (g_del_iterator != 0) {
        IOObjectRelease(g_del_iterator);
        g_del_iterator = 0;
    }
    if (g_loginsession_state != 0) Remove_All_Manage_Keyboard();
}
