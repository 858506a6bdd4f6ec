// vxlink: a copy of the player that runs the given applet by itself.
#include "vxlink/vxlink.h"

#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace
{

// Command line for linking: it collects the paths and plug-ins, checks the applet, links
// everything in memory and writes an executable file. The applet is read and checked before the
// player, and the output is opened only once linking has succeeded, so earlier errors leave an
// existing output alone. Wrong arguments end with status 2, and failures in reading, checking,
// linking or writing with 1.
void Usage()
{
    std::cerr << "usage: vxlink PLAYER APPLET -o OUTPUT [--plugin NAME=FILE]... [--compress-plugins]\n";
}

bool ReadFile(const std::string &path, vxlink::Bytes &bytes)
{
    // Opening at the end makes the first position the file's size, so the buffer can be sized
    // before reading.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size < 0) return false;
    bytes.resize(static_cast<size_t>(size));
    in.seekg(0);
    // A file that yields fewer bytes than measured counts as a failure; an empty file succeeds
    // with no bytes.
    return static_cast<bool>(in.read(reinterpret_cast<char *>(bytes.data()), size));
}

} // namespace

int main(int argc, char **argv)
{
    std::string playerPath, appletPath, outPath;
    std::vector<vxlink::Plugin> plugins;
    bool compress = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An option that takes a value matches only when another argument follows; a trailing "-o"
        // falls through to the usage.
        if (arg == "-o" && i + 1 < argc) {
            outPath = argv[++i];
        } else if (arg == "--compress-plugins") {
            compress = true;
        } else if (arg == "--plugin" && i + 1 < argc) {
            std::string spec = argv[++i];
            size_t equals = spec.find('=');
            // The first '=' splits the argument, so a file path may contain more of them but a
            // name may not: "a=b=c" is plug-in a from file b=c.
            if (equals == std::string::npos || equals == 0) {
                Usage();
                return 2;
            }
            vxlink::Plugin plugin;
            plugin.name = spec.substr(0, equals);
            // Plug-in files are read during parsing, so an unreadable one ends the run before
            // missing operands are noticed.
            if (!ReadFile(spec.substr(equals + 1), plugin.data)) {
                std::cerr << "vxlink: cannot read " << spec.substr(equals + 1) << "\n";
                return 1;
            }
            plugins.push_back(plugin);
        } else if (!arg.empty() && arg[0] != '-' && playerPath.empty()) {
            // Operands fill the player first and the applet second; a third one leads to the
            // usage.
            playerPath = arg;
        } else if (!arg.empty() && arg[0] != '-' && appletPath.empty()) {
            appletPath = arg;
        } else {
            Usage();
            return 2;
        }
    }
    if (playerPath.empty() || appletPath.empty() || outPath.empty()) {
        Usage();
        return 2;
    }
    vxlink::Bytes player, applet;
    if (!ReadFile(appletPath, applet)) {
        std::cerr << "vxlink: cannot read " << appletPath << "\n";
        return 1;
    }
    try {
        vxlink::CheckApplet(applet);
    } catch (const std::exception &e) {
        std::cerr << "vxlink: " << appletPath << " is no applet (" << e.what() << ")\n";
        return 1;
    }
    if (!ReadFile(playerPath, player)) {
        std::cerr << "vxlink: cannot read " << playerPath << "\n";
        return 1;
    }
    try {
        vxlink::Bytes linked = vxlink::Link(player, applet, plugins, compress);
        std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(linked.data()), static_cast<std::streamsize>(linked.size()));
        // Closing flushes the last buffered bytes, so the test after it also sees errors that
        // appear only then.
        out.close();
        if (!out) throw std::runtime_error("cannot write " + outPath);
        // A newly created stream file has no execute permission, which the linked player needs to
        // run.
        chmod(outPath.c_str(), 0755);
    } catch (const std::exception &e) {
        std::cerr << "vxlink: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
