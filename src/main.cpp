// Process entry of the player.
#include "kernel/player.h"

int main(int argc, char **argv)
{
    return PlayerMain(argc, argv);
}
