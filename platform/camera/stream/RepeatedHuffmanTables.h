#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zentrik::opencv {

// FFmpeg's MJPEG decoder builds its Huffman decoding tables anew from every
// DHT segment a frame brings, which on a small frame is a quarter of its
// decode, and keeps the tables it built for the frames after. A camera sends
// the same tables in every frame, so a frame whose DHT segments are byte for
// byte those the decoder last built from can go to it without them: it
// decodes exactly as it would have with them.
//
// Only a frame of one image with one scan is ever shortened: anything after
// its first scan's header that could change tables (a further scan, image
// or table) makes the decoder's tables unknown until a frame of its own
// tables has decoded again.
class RepeatedHuffmanTables {
public:
    // Before a frame goes to the decoder: drops its DHT segments from the
    // `size` bytes at `jpeg`, in place, when they repeat the tables the
    // decoder holds. Returns the frame's size after.
    std::size_t dropRepeated(std::uint8_t* jpeg, std::size_t size);

    // After the decoder took the frame last given to dropRepeated(): whether
    // a picture came of it. A frame not given to dropRepeated() first leaves
    // the decoder's tables unknown.
    void decoded(bool gavePicture);

private:
    enum class Frame { Unread, NoTables, Tables };

    // The DHT segments the decoder built its tables from last, as they stood.
    std::vector<std::uint8_t> held_;
    bool heldKnown_ = false;
    // The frame on its way to the decoder.
    std::vector<std::uint8_t> incoming_;
    Frame incomingKind_ = Frame::Unread;
};

}  // namespace zentrik::opencv
