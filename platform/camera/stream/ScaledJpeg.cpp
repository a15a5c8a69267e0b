#include "platform/camera/stream/ScaledJpeg.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

#include "platform/camera/shared/FrameSizeLimit.h"

namespace zentrik::opencv {
namespace {

// libjpeg ends a failed decode by calling error_exit, which must not return:
// it jumps back into decode().
struct Errors {
    jpeg_error_mgr manager;
    std::jmp_buf failed;
    JpegDamage damage = JpegDamage::None;
    bool scanning = false;  // past the header: a failure now is the scan's damage
};

[[noreturn]] void OnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<Errors*>(info->err)->failed, 1);
}

// Level -1 is a warning (corrupt data, or data that ends early, which
// libjpeg would go on to conceal); higher levels are traces.
void OnMessage(j_common_ptr info, int level)
{
    auto* errors = reinterpret_cast<Errors*>(info->err);
    if (level < 0 && errors->damage == JpegDamage::None) {
        // Data that runs out before any end marker is a cut; data that runs
        // into one too early has lost its way, or was never there.
        errors->damage =
            info->err->msg_code == JWRN_JPEG_EOF ? JpegDamage::CutShort : JpegDamage::Corrupt;
    }
}

void Silent(j_common_ptr) {}

int CeilDivide(int value, int denominator)
{
    return (value + denominator - 1) / denominator;
}

// The denominator (1, 2, 4 or 8) of the smallest scale at which a picture of
// `width` x `height` is still at least `least`.
int ScaleDenominator(int width, int height, cv::Size least)
{
    int denominator = 1;
    while (denominator < 8 && CeilDivide(width, denominator * 2) >= least.width &&
           CeilDivide(height, denominator * 2) >= least.height) {
        denominator *= 2;
    }
    return denominator;
}

}  // namespace

struct ScaledJpeg::State {
    jpeg_decompress_struct info{};
    Errors errors{};
    TooSmall tooSmall = TooSmall::LeftToCaller;
};

ScaledJpeg::ScaledJpeg(TooSmall tooSmall) : state_(std::make_unique<State>())
{
    state_->tooSmall = tooSmall;
    jpeg_decompress_struct& info = state_->info;
    info.err = jpeg_std_error(&state_->errors.manager);
    state_->errors.manager.error_exit = OnError;
    state_->errors.manager.emit_message = OnMessage;
    state_->errors.manager.output_message = Silent;
    jpeg_create_decompress(&info);
}

ScaledJpeg::~ScaledJpeg()
{
    jpeg_destroy_decompress(&state_->info);
}

// No object with a destructor may live in this frame between setjmp and a
// jump back to it; `frame` and `stated` belong to the caller.
ScaledJpeg::Result ScaledJpeg::decode(const std::uint8_t* data, std::size_t size, cv::Size least,
                                      cv::Mat& frame, cv::Size& stated)
{
    jpeg_decompress_struct& info = state_->info;
    Errors& errors = state_->errors;
    errors.damage = JpegDamage::None;
    errors.scanning = false;
    if (setjmp(errors.failed) != 0) {
        jpeg_abort_decompress(&info);
        if (!errors.scanning) {
            return Result::Failed;
        }
        if (errors.damage == JpegDamage::None) {
            errors.damage = JpegDamage::Corrupt;
        }
        frame.release();
        return Result::Damaged;
    }
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_abort_decompress(&info);
        return Result::Failed;
    }
    stated = {int(info.image_width), int(info.image_height)};
    const int denominator = ScaleDenominator(stated.width, stated.height, least);
    if ((denominator == 1 && state_->tooSmall == TooSmall::LeftToCaller) ||
        !FrameSizeAllowed(info.image_width, info.image_height)) {
        jpeg_abort_decompress(&info);
        return Result::NotScaled;
    }
    info.scale_num = 1;
    info.scale_denom = unsigned(denominator);
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    errors.scanning = true;
    frame.create(int(info.output_height), int(info.output_width), CV_8UC3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = frame.ptr(int(info.output_scanline));
        if (jpeg_read_scanlines(&info, &row, 1) == 0) {
            break;
        }
    }
    if (info.output_scanline < info.output_height) {
        jpeg_abort_decompress(&info);
        errors.damage = JpegDamage::CutShort;
    } else {
        jpeg_finish_decompress(&info);
    }
    if (errors.damage != JpegDamage::None) {
        frame.release();
        return Result::Damaged;
    }
    return Result::Decoded;
}

JpegDamage ScaledJpeg::damage() const
{
    return state_->errors.damage;
}

}  // namespace zentrik::opencv
