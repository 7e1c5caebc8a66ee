/*
 * Renders the spinning scene into an OpenGL framebuffer object on an offscreen surface and reads
 * each frame back as top-down, opaque RGBA bytes. Surface and context share one format, so the
 * context can be made current on the surface. The constructor makes the context current, binds the
 * framebuffer, sets up the scene and projection and uploads the texture. renderNext and the
 * destructor make the context current again before any GL call.
 */
#include "OffscreenSpin.h"

#include <GL/gl.h>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <cstring>
#include <stdexcept>

#include "SpinScene.h"
#include "Textures.h"

namespace spin {

namespace {

// The window's control panel below its browser area: the window's view is
// drawn over the whole window and the browser area shows its top part.
constexpr int kPanelHeight = 161;

// The compatibility profile is what the scene's fixed-function calls need, and the depth buffer is
// what its depth test needs.
QSurfaceFormat SpinFormat()
{
    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(24);
    return format;
}

}  // namespace

std::unique_ptr<QOffscreenSurface> NewSpinSurface()
{
    auto surface = std::make_unique<QOffscreenSurface>();
    surface->setFormat(SpinFormat());
    surface->create();
    return surface;
}

OffscreenSpin::OffscreenSpin(QOffscreenSurface& surface, QSize size, int textureWidth, int textureHeight,
                             const std::uint8_t* texture)
    : size_(size), surface_(surface), context_(std::make_unique<QOpenGLContext>())
{
    context_->setFormat(SpinFormat());
    // Throwing here happens before any texture is uploaded, and a destructor never runs for a
    // constructor that throws.
    if (!context_->create() || !context_->makeCurrent(&surface_))
        throw std::runtime_error("no OpenGL context for the recording");
    target_ = std::make_unique<QOpenGLFramebufferObject>(size, QOpenGLFramebufferObject::Depth);
    if (!target_->isValid() || !target_->bind())
        throw std::runtime_error("no OpenGL framebuffer for the recording");
    spin::SetUpScene();
    // The viewport covers the whole window, panel included, shifted down by the panel's height so
    // that only the browser area lands in the framebuffer. For 640x400 this gives a viewport of
    // (0, -161, 640, 561) with an aspect of 640/561, about 1.14.
    spin::Project(0, -kPanelHeight, size.width(), size.height() + kPanelHeight,
                  double(size.width()) / double(size.height() + kPanelHeight));
    // No texture name is kept; the destructor finds the texture to delete by asking which one is
    // bound.
    Textures::UploadTexture(static_cast<std::uint16_t>(textureWidth), static_cast<std::uint16_t>(textureHeight),
                            GL_RGBA, texture);
}

OffscreenSpin::~OffscreenSpin()
{
    // The context is made current first, so that the texture and framebuffer are freed in this
    // context. The framebuffer is reset before doneCurrent for the same reason.
    context_->makeCurrent(&surface_);
    GLint texture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    const GLuint name = GLuint(texture);
    glDeleteTextures(1, &name);
    target_.reset();
    context_->doneCurrent();
}

void OffscreenSpin::renderNext(float stepDegrees, std::vector<std::uint8_t>& rgba)
{
    context_->makeCurrent(&surface_);
    target_->bind();
    // The rotation is never reset, so the angle accumulates: three frames of 5 degrees leave the
    // rectangle turned 15 degrees.
    spin::DrawFrame(stepDegrees);
    const std::size_t row = std::size_t(size_.width()) * 4;
    rgba.resize(row * std::size_t(size_.height()));
    // With an alignment of 1, each row read back is exactly width*4 bytes, matching row.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size_.width(), size_.height(), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // GL's rows come bottom-up; the background's alpha of 0 is the window's
    // black, which shows no alpha.
    std::vector<std::uint8_t> swap(row);
    // Rows are swapped in pairs from both ends: for a height of 4, rows 0 and 3 swap, then rows 1
    // and 2. An odd middle row stays in place, and a height of 0 or 1 swaps nothing.
    for (int top = 0, bottom = size_.height() - 1; top < bottom; ++top, --bottom) {
        std::uint8_t* a = rgba.data() + std::size_t(top) * row;
        std::uint8_t* b = rgba.data() + std::size_t(bottom) * row;
        std::memcpy(swap.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, swap.data(), row);
    }
    // Alpha is every fourth byte, starting at index 3.
    for (std::size_t alpha = 3; alpha < rgba.size(); alpha += 4)
        rgba[alpha] = 0xFF;
}

}  // namespace spin
