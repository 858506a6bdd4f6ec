// vxasm IN.vxs -o OUT [--no-verify]: assembles one source file into a compiled chunk.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "vxasm/vxasm.h"

namespace
{

// Arguments are checked first, then the source is read whole, assembled in memory and written out.
// Wrong usage exits with 2, a failed read, assembly or write with 1; warnings go to standard error
// and leave the exit code at 0.
int Usage()
{
    std::cerr << "usage: vxasm IN.vxs -o OUT [--no-verify]\n";
    return 2;
}

std::string BaseName(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

int main(int argc, char **argv)
{
    std::string in, out;
    vxasm::AsmOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A final "-o" without a value fails this test and ends in Usage, as does a second input
        // name.
        if (arg == "-o" && i + 1 < argc) {
            out = argv[++i];
        } else if (arg == "--no-verify") {
            options.verify = false;
        } else if (!arg.empty() && arg[0] != '-' && in.empty()) {
            in = arg;
        } else {
            return Usage();
        }
    }
    if (in.empty() || out.empty()) return Usage();

    std::ifstream file(in, std::ios::binary);
    if (!file) {
        std::cerr << "vxasm: cannot read " << in << "\n";
        return 1;
    }
    std::stringstream text;
    text << file.rdbuf();
    options.file_name = in;
    // Only the last path component goes in: "demos/a.vxs" gives "@a.vxs", whatever the directory.
    options.default_source = "@" + BaseName(in);

    std::vector<uint8_t> bytes;
    std::vector<vxasm::AsmWarning> warnings;
    try {
        bytes = vxasm::Assemble(text.str(), options, &warnings);
    } catch (const vxasm::AsmError &e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    for (const vxasm::AsmWarning &warning : warnings)
        std::cerr << in << ":" << warning.line << ": warning: " << warning.message << "\n";
    // Opened only after assembly succeeded, because trunc empties an existing file.
    std::ofstream output(out, std::ios::binary | std::ios::trunc);
    output.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a late write error shows in the check below, which also
    // catches a failed open.
    output.close();
    if (!output) {
        std::cerr << "vxasm: cannot write " << out << "\n";
        return 1;
    }
    return 0;
}
