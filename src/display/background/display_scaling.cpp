// The display's record of the picture library it calls (display_scaling.h).
#include "display/background/display_scaling.h"

PictureUpcallRecord PictureUpcalls;
