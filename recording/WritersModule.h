#pragma once

// What the program and the writers' module agree on: the entry point's name
// and type. A writer it returns is the caller's to delete.

#include "AnimationWriter.h"

#define KELVORA_WRITERS_ENTRY kelvora_new_animation_writer

namespace recording {

using WritersEntry = AnimationWriter* (*)(int format, int width, int height, int frameDelayMs);

}  // namespace recording
