#include "serve/FramePicture.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include "recording/CyclePicture.h"
#include "tracking/PictureSurface.h"
#include "tracking/VoteGrid.h"

namespace zentrik::serve {

namespace {

// As the tuner's.
constexpr Rgb kBackground{0, 0, 0};
// Small parts for a weak radio link; the marks and counts stay legible.
constexpr int kJpegQuality = 80;

struct Drawn {
    PictureSurface frame{modImageProcess::kFrameWidth, modImageProcess::kFrameHeight, kBackground};
    PictureSurface matches{modImageProcess::kFrameWidth, modImageProcess::kFrameHeight,
                           kBackground};
    VoteGrid grid;
    modImageProcess::FrameDecision decision;
};

void Draw(const ServedFrame& served, Drawn& drawn)
{
    drawn.decision = modImageProcess::DecideOnFrame(
        served.bytes, std::int32_t(served.bytes.empty() ? 0 : served.bytes.size() - 1), served.read,
        drawn.frame, drawn.matches, drawn.grid);
}

}  // namespace

QByteArray CyclePictureJpeg(const ServedFrame& served, int scale)
{
    Drawn drawn;
    Draw(served, drawn);
    QImage image(modImageProcess::kFrameWidth * scale, modImageProcess::kFrameHeight * scale,
                 QImage::Format_RGB32);
    {
        QPainter painter(&image);
        recording::DrawCyclePicture(
            painter,
            recording::CyclePictureOf(drawn.frame, drawn.matches, drawn.decision, drawn.grid),
            scale);
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", kJpegQuality)) {
        return {};
    }
    return jpeg;
}

std::array<int, 3> PickedColour(const ServedFrame& served, int x, int y)
{
    Drawn drawn;
    Draw(served, drawn);
    const std::int32_t packed = drawn.frame.colourAt(x, y);
    return {packed & 0xFF, (packed >> 8) & 0xFF, (packed >> 16) & 0xFF};
}

}  // namespace zentrik::serve
