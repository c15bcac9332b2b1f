// The $MFT builds place their entries, properties and nodes in the tree build's arena.
#pragma once

#include "filesystems/tree/BuildArena.h"

using NtfsBuildArena = BuildArena;

#define NTFS_BUILD_ARENA_OPERATORS BUILD_ARENA_OPERATORS
