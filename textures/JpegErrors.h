#pragma once

// libjpeg reports fatal errors through error_exit, which must not return.
// Ours jumps back to the setjmp of the function that called libjpeg; such
// functions keep only trivially destructible locals, so the jump skips no
// destructor, and nothing unwinds through libjpeg's frames. Messages are not
// printed; a stream that ends before its picture does is noted.

// clang-format off
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace Textures {

struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool endedEarly = false;  // libjpeg went on past the data's end with filler

    // Installs this manager on a compress or decompress object.
    template <class JpegObject>
    void attachTo(JpegObject& object)
    {
        object.err = jpeg_std_error(&pub);
        pub.error_exit = [](j_common_ptr cinfo) {
            std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
        };
        pub.output_message = [](j_common_ptr) {};
        pub.emit_message = [](j_common_ptr cinfo, int level) {
            if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
                reinterpret_cast<JpegErrorManager*>(cinfo->err)->endedEarly = true;
        };
    }
};

}  // namespace Textures
