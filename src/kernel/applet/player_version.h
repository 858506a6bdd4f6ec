// The player's version: the newest container version it runs, also named in the files it
// writes.
#pragma once

constexpr int kPlayerVersionMajor = 8;
constexpr int kPlayerVersionMinor = 0;
