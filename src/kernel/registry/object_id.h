// How a script names an object: a number, or the light userdata handle of an object that
// was made with an automatic id. Shared by every object library.
#pragma once

#include <cstdint>

// {number, handle}: a number id has a null handle; an automatic id has id 0 and the
// object's own address as its handle.
struct ObjectId {
    int32_t id;
    void *handle;
};
