// vxdis CHUNK: prints a compiled chunk as assembly text.
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "vxasm/vxasm.h"

// Reads the whole chunk into memory and prints its disassembly; wrong usage exits with 2, an
// unreadable file or chunk with 1.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: vxdis CHUNK\n";
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::cerr << "vxdis: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    try {
        // The text is complete before printing starts, so a DisError leaves no partial output.
        std::cout << vxasm::Disassemble(bytes);
    } catch (const vxasm::DisError &e) {
        std::cerr << argv[1] << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
