#pragma once

// What the program and the writers' modules agree on: the entry points' names
// and types. A writer they return is the caller's to delete.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "AnimationWriter.h"

#define KELVORA_WRITERS_ENTRY kelvora_new_animation_writer
#define KELVORA_STILL_ENTRY kelvora_encode_still
#define KELVORA_VIDEO_ENTRY kelvora_new_video_writer

namespace recording {

using WritersEntry = AnimationWriter* (*)(int format, int width, int height, int frameDelayMs);
using VideoEntry = AnimationWriter* (*)(int width, int height, int frameDelayMs);
using StillEntry = void (*)(int format, const std::uint8_t* pixels, int width, int height, std::size_t stride,
                            int quality, std::vector<std::uint8_t>* out);

}  // namespace recording
