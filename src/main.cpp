// Process entry of the player.
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc < 2 || std::strcmp(argv[1], "-help") == 0 || std::strcmp(argv[1], "--help") == 0) {
        std::printf("Usage: veltrixon APPLET [OPTIONS]\n");
        return argc < 2 ? 1 : 0;
    }
    std::fprintf(stderr, "veltrixon: cannot run applets yet\n");
    return 1;
}
