// The bridge's host seams where this machine lets them run: no uinput device, no evdev node.
#include "bridge/host_devices.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

// Each case points the uinput factory at a path that cannot give a virtual keyboard. A missing
// path must bring the modprobe hint; a plain file must bring the general error naming the path.
TEST(HostDevices, AVirtualKeyboardThatCannotBeMadeSaysWhatToDo) {
    // The process id in the folder name keeps parallel runs apart.
    fs::path folder = fs::temp_directory_path() / ("velkora-uinput-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "plain") << "not a device";
    struct Case {
        fs::path path;
        std::string says;
    } cases[] = {
        {folder / "uinput", "uinput is missing: load the uinput module (sudo modprobe uinput)"},
        {folder / "plain", "cannot create a virtual keyboard on " + (folder / "plain").string()},
    };
    bridge::SinkSpec spec;
    spec.identity.name = "Velkora Quor5 (event3)";
    spec.identity.phys = "velkora/usb-0000:00:14.0-1/input0";
    spec.keys.set(KEY_A);
    for (const Case& c : cases) {
        std::string error;
        // Creation must fail with a null sink and an error containing the expected text.
        EXPECT_EQ(bridge::UinputSinkFactory(c.path.string()).Create(spec, error), nullptr) << c.path;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    fs::remove_all(folder);
}

// A regular file must be refused as no input node, leaving node.fd at -1; a path that does not
// exist must be reported as not openable.
TEST(HostDevices, AFileThatIsNoInputNodeIsNotHandedOver) {
    fs::path file = fs::temp_directory_path() / ("velkora-event-" + std::to_string(getpid()));
    std::ofstream(file) << "not a device";
    bridge::NodeInfo node;
    std::string error;
    EXPECT_FALSE(bridge::OpenEvdevNode(file.string(), node, error));
    EXPECT_NE(error.find("not an input event node"), std::string::npos) << error;
    EXPECT_EQ(node.fd, -1);
    EXPECT_FALSE(bridge::OpenEvdevNode((file.string() + "-missing"), node, error));
    EXPECT_NE(error.find("cannot open it"), std::string::npos) << error;
    fs::remove(file);
}
