// Process entry of the player.
#include "kernel/startup/player.h"

int main(int argc, char **argv)
{
    return PlayerMain(argc, argv);
}
