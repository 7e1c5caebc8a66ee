#include <GL/gl.h>
#include <utility>

#include "PixelScaling.h"
#include "Textures.h"

namespace Textures {

namespace {

// The level-0 size that GLU's gluBuild2DMipmaps picks for an image: each side at its
// nearest power of two, both halved while the mipmapped texture does not fit.
std::pair<int, int> MipmapSize(int width, int height, GLint internalFormat, GLenum format)
{
    int w = NearestPowerOfTwo(width), h = NearestPowerOfTwo(height);
    for (;;) {
        const int levelOneWidth = w > 1 ? w / 2 : w, levelOneHeight = h > 1 ? h / 2 : h;
        glTexImage2D(GL_PROXY_TEXTURE_2D, 1, internalFormat, levelOneWidth, levelOneHeight, 0, format,
                     GL_UNSIGNED_BYTE, nullptr);
        GLint fits = 0;
        glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &fits);
        if (fits != 0 || (w == 1 && h == 1))
            return {w, h};
        w = levelOneWidth;
        h = levelOneHeight;
    }
}

}  // namespace

TextureName UploadTexture(std::uint16_t Width, std::uint16_t Height, std::uint16_t Format, const void* Pixels)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    const bool rgba = Format == GL_RGBA;
    const GLint internalFormat = rgba ? GL_RGBA : 3;
    const GLenum format = rgba ? GL_RGBA : GL_RGB;
    // The mipmaps are those gluBuild2DMipmaps makes, built here: GLU's own
    // rescale is slow and loses rows, and its halving is slow too.
    if (Width == 0 || Height == 0)
        return name;  // GLU refuses an empty image and uploads nothing
    const auto [width, height] = MipmapSize(Width, Height, internalFormat, format);
    const unsigned bufferFormat = rgba ? kFormatRgba : kFormatRgb;
    PixelBuffer level;
    const std::uint8_t* pixels = static_cast<const std::uint8_t*>(Pixels);
    if (width != Width || height != Height) {
        level = ResampleBox(pixels, Width, Height, bufferFormat, width, height);
        pixels = level.pixels.data();
    }
    const auto uploadLevel = [&](int depth, int w, int h, const std::uint8_t* bytes) {
        glTexImage2D(GL_TEXTURE_2D, depth, internalFormat, w, h, 0, format, GL_UNSIGNED_BYTE, bytes);
    };
    if (width == 1 && height == 1) {
        uploadLevel(0, 1, 1, pixels);
        return name;
    }
    // Level 1 goes in before level 0. Given level 0 alone, with a filter that
    // needs no mipmaps, a driver may store that level only, then store the
    // whole chain anew when level 1 comes and copy level 0 across (Mesa does:
    // 2 MiB more memory touched for a 1024 x 512 texture); given level 1
    // first, it stores the chain once.
    PixelBuffer smaller = HalveImage(pixels, width, height, bufferFormat);
    uploadLevel(1, smaller.width, smaller.height, smaller.pixels.data());
    uploadLevel(0, width, height, pixels);
    for (int depth = 2; smaller.width > 1 || smaller.height > 1; ++depth) {
        smaller = HalveImage(smaller.pixels.data(), smaller.width, smaller.height, bufferFormat);
        uploadLevel(depth, smaller.width, smaller.height, smaller.pixels.data());
    }
    return name;
}

}  // namespace Textures
