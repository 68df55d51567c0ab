// tbx subcommand registration. A command file registers a function that adds its subcommands:
//
//     static TbxCommand registration("kernel", "Start, stop and reload the I/O Registry daemon",
//                                    [](CLI::App& kernel) { ... });
//
// A subcommand that fails throws TbxExit(status, message); the message goes to stderr.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <stdexcept>
#include <string>

struct TbxExit : std::runtime_error {
    int status;
    TbxExit(int s, const std::string& message) : std::runtime_error(message), status(s) {}
};

struct TbxCommand {
    TbxCommand(const char* name, const char* description, std::function<void(CLI::App&)> build);
};

// Stops the root's registry daemon (politely, then by signal), printing what happened; throws TbxExit when it
// does not stop. Nothing when it does not run.
void TbxStopRegistryDaemon();

// Adds `tbx usb bridge status|rule` (usb_bridge.cpp) to the usb command.
void TbxAddUsbBridgeCommands(CLI::App& usb);

// Parses a number given in decimal or as 0x hex; throws CLI::ValidationError otherwise.
long TbxParseNumber(const std::string& text);
