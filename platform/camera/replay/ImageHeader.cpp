/*
 * Finds an image's width and height by reading a few bytes at known places, without decoding any
 * pixels. ReadImageHeader matches the first twelve bytes against each format's signature and hands
 * the file to that format's function, which reads numbers through FileBytes or, for the text
 * formats, from the first 4 KiB. A read past the end comes back empty, and Sized turns a missing
 * width or height into nullopt, so a file cut short gives no header rather than a wrong size.
 * Sizes are reported as stated, zero included; judging them is left to the caller.
 */
#include "platform/camera/replay/ImageHeader.h"

#include <cctype>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

#include "platform/camera/shared/JpegSegments.h"

namespace zentrik::opencv {
namespace {

// Random access to the file's bytes; a read past its end gives nothing.
class FileBytes {
public:
    explicit FileBytes(const std::string& path) : file_(path, std::ios::binary) {}

    bool good() const { return bool(file_); }

    // `count` bytes from `offset`, or an empty vector when the file is shorter.
    std::vector<std::uint8_t> at(std::uint64_t offset, std::size_t count)
    {
        std::vector<std::uint8_t> bytes(count);
        // An earlier read past the end leaves the stream failed, and seekg does nothing on a
        // failed stream, so the state is cleared before each seek.
        file_.clear();
        file_.seekg(std::streamoff(offset));
        file_.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(count));
        if (std::size_t(file_.gcount()) != count) {
            bytes.clear();
        }
        return bytes;
    }

    // Up to `count` bytes from the start: all of a shorter file.
    std::vector<std::uint8_t> head(std::size_t count)
    {
        std::vector<std::uint8_t> bytes(count);
        file_.clear();
        file_.seekg(0);
        file_.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(count));
        bytes.resize(std::size_t(file_.gcount()));
        return bytes;
    }

    std::optional<std::uint64_t> big(std::uint64_t offset, int size)
    {
        return number(offset, size, true);
    }
    std::optional<std::uint64_t> little(std::uint64_t offset, int size)
    {
        return number(offset, size, false);
    }
    // Builds the value from the most significant byte down, whichever end of the field that is.
    // The bytes 2C 01 read as little-endian take 01 first, then 2C, giving 0x012C, or 300. `size`
    // is from 1 to 8, as more would not fit the result.
    std::optional<std::uint64_t> number(std::uint64_t offset, int size, bool bigEndian)
    {
        const std::vector<std::uint8_t> bytes = at(offset, std::size_t(size));
        if (bytes.empty()) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        for (int i = 0; i < size; ++i) {
            const std::uint8_t byte = bytes[std::size_t(bigEndian ? i : size - 1 - i)];
            value = value << 8 | byte;
        }
        return value;
    }

private:
    std::ifstream file_;
};

bool StartsWith(const std::vector<std::uint8_t>& head, std::string_view signature)
{
    return head.size() >= signature.size() &&
           std::memcmp(head.data(), signature.data(), signature.size()) == 0;
}

// Takes optionals so that callers can pass their reads straight in and leave the check for missing
// bytes to this place. The cap also keeps a 64-bit size from turning negative in the signed
// fields.
std::optional<ImageHeader> Sized(const char* format, std::optional<std::uint64_t> width,
                                 std::optional<std::uint64_t> height)
{
    if (!width || !height) {
        return std::nullopt;
    }
    // Beyond any limit already; kept within range for the arithmetic after.
    constexpr std::uint64_t kMost = std::uint64_t(1) << 40;
    return ImageHeader{format, std::int64_t(std::min(*width, kMost)),
                       std::int64_t(std::min(*height, kMost))};
}

std::optional<ImageHeader> Png(FileBytes& file)
{
    // IHDR must be the first chunk: 8 bytes of signature and 4 of chunk length put its name at 12,
    // its width at 16 and its height at 20.
    if (file.at(12, 4) != std::vector<std::uint8_t>{'I', 'H', 'D', 'R'}) {
        return std::nullopt;
    }
    return Sized("PNG", file.big(16, 4), file.big(20, 4));
}

// The first frame header (SOFn) after the segments before it.
std::optional<ImageHeader> Jpeg(FileBytes& file)
{
    // Starts after the two bytes of the start-of-image marker.
    std::uint64_t at = 2;
    for (;;) {
        const auto segment = JpegSegmentAt(file, at);
        if (!segment) {
            return std::nullopt;
        }
        const std::uint8_t m = segment->marker;
        if (m == kJpegEoi || m == kJpegSos) {  // the image ends or its data begins: no SOF came
            return std::nullopt;
        }
        // The range C0 to CF also holds DHT, C8 and CC, which are not frame headers and whose
        // bytes would be misread as a size. In a real one the marker, the length and the sample
        // precision take 5 bytes, then come height and width, in that order.
        if (m >= 0xC0 && m <= 0xCF && m != kJpegDht && m != 0xC8 && m != 0xCC) {
            return Sized("JPEG", file.big(segment->start + 7, 2), file.big(segment->start + 5, 2));
        }
        at = segment->end;
    }
}

std::optional<ImageHeader> Bmp(FileBytes& file)
{
    const auto infoSize = file.little(14, 4);
    if (infoSize == 12u) {  // the OS/2 header: 16-bit sizes
        return Sized("BMP", file.little(18, 2), file.little(20, 2));
    }
    const auto width = file.little(18, 4);
    const auto height = file.little(22, 4);
    if (!width || !height) {
        return std::nullopt;
    }
    // Signed; a negative height stores the rows top-down.
    const auto magnitude = [](std::uint64_t v) {
        // Narrowed to 32 bits to recover the sign, then widened before abs, so that even the
        // lowest value has a magnitude. A height stored as FFFFFE20 is -480 and gives 480.
        return std::uint64_t(std::abs(std::int64_t(std::int32_t(std::uint32_t(v)))));
    };
    return Sized("BMP", magnitude(*width), magnitude(*height));
}

// Tags 256 and 257 of the first directory, classic or BigTIFF.
std::optional<ImageHeader> Tiff(FileBytes& file, bool bigEndian, bool bigTiff)
{
    const int offsetSize = bigTiff ? 8 : 4;
    // The header's offset to the first directory, itself 8 bytes wide in BigTIFF. The directory
    // opens with its entry count, and the entries follow directly.
    const auto directory = file.number(bigTiff ? 8 : 4, offsetSize, bigEndian);
    const auto entries =
        directory ? file.number(*directory, bigTiff ? 8 : 2, bigEndian) : std::nullopt;
    if (!entries) {
        return std::nullopt;
    }
    const std::uint64_t entrySize = bigTiff ? 20 : 12;
    const std::uint64_t first = *directory + (bigTiff ? 8 : 2);
    std::optional<std::uint64_t> width, height;
    // The cap bounds the work when a damaged file states a huge count.
    for (std::uint64_t i = 0; i < std::min<std::uint64_t>(*entries, 4096); ++i) {
        const std::uint64_t entry = first + i * entrySize;
        const auto tag = file.number(entry, 2, bigEndian);
        const auto type = file.number(entry + 2, 2, bigEndian);
        if (!tag || !type) {
            return std::nullopt;
        }
        // The value follows the tag, the type and a count of 4 bytes, or 8 in BigTIFF.
        const std::uint64_t value = entry + (bigTiff ? 12 : 8);
        const int size = *type == 3    ? 2
                         : *type == 4  ? 4
                         : *type == 16 ? 8
                                       : 0;  // SHORT, LONG, LONG8
        // A value no wider than an offset is stored in the entry itself; a wider one would have an
        // offset here instead, which must not be taken for a size. A LONG8 therefore counts only
        // in BigTIFF. Other types leave the size unset, and the result is then nullopt.
        if ((*tag == 256 || *tag == 257) && size > 0 && size <= offsetSize) {
            (*tag == 256 ? width : height) = file.number(value, size, bigEndian);
        }
    }
    return Sized("TIFF", width, height);
}

std::optional<ImageHeader> Webp(FileBytes& file)
{
    const std::vector<std::uint8_t> chunk = file.at(12, 4);
    if (StartsWith(chunk, "VP8 ")) {  // lossy: the key frame's 14-bit sizes
        const auto width = file.little(26, 2);
        const auto height = file.little(28, 2);
        if (!width || !height) {
            return std::nullopt;
        }
        // The top two bits of each field are a scaling hint, not part of the size.
        return Sized("WebP", *width & 0x3FFF, *height & 0x3FFF);
    }
    if (StartsWith(chunk, "VP8L")) {  // lossless: 14-bit sizes less one
        const auto bits = file.little(21, 4);
        if (file.big(20, 1) != 0x2Fu || !bits) {
            return std::nullopt;
        }
        // Width fills the low 14 bits and height the next 14, each stored less one: 639 and 479
        // mean 640x480.
        return Sized("WebP", (*bits & 0x3FFF) + 1, (*bits >> 14 & 0x3FFF) + 1);
    }
    if (StartsWith(chunk, "VP8X")) {  // extended: the canvas, 24-bit sizes less one
        const auto width = file.little(24, 3);
        const auto height = file.little(27, 3);
        if (!width || !height) {
            return std::nullopt;
        }
        return Sized("WebP", *width + 1, *height + 1);
    }
    return std::nullopt;
}

// Whitespace-separated tokens of a text header, '#' comments skipped.
class HeaderTokens {
public:
    // A text header is short: 4 KiB holds any real one.
    HeaderTokens(FileBytes& file, std::size_t from) : text_(file.head(4096)), at_(from) {}

    // Loops because a comment can be followed by more whitespace or another comment. An empty
    // token means the text has run out.
    std::string next()
    {
        for (;;) {
            while (at_ < text_.size() && std::isspace(text_[at_])) {
                ++at_;
            }
            if (at_ < text_.size() && text_[at_] == '#') {
                while (at_ < text_.size() && text_[at_] != '\n') {
                    ++at_;
                }
                continue;
            }
            break;
        }
        std::string token;
        while (at_ < text_.size() && !std::isspace(text_[at_]) && text_[at_] != '#') {
            token += char(text_[at_++]);
        }
        return token;
    }

    std::optional<std::uint64_t> number()
    {
        const std::string token = next();
        // At most 12 digits, so stoull can neither overflow nor throw.
        if (token.empty() || token.size() > 12 ||
            token.find_first_not_of("0123456789") != std::string::npos) {
            return std::nullopt;
        }
        return std::stoull(token);
    }

private:
    std::vector<std::uint8_t> text_;
    std::size_t at_ = 0;
};

std::optional<ImageHeader> Pnm(FileBytes& file, std::uint8_t kind)
{
    HeaderTokens tokens(file, 2);
    if (kind != '7') {
        // Read into a variable first: the order in which arguments are evaluated is unspecified,
        // and both numbers come from the same moving position.
        const auto width = tokens.number();
        return Sized(kind == 'f' || kind == 'F' ? "PFM" : "PNM", width, tokens.number());
    }
    std::optional<std::uint64_t> width, height;
    // PAM names its fields, in any order. A key not wanted here is passed over, and its value then
    // comes up as the next key and is passed over too: "DEPTH 3" takes two rounds.
    for (int i = 0; i < 64; ++i) {
        const std::string key = tokens.next();
        if (key == "WIDTH") {
            width = tokens.number();
        } else if (key == "HEIGHT") {
            height = tokens.number();
        } else if (key == "ENDHDR" || key.empty()) {
            break;
        }
    }
    return Sized("PAM", width, height);
}

// Header lines up to an empty one, then "-Y rows +X columns" or another order.
std::optional<ImageHeader> Radiance(FileBytes& file)
{
    const std::vector<std::uint8_t> text = file.head(4096);
    const std::string_view all(reinterpret_cast<const char*>(text.data()), text.size());
    const std::size_t blank = all.find("\n\n");
    if (blank == std::string_view::npos) {
        return std::nullopt;
    }
    // If no newline follows, the length comes out huge and substr stops at the end of the text.
    const std::string_view line = all.substr(blank + 2, all.find('\n', blank + 2) - blank - 2);
    char sign1 = 0, axis1 = 0, sign2 = 0, axis2 = 0;
    unsigned long long first = 0, second = 0;
    const std::string copy(line);
    if (std::sscanf(copy.c_str(), "%c%c %llu %c%c %llu", &sign1, &axis1, &first, &sign2, &axis2,
                    &second) != 6 ||
        axis1 == axis2 || (axis1 != 'X' && axis1 != 'Y') || (axis2 != 'X' && axis2 != 'Y')) {
        return std::nullopt;
    }
    // The axis named first is the one that counts rows, so "-Y 480 +X 640" is 640 wide, while an X
    // first swaps the two.
    return axis1 == 'Y' ? Sized("Radiance HDR", second, first)
                        : Sized("Radiance HDR", first, second);
}

// The image and tile sizes of the SIZ segment, less their offsets.
std::optional<ImageHeader> Jpeg2000Codestream(FileBytes& file, std::uint64_t start)
{
    if (file.big(start + 2, 2) != 0xFF51u) {
        return std::nullopt;
    }
    const auto xsiz = file.big(start + 8, 4);
    const auto ysiz = file.big(start + 12, 4);
    const auto xosiz = file.big(start + 16, 4);
    const auto yosiz = file.big(start + 20, 4);
    // An offset beyond its size is refused, as the unsigned subtraction below would wrap round to
    // a huge number.
    if (!xsiz || !ysiz || !xosiz || !yosiz || *xosiz > *xsiz || *yosiz > *ysiz) {
        return std::nullopt;
    }
    return Sized("JPEG 2000", *xsiz - *xosiz, *ysiz - *yosiz);
}

// The JP2 boxes down to jp2h's ihdr: height, then width.
std::optional<ImageHeader> Jp2(FileBytes& file)
{
    std::uint64_t at = 0;
    std::uint64_t end = UINT64_MAX;
    // Boxes normally lie end to end: with 12 bytes of signature box and 20 of ftyp, jp2h starts at
    // 32 and ihdr at 40, with its height at 48 and width at 52. The limit on boxes bounds the walk
    // through a damaged file.
    for (int boxes = 0; boxes < 256 && at < end; ++boxes) {
        auto length = file.big(at, 4);
        const std::vector<std::uint8_t> type = file.at(at + 4, 4);
        if (!length || type.empty()) {
            return std::nullopt;
        }
        std::uint64_t headerSize = 8;
        if (*length == 1) {
            length = file.big(at + 8, 8);
            headerSize = 16;
        }
        if (StartsWith(type, "jp2h")) {  // a superbox: look inside
            end = *length == 0 ? UINT64_MAX : at + *length;
            at += headerSize;
            continue;
        }
        if (StartsWith(type, "ihdr")) {
            return Sized("JPEG 2000", file.big(at + headerSize + 4, 4),
                         file.big(at + headerSize, 4));
        }
        // A length shorter than the box's own header would leave the walk standing still or
        // landing inside that header.
        if (!length || *length < headerSize) {  // 0: up to the end, with no ihdr before
            return std::nullopt;
        }
        at += *length;
    }
    return std::nullopt;
}

}  // namespace

std::optional<ImageHeader> ReadImageHeader(const std::string& path)
{
    FileBytes file(path);
    if (!file.good()) {
        return std::nullopt;
    }
    // Twelve bytes hold the longest signature, that of JP2, and reach the "WEBP" after RIFF's
    // length. A shorter file gives a shorter head, which StartsWith checks for.
    const std::vector<std::uint8_t> head = file.head(12);
    if (StartsWith(head, "\x89PNG\r\n\x1a\n")) {
        return Png(file);
    }
    if (StartsWith(head, "\xFF\xD8\xFF")) {
        return Jpeg(file);
    }
    if (StartsWith(head, "BM")) {
        return Bmp(file);
    }
    // The length is given because the signature contains a zero byte, where a plain literal would
    // end.
    if (StartsWith(head, std::string_view("II*\0", 4)) ||
        StartsWith(head, std::string_view("MM\0*", 4))) {
        return Tiff(file, head[0] == 'M', false);
    }
    if (StartsWith(head, std::string_view("II+\0", 4)) ||
        StartsWith(head, std::string_view("MM\0+", 4))) {
        return Tiff(file, head[0] == 'M', true);
    }
    // RIFF is a container for sound and video too, so the form name at byte 8 decides.
    if (StartsWith(head, "RIFF") && head.size() == 12 &&
        std::memcmp(head.data() + 8, "WEBP", 4) == 0) {
        return Webp(file);
    }
    if (head.size() >= 3 && head[0] == 'P' && std::strchr("1234567fF", head[1]) != nullptr &&
        std::isspace(head[2])) {
        return Pnm(file, head[1]);
    }
    if (StartsWith(head, "\x59\xA6\x6A\x95")) {
        return Sized("Sun raster", file.big(4, 4), file.big(8, 4));
    }
    if (StartsWith(head, "#?RADIANCE") || StartsWith(head, "#?RGBE")) {
        return Radiance(file);
    }
    if (StartsWith(head, "\xFF\x4F\xFF\x51")) {
        return Jpeg2000Codestream(file, 0);
    }
    if (StartsWith(head, std::string_view("\0\0\0\x0CjP  \r\n\x87\n", 12))) {
        return Jp2(file);
    }
    return std::nullopt;
}

}  // namespace zentrik::opencv
