// Least stand-ins for the path renderer until it is built.
#include "text/text.h"
#include "text/text_layers.h"

#include "gfx/transform/transform.h"
#include "kernel/errors/error_codes.h"
#include "text/path/path_render.h"
