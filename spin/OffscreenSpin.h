#pragma once

// The spin drawn into pictures instead of a window: the scene as the window's
// browser area shows it at its design size, frame after frame.

#include <QSize>
#include <cstdint>
#include <memory>
#include <vector>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;

namespace spin {

// Where the spin is drawn: made on the thread that runs the application, as
// the platform wants; a spin may then be drawn on it on any one thread.
std::unique_ptr<QOffscreenSurface> NewSpinSurface();

class OffscreenSpin {
public:
    // Drawn on surface, which outlives it, on the calling thread. texture:
    // the page's picture as the window's reader decodes it (RGBA rows,
    // bottom row first). Throws std::runtime_error when OpenGL fails.
    OffscreenSpin(QOffscreenSurface& surface, QSize size, int textureWidth, int textureHeight,
                  const std::uint8_t* texture);
    ~OffscreenSpin();
    OffscreenSpin(const OffscreenSpin&) = delete;
    OffscreenSpin& operator=(const OffscreenSpin&) = delete;

    // Turns the rectangle stepDegrees further and draws it; rgba receives the
    // frame, top row first.
    void renderNext(float stepDegrees, std::vector<std::uint8_t>& rgba);

private:
    QSize size_;
    QOffscreenSurface& surface_;
    std::unique_ptr<QOpenGLContext> context_;
    std::unique_ptr<QOpenGLFramebufferObject> target_;
};

}  // namespace spin
